// The 64-bit Windows DLL's C interface, under Wine: the moves and the count
// against the exhaustive reference over a table of cases in both modes and
// several layouts, progress and stop, and each bad argument's status.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvanesnap.h"
#include "snaporacle.h"
#include "snapshapes.h"

namespace {

// expect() adds to both counts and main turns them into the exit status.
int passed = 0, failed = 0;

// A failed check is printed and counted but does not end the run, so one run shows every mismatch.
void expect(bool ok, const std::string& what) {
    if (ok) {
        passed++;
        return;
    }
    failed++;
    std::printf("FAIL: %s\n", what.c_str());
}

// Only the first 30 entries are shown, then " ...", which keeps a failure on the 700-vertex clouds
// to a readable line.
std::string text(const std::vector<int>& v) {
    std::string s;
    for (size_t i = 0; i < v.size() && i < 30; i++) s += (i ? " " : "") + std::to_string(v[i]);
    return "[" + s + (v.size() > 30 ? " ..." : "") + "]";
}

// The points member holds raw pointers into floats and mask, so a Laid must outlive the call it is
// passed to, and neither vector may grow once the pointers are set. Copying a Laid would leave the
// copy pointing at the first one's buffers.
struct Laid {
    std::vector<float> floats;
    std::vector<unsigned char> mask;
    morvane_snap_points points{};
};

Laid layOut(const MemObject& object, size_t stride) {
    Laid laid;
    // With stride 5, the two floats after each vertex keep 1e30, so reading them as coordinates
    // would give distances far out of range and moves unlike the reference's.
    laid.floats.assign(object.count() * stride, 1e30f);
    for (size_t i = 0; i < object.count(); i++)
        std::memcpy(&laid.floats[i * stride], &object.positions[i], 12);
    for (int r : object.refCounts) laid.mask.push_back(r != 0);
    laid.points = {laid.floats.empty() ? nullptr : laid.floats.data(), object.count(), stride,
                   laid.mask.data()};
    return laid;
}

// Runs each case eight times (two modes, two strides, two thread settings) with three checks per
// run. The reference depends on the mode alone, so stride and thread count must not change the
// result.
void compareCase(const char* name, const MemObject& target, const MemObject& base, float range) {
    for (int mode : {MORVANE_SNAP_NEAREST, MORVANE_SNAP_ONE_TO_ONE})
        for (size_t stride : {3, 5})
            for (unsigned threads : {1u, 0u}) {
                Laid t = layOut(target, stride), b = layOut(base, stride);
                morvane_snap_options options = {threads, nullptr, nullptr, nullptr};
                // The filler -7 makes an entry the call never wrote stand out in the comparison.
                std::vector<int32_t> baseOf(target.count(), -7);
                size_t moved = 0;
                morvane_snap_status status =
                    morvane_snap(&t.points, &b.points, range, mode, &options, baseOf.data(), &moved);
                // The reference takes the range squared, while morvane_snap takes it as it is.
                std::vector<int> expected =
                    oracleMoves(target, base, range * range, mode == MORVANE_SNAP_ONE_TO_ONE);
                std::vector<int> got(baseOf.begin(), baseOf.end());
                // An entry of 0 or more is a move and counts as one; a negative entry is a vertex
                // that stays.
                size_t expectedMoved = 0;
                for (int m : expected) expectedMoved += m >= 0;
                std::string where = std::string(name) + (mode ? ", one to one" : ", nearest") + ", stride " +
                                    std::to_string(stride) + ", threads " + std::to_string(threads);
                expect(status == MORVANE_SNAP_DONE, where + ": status " + morvane_snap_status_text(status));
                expect(got == expected, where + ": moves " + text(got) + ", expected " + text(expected));
                expect(moved == expectedMoved, where + ": count " + std::to_string(moved) + ", expected " +
                                                   std::to_string(expectedMoved));
            }
}

void progressSeen(double done, void* user) { static_cast<std::vector<double>*>(user)->push_back(done); }

}  // namespace

int main() {
    expect(std::strcmp(morvane_snap_version(), MORVANE_SNAP_VERSION) == 0,
           std::string("version ") + morvane_snap_version());

    // At range 1 the first vertex lies exactly on the limit, the second beyond it (1.001 squared
    // is 1.002001), and the third well within it but added with a last argument of 0.
    MemObject t1, b1;
    t1.add(1, 0, 0);
    t1.add(1.001f, 0, 0);
    t1.add(0, 0, 0.5f, 0);
    b1.add(0, 0, 0);
    compareCase("at the range and just beyond", t1, b1, 1);
    // Two base vertices are both 0.5 away. The third is only 0.1 away, so there is a tie only if
    // its last argument of 0 keeps it out.
    MemObject t2, b2;
    t2.add(0, 0, 0);
    b2.add(0.5f, 0, 0);
    b2.add(-0.5f, 0, 0);
    b2.add(0, 0, 0.1f, 0);
    compareCase("a tie", t2, b2, 1);
    std::mt19937 random(64);
    for (int k = 0; k < 3; k++)
        compareCase("a lattice cloud", cloud(random, 700, 0.1f, 3, 7), cloud(random, 600, 0.1f, 3, 5), 0.15f);

    // Progress from 0 to 1; a stop from within it leaves the result alone.
    MemObject t3 = cloud(random, 3000, 0.01f, 2, 0), b3 = cloud(random, 3000, 0.01f, 2, 0);
    Laid t = layOut(t3, 3), b = layOut(b3, 3);
    std::vector<double> shares;
    morvane_snap_options watching = {0, progressSeen, &shares, nullptr};
    std::vector<int32_t> baseOf(t3.count(), -7);
    size_t moved = 99;
    expect(
        morvane_snap(&t.points, &b.points, 0.02f, 1, &watching, baseOf.data(), &moved) == MORVANE_SNAP_DONE,
        "a watched run is done");
    // The emptiness check must come first, since front() and back() on an empty vector are
    // undefined.
    expect(!shares.empty() && shares.front() == 0 && shares.back() == 1, "progress from 0 to 1");
    // The flag is set before the call, so the outcome does not depend on timing.
    volatile int stop = 1;
    morvane_snap_options stopping = {0, nullptr, nullptr, &stop};
    // The watched run filled these, so they are reset to values that would reveal a write.
    baseOf.assign(t3.count(), -7);
    moved = 99;
    expect(morvane_snap(&t.points, &b.points, 0.02f, 0, &stopping, baseOf.data(), &moved) ==
               MORVANE_SNAP_STOPPED,
           "a stopped run says so");
    expect(moved == 99 && baseOf == std::vector<int32_t>(t3.count(), -7), "a stopped run writes nothing");

    // Bad arguments.
    float three[3] = {0, 0, 0};
    morvane_snap_points ok = {three, 1, 3, nullptr}, shortStride = {three, 1, 2, nullptr},
                        noPositions = {nullptr, 1, 3, nullptr};
    int32_t one = -7;
    struct Bad {
        const char* name;
        const morvane_snap_points *target, *base;
        float range;
        int mode;
        int32_t* result;
        morvane_snap_status expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one argument, so its status can come from that one alone. NaN has its own
    // row because it compares false with everything, and a plain test for below 0 would miss it.
    const Bad bads[] = {
        {"no target", nullptr, &ok, 1, 0, &one, MORVANE_SNAP_NULL_POINTER},
        {"no positions", &ok, &noPositions, 1, 0, &one, MORVANE_SNAP_NULL_POINTER},
        {"no result", &ok, &ok, 1, 0, nullptr, MORVANE_SNAP_NULL_POINTER},
        {"a stride of 2", &shortStride, &ok, 1, 0, &one, MORVANE_SNAP_SHORT_STRIDE},
        {"range NaN", &ok, &ok, nan, 0, &one, MORVANE_SNAP_BAD_RANGE},
        {"range -1", &ok, &ok, -1, 0, &one, MORVANE_SNAP_BAD_RANGE},
        {"mode 5", &ok, &ok, 1, 5, &one, MORVANE_SNAP_BAD_MODE},
    };
    for (const Bad& bad : bads) {
        size_t count = 99;
        morvane_snap_status got =
            morvane_snap(bad.target, bad.base, bad.range, bad.mode, nullptr, bad.result, &count);
        // All rows share one and it is never reset, so a stray write would also fail the rows
        // after it.
        expect(got == bad.expected && one == -7 && count == 99,
               std::string(bad.name) + ": got \"" + morvane_snap_status_text(got) + "\", expected \"" +
                   morvane_snap_status_text(bad.expected) + "\", nothing written");
    }

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
