/*
 * Runs a snap case through the host functions and through the reference rules and puts the
 * differences into words, and also builds such cases from raw bytes. A case becomes two
 * MemObjects, the chosen way snaps them through their handles, and compareWithOracle() sets the
 * result beside the reference's own copy. Range and moved count travel through the globals rlim
 * and ndot, and the threaded comparison changes the shared threading settings for its run, so
 * comparisons must not overlap.
 */
#include "snapcompare.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "memhost.h"
#include "snap.h"
#include "snaplean.h"
#include "snapthreads.h"

MemObject toMemObject(const OracleObject& object) {
    MemObject mem;
    for (size_t i = 0; i < object.positions.size(); i++) {
        const MQPoint& p = object.positions[i];
        mem.add(p.x, p.y, p.z, object.refCounts[i]);
    }
    return mem;
}

namespace {

std::string describe(const MQPoint& p) {
    std::ostringstream out;
    // Nine significant digits tell any two different floats apart, so positions one step apart
    // don't print alike.
    out.precision(9);
    out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return out.str();
}

}  // namespace

SnapWay usualWay() {
    return [](MQObject target, MQObject base, bool one2one) {
        // Turned into an exception so that a run without memory can't pass for a snap that moved
        // nothing.
        if (!snapVertices(target, base, one2one)) throw std::runtime_error("the snap found no memory");
    };
}

SnapWay leanWay(size_t tileVertices) {
    // tileVertices is captured by value because the returned function outlives this call.
    return [tileVertices](MQObject target, MQObject base, bool one2one) {
        snapVerticesLean(target, base, one2one, tileVertices);
    };
}

MemObject snapThroughMemoryHost(const SnapCase& snapCase, const SnapWay& way) {
    // Also clears the count of calls from other threads and makes this thread the permitted one,
    // so compareWithOracle() reads figures for this run alone.
    installMemoryHost();
    MemObject target = toMemObject(snapCase.target);
    MemObject base = toMemObject(snapCase.base);
    rlim = snapCase.rlim;
    // Zeroed so that a count left by an earlier run can't be taken for this one's.
    ndot = 0;
    way(target.handle(), base.handle(), snapCase.one2one);
    return target;
}

std::string compareWithOracle(const SnapCase& snapCase, const SnapWay& way) {
    // A copy, because oracleSnap() moves the positions in place and the case is still needed for
    // the run below.
    OracleObject expected = snapCase.target;
    int expectedMoved = oracleSnap(expected, snapCase.base, snapCase.rlim, snapCase.one2one);

    MemObject target = snapThroughMemoryHost(snapCase, way);

    std::ostringstream report;
    report.precision(9);
    if (ndot != expectedMoved) report << "moved " << ndot << " vertices, expected " << expectedMoved << "; ";
    if (hostCallsOffTheCallingThread != 0)
        report << hostCallsOffTheCallingThread << " host calls on another thread; ";
    // One write per moved vertex is demanded, so rewriting a vertex with its own position is
    // reported although no position differs.
    if (target.setVertexCalls != expectedMoved)
        report << target.setVertexCalls << " writes, expected " << expectedMoved << "; ";
    for (size_t i = 0; i < expected.positions.size(); i++) {
        // Bytes are compared because == would call 0 and -0 equal and a NaN different from itself,
        // and decoded cases can hold both.
        if (std::memcmp(&expected.positions[i], &target.positions[i], sizeof(MQPoint)) != 0) {
            report << "target " << i << " at " << describe(target.positions[i]) << ", expected "
                   << describe(expected.positions[i]) << "; ";
        }
    }
    // The case is described only when something differs, since an empty string means agreement.
    if (!report.str().empty()) {
        report << "(" << snapCase.target.positions.size() << " target, " << snapCase.base.positions.size()
               << " base vertices, rlim " << snapCase.rlim
               << (snapCase.one2one ? ", one to one)" : ", nearest)");
    }
    return report.str();
}

std::string compareWithOracleOnThreads(const SnapCase& snapCase, unsigned threads) {
    // snapThreading() gives access to shared settings, so they are copied here and put back after
    // the comparison.
    SnapThreading saved = snapThreading();
    snapThreading().threads = threads;
    // Decoded cases have at most 47 vertices per object, so without lowering this they could be
    // too small to be shared out.
    snapThreading().minimumItems = 0;
    snapThreading().shortestRound = 5;
    snapThreading().aheadBlock = 2;
    std::string difference = compareWithOracle(snapCase);
    snapThreading() = saved;
    return difference;
}

namespace {

// Reads the bytes front to back; past the end everything reads as zero.
class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t size) : data(data), size(size) {}
    unsigned byte() { return at < size ? data[at++] : 0; }
    float rawFloat() {
        unsigned bits = 0;
        // Lowest byte first: 00 00 80 3F gives 0x3F800000, which is 1.0. NaN and infinity can come
        // out as well.
        for (int shift = 0; shift < 32; shift += 8) bits |= byte() << shift;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    bool done() const { return at >= size; }

private:
    const unsigned char* data;
    size_t size;
    size_t at = 0;
};

// Mostly small lattice values, so ties and coincidences are common; now and
// then a value one step off a lattice value, or any float at all.
float decodeCoordinate(ByteReader& in) {
    unsigned code = in.byte();
    // Nine values from -2 to 2 in steps of 0.5: code 17 gives 17 % 9 = 8, so (8 - 4) * 0.5 = 2.
    if (code < 200) return float(int(code % 9) - 4) * 0.5f;
    if (code < 240) {
        float value = float(int(code % 9) - 4) * 0.5f;
        // Odd codes step up and even ones down: 201 % 9 = 3 gives -0.5, and 201 is odd, so the
        // result is the next float above -0.5.
        return std::nextafter(value, code & 1 ? 10.0f : -10.0f);
    }
    return in.rawFloat();
}

float decodeRange(ByteReader& in) {
    unsigned code = in.byte();
    // From 0 to 9.75 in steps of 0.25: code 45 gives 45 % 40 = 5, so 1.25.
    if (code < 200) return 0.25f * float(code % 40);  // exact lattice squared distances
    if (code < 230) return std::nextafter(0.25f * float(code % 40), code & 1 ? 100.0f : 0.0f);
    return in.rawFloat();
}

void decodeObject(ByteReader& in, OracleObject& object, int count, const OracleObject* other) {
    for (int i = 0; i < count; i++) {
        unsigned shape = in.byte();
        MQPoint p;
        // High shapes repeat a vertex so that exact coincidences occur: with 7 vertices in other,
        // shape 230 copies number 230 % 7 = 6. Without a usable other it falls back to an earlier
        // vertex of the same object, and for the first vertex to fresh coordinates, which the
        // braces read in the order x, y, z.
        if (shape >= 224 && other && !other->positions.empty())
            p = other->positions[shape % other->positions.size()];
        else if (shape >= 192 && !object.positions.empty())
            p = object.positions[shape % object.positions.size()];
        else
            p = MQPoint{decodeCoordinate(in), decodeCoordinate(in), decodeCoordinate(in)};
        object.positions.push_back(p);
        // Shapes divisible by 16 make unreferenced vertices, which the snap has to skip; shape 224
        // is a copy and unreferenced at once.
        object.refCounts.push_back(shape % 16 == 0 ? 0 : 1);
    }
}

}  // namespace

SnapCase decodeSnapCase(const unsigned char* data, size_t size) {
    ByteReader in(data, size);
    SnapCase snapCase;
    unsigned header = in.byte();
    snapCase.one2one = header & 1;
    int targetCount = int(in.byte() % 48);
    int baseCount = int(in.byte() % 48);
    snapCase.rlim = decodeRange(in);
    // The base comes first because target vertices may copy its positions. When the bytes run out,
    // the remaining vertices read as zeros: unreferenced and at (-2, -2, -2).
    decodeObject(in, snapCase.base, baseCount, nullptr);
    decodeObject(in, snapCase.target, targetCount, &snapCase.base);
    return snapCase;
}
