/*
 * Turns a snap case into a run and a verdict. A case is run through the engine under a chosen way,
 * the moves it reports are replayed onto a copy of the target, and that copy is compared with the
 * moves the exhaustive reference expects. Faults found while the moves arrive and differences
 * found afterwards go into one string, where empty means agreement. A second route sends the same
 * case through snapVertices over the in-memory host. The last part decodes arbitrary bytes into
 * cases, favouring ties and coincident vertices.
 */
#include "snapcompare.h"

#include <utility>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "memhost.h"
#include "snap.h"

namespace {

// Nine significant digits tell any two different finite floats apart, so positions one step apart
// also print differently.
std::string describe(const MQPoint& p) {
    std::ostringstream out;
    out.precision(9);
    out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return out.str();
}

}  // namespace

SnapCase referencedCase(std::vector<MQPoint> target, std::vector<MQPoint> base, float squaredRange,
                        bool one2one) {
    SnapCase snapCase;
    // The counts are sized before the vectors are moved from; after the move target.size() could
    // no longer be relied on.
    snapCase.target.refCounts.assign(target.size(), 1);
    snapCase.target.positions = std::move(target);
    snapCase.base.refCounts.assign(base.size(), 1);
    snapCase.base.positions = std::move(base);
    snapCase.rlim = squaredRange;
    snapCase.one2one = one2one;
    return snapCase;
}

SnapWay usualWay() { return SnapWay(); }

SnapWay fastWay() {
    SnapWay way;
    way.ways = SnapWays::fastOnly;
    return way;
}

SnapWay leanWay(size_t tileVertices) {
    SnapWay way;
    way.ways = SnapWays::leanOnly;
    way.leanTileVertices = tileVertices;
    return way;
}

SnapWay onThreads(SnapWay way, unsigned threads) {
    way.threads = threads;
    way.threading.minimumItems = 0;
    way.threading.shortestRound = 5;
    way.threading.aheadBlock = 2;
    return way;
}

SnapWay byTheScan(SnapWay way) {
    way.indexStepsPerScanPair = 0;
    way.indexStepsCountedFrom = 1;
    way.reportEvery = std::chrono::microseconds(0);
    way.progress = [](double) {};
    return way;
}

// The settings start as a copy of what the way holds, then range and mode are overwritten from the
// arguments, so values the way carries for those two do not reach the settings.
SnapResult runWay(const SnapSource& target, const SnapSource& base, float squaredRange, bool one2one,
                  const SnapWay& way, const SnapSink& sink) {
    SnapSettings settings = way;
    settings.squaredRange = squaredRange;
    settings.mode = one2one ? SnapMode::oneToOne : SnapMode::nearest;
    return snapRunForTests(target, base, settings, sink, way);
}

// The way is captured by value, so the entry may outlive the argument. Range and mode stay those
// of the caller's settings; of the settings, only the thread count is replaced.
SnapEntry entryOf(const SnapWay& way) {
    return [way](const SnapSource& target, const SnapSource& base, const SnapSettings& settings,
                 const SnapSink& sink) {
        SnapSettings withWay = settings;
        withWay.threads = way.threads;
        return snapRunForTests(target, base, withWay, sink, way);
    };
}

// The engine reads snapCase's own arrays while visit writes into outcome.target, a copy, so
// applying a move cannot change what the engine still has to read.
EngineOutcome runEngine(const SnapCase& snapCase, const SnapWay& way) {
    EngineOutcome outcome;
    outcome.target = snapCase.target;
    outcome.baseOf.assign(snapCase.target.positions.size(), -1);
    std::ostringstream faults;
    long previous = -1;
    size_t visited = 0;
    auto visit = [&](size_t vertex, size_t baseVertex, const SnapPosition& onto) {
        visited++;
        // Moves must come in strictly ascending vertex order, so a vertex moved twice is reported
        // too. Starting from -1 lets vertex 0 come first.
        if (long(vertex) <= previous) faults << "move of " << vertex << " after " << previous << "; ";
        previous = long(vertex);
        // Checked before any indexing; such a move is still counted in visited but not applied.
        if (vertex >= outcome.target.positions.size() || baseVertex >= snapCase.base.positions.size()) {
            faults << "move of " << vertex << " onto " << baseVertex << " outside the objects; ";
            return;
        }
        MQPoint p = {onto.x, onto.y, onto.z};
        // Compares bits, not values: 0 and -0 differ here, while a NaN matches its own copy.
        if (std::memcmp(&p, &snapCase.base.positions[baseVertex], sizeof p) != 0)
            faults << "move of " << vertex << " onto " << describe(p) << ", not base vertex " << baseVertex
                   << "'s position; ";
        outcome.target.positions[vertex] = p;
        outcome.baseOf[vertex] = int(baseVertex);
    };
    SnapResult result = runWay(sourceOf(snapCase.target), sourceOf(snapCase.base), snapCase.rlim,
                               snapCase.one2one, way, [&](const SnapMove& move) {
                                   if (move.lowestCopy != move.baseVertex)
                                       faults << "move of " << move.vertex << " names copy "
                                              << move.lowestCopy << " of " << move.baseVertex
                                              << ", not asked for; ";
                                   visit(move.vertex, move.baseVertex, move.onto);
                               });
    outcome.status = result.status;
    outcome.way = result.way;
    outcome.moved = result.moved;
    if (visited != result.moved) faults << visited << " moves visited, " << result.moved << " counted; ";
    outcome.faults = faults.str();
    return outcome;
}

std::string compareWithOracle(const SnapCase& snapCase, const SnapWay& way) {
    return compareWithMoves(
        snapCase, oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, snapCase.one2one), way);
}

// expectedBase needs exactly one entry per target vertex, a negative one meaning that the vertex
// stays.
std::string compareWithMoves(const SnapCase& snapCase, const std::vector<int>& expectedBase,
                             const SnapWay& way) {
    MemObject expected = snapCase.target;
    int expectedMoved = 0;
    for (size_t i = 0; i < expectedBase.size(); i++) {
        if (expectedBase[i] < 0) continue;
        expected.positions[i] = snapCase.base.positions[size_t(expectedBase[i])];
        expectedMoved++;
    }

    EngineOutcome got = runEngine(snapCase, way);

    std::ostringstream report;
    report.precision(9);
    if (got.status != SnapStatus::done) report << "the run ran short (status " << int(got.status) << "); ";
    report << got.faults;
    if (int(got.moved) != expectedMoved)
        report << "moved " << got.moved << " vertices, expected " << expectedMoved << "; ";
    const int mostTold = 5;  // differing vertices told; the rest only counted
    int differing = 0;
    for (size_t i = 0; i < expected.positions.size(); i++) {
        bool samePosition =
            std::memcmp(&expected.positions[i], &got.target.positions[i], sizeof(MQPoint)) == 0;
        // Position alone would miss a wrong choice among coincident base vertices: if 2 and 5
        // share a point, moving onto 5 instead of 2 leaves the same bits but a different index.
        if (samePosition && got.baseOf[i] == expectedBase[i]) continue;
        // Counting goes on past the limit: with 7 differing vertices, 5 are described and the
        // closing line says 2 more.
        if (++differing > mostTold) continue;
        if (std::memcmp(&expected.positions[i], &got.target.positions[i], sizeof(MQPoint)) != 0)
            report << "target " << i << " at " << describe(got.target.positions[i]) << ", expected "
                   << describe(expected.positions[i]) << "; ";
        else if (got.baseOf[i] != expectedBase[i])
            report << "target " << i << " onto base vertex " << got.baseOf[i] << ", expected "
                   << expectedBase[i] << "; ";
    }
    if (differing > mostTold) report << differing - mostTold << " more target vertices differ; ";
    // The case's size and range are added only to a report that already says something, so
    // agreement still returns an empty string.
    if (!report.str().empty()) {
        report << "(" << snapCase.target.positions.size() << " target, " << snapCase.base.positions.size()
               << " base vertices, rlim " << snapCase.rlim
               << (snapCase.one2one ? ", one to one)" : ", nearest)");
    }
    return report.str();
}

std::string compareWithOracleOnThreads(const SnapCase& snapCase, unsigned threads) {
    return compareWithOracle(snapCase, onThreads(usualWay(), threads));
}

MemObject snapThroughMemoryHost(const SnapCase& snapCase) {
    installMemoryHost();
    MemObject target = snapCase.target;
    MemObject base = snapCase.base;
    // Besides zeroing the counts, this sizes readsPerVertex to the positions, which cases built by
    // filling positions and refCounts directly leave empty.
    target.resetCounters();
    base.resetCounters();
    // snapVertices takes no range argument, so the global is set before the call.
    rlim = snapCase.rlim;
    ndot = 0;
    snapVertices(target.handle(), base.handle(), snapCase.one2one);
    return target;
}

namespace {

// Reads the bytes front to back; past the end everything reads as zero.
class ByteReader {
public:
    ByteReader(const unsigned char* data, size_t size) : data(data), size(size) {}
    unsigned byte() { return at < size ? data[at++] : 0; }
    // The first byte is the lowest: 00 00 80 3f gives 0x3f800000, which is 1.0f. Any bit pattern
    // can result, NaN and infinity included.
    float rawFloat() {
        unsigned bits = 0;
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
    // Gives -2 to 2 in steps of 0.5: code 14 has remainder 5, hence 0.5.
    if (code < 200) return float(int(code % 9) - 4) * 0.5f;
    if (code < 240) {
        float value = float(int(code % 9) - 4) * 0.5f;
        // Odd codes step up and even ones down: 201 has remainder 3, hence the float just above
        // -0.5.
        return std::nextafter(value, code & 1 ? 10.0f : -10.0f);
    }
    return in.rawFloat();
}

float decodeRange(ByteReader& in) {
    unsigned code = in.byte();
    // Coordinates in steps of 0.5 have squared distances in steps of 0.25, so these ranges, 0 to
    // 9.75, can fall exactly on the limit of reach.
    if (code < 200) return 0.25f * float(code % 40);  // exact lattice squared distances
    if (code < 230) return std::nextafter(0.25f * float(code % 40), code & 1 ? 100.0f : 0.0f);
    return in.rawFloat();
}

// One byte picks both the vertex's origin and its reference count. From 224 it copies a vertex of
// other, from 192 an earlier one of this object; with nothing to copy it falls through, at last to
// fresh coordinates. Those are read in x, y, z order, which the braces guarantee. Multiples of 16
// make the vertex unreferenced, copied or not.
void decodeObject(ByteReader& in, MemObject& object, int count, const MemObject* other) {
    for (int i = 0; i < count; i++) {
        unsigned shape = in.byte();
        MQPoint p;
        if (shape >= 224 && other && !other->positions.empty())
            p = other->positions[shape % other->positions.size()];
        else if (shape >= 192 && !object.positions.empty())
            p = object.positions[shape % object.positions.size()];
        else
            p = MQPoint{decodeCoordinate(in), decodeCoordinate(in), decodeCoordinate(in)};
        object.positions.push_back(p);
        object.refCounts.push_back(shape % 16 == 0 ? 0 : 1);
    }
}

}  // namespace

// The reading order is the input format: changing it changes what every stored input means. Counts
// run from 0 to 47, and empty data gives two empty objects, range 0 and nearest mode.
SnapCase decodeSnapCase(const unsigned char* data, size_t size) {
    ByteReader in(data, size);
    SnapCase snapCase;
    unsigned header = in.byte();
    snapCase.one2one = header & 1;
    int targetCount = int(in.byte() % 48);
    int baseCount = int(in.byte() % 48);
    snapCase.rlim = decodeRange(in);
    // The base is decoded first because target vertices may copy its positions.
    decodeObject(in, snapCase.base, baseCount, nullptr);
    decodeObject(in, snapCase.target, targetCount, &snapCase.base);
    return snapCase;
}
