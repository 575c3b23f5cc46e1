// The C interface against the exhaustive reference: the moves and the count
// for a table of cases (laid out with several strides, with and without
// masks, on one thread and on several), the fuzzer's kept cases, progress
// and stop, and every bad argument answered by its status with nothing
// written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corpusreplay.h"
#include "morvanesnap.h"
#include "snapcompare.h"
#include "snaporacle.h"
#include "snapshapes.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One object laid out for the C interface: each position at `stride` floats,
// the floats between positions filled with a value that must never be read
// as a coordinate, and the reference counts as a mask (or none when every
// vertex is referenced and `withMask` is false).
struct Laid {
    // Owns the coordinates and the mask that points only borrows. Moving a Laid keeps the vectors'
    // heap buffers, so the pointers stay good; a copy's points would still refer to the buffers of
    // the one it was copied from.
    std::vector<float> floats;
    std::vector<unsigned char> mask;
    morvane_snap_points points{};
};

// Vertex i starts at float i * stride. With stride 4, two vertices take 8 floats: coordinates at 0
// to 2 and 4 to 6, filler at 3 and 7. Stride 3 leaves no filler.
Laid layOut(const MemObject& object, size_t stride, bool withMask) {
    Laid laid;
    // The filler is finite on purpose: a stride misread gives a far-off but valid position and so
    // wrong moves, where a NaN might just be left out like any vertex that is not finite.
    laid.floats.assign(object.count() * stride, 1e30f);
    for (size_t i = 0; i < object.count(); i++)
        std::memcpy(&laid.floats[i * stride], &object.positions[i], 3 * sizeof(float));
    bool allReferenced = true;
    for (int r : object.refCounts) allReferenced = allReferenced && r != 0;
    // An object with an unreferenced vertex gets its mask even when none was asked for, as the
    // reference leaves that vertex out and the C interface could not know of it. Counts shrink to
    // 0 or 1.
    if (withMask || !allReferenced)
        for (int r : object.refCounts) laid.mask.push_back(r != 0 ? 1 : 0);
    // An empty object is passed with NULL positions and count 0, and no mask means a NULL one.
    laid.points = {laid.floats.empty() ? nullptr : laid.floats.data(), object.count(), stride,
                   laid.mask.empty() ? nullptr : laid.mask.data()};
    return laid;
}

// Keeps failure messages short: 41 moves print as the first 40 and " ...".
std::string describeMoves(const std::vector<int>& moves) {
    std::string text;
    for (size_t i = 0; i < moves.size() && i < 40; i++) text += (i ? " " : "") + std::to_string(moves[i]);
    return "[" + text + (moves.size() > 40 ? " ..." : "") + "]";
}

// Empty when the C interface gives the reference's moves and count for this
// case, else what differs.
std::string compareThroughC(const MemObject& target, const MemObject& base, float range, bool one2one,
                            size_t stride, bool withMask, unsigned threads) {
    Laid t = layOut(target, stride, withMask), b = layOut(base, stride, withMask);
    morvane_snap_options options = {threads, nullptr, nullptr, nullptr};
    // Neither a base index nor the -1 of a vertex that stays, so an entry the call leaves
    // unwritten shows up as a difference. The count starts at an unlikely value for the same
    // reason.
    std::vector<int32_t> baseOf(target.count(), -7);
    size_t moved = 12345;
    morvane_snap_status status =
        morvane_snap(&t.points, &b.points, range, one2one ? MORVANE_SNAP_ONE_TO_ONE : MORVANE_SNAP_NEAREST,
                     &options, baseOf.data(), &moved);
    if (status != MORVANE_SNAP_DONE) return std::string("status: ") + morvane_snap_status_text(status);
    // The reference takes the squared range, and the square is formed here in float: 1e-30 gives 0
    // and 1e20 gives infinity, both of which the cases use.
    std::vector<int> expected = oracleMoves(target, base, range * range, one2one);
    std::vector<int> got(baseOf.begin(), baseOf.end());
    // Counted from the reference's moves, not from those received, so a count that agrees only
    // with wrong moves is still reported.
    size_t expectedMoved = 0;
    for (int m : expected) expectedMoved += m >= 0;
    std::string faults;
    if (got != expected)
        faults += "moves " + describeMoves(got) + ", expected " + describeMoves(expected) + "; ";
    if (moved != expectedMoved)
        faults += "count " + std::to_string(moved) + ", expected " + std::to_string(expectedMoved);
    return faults;
}

struct RuleCase {
    const char* name;
    MemObject target, base;
    float range;
};

std::vector<RuleCase> ruleCases() {
    std::vector<RuleCase> cases;
    auto add = [&](const char* name, std::vector<MQPoint> t, std::vector<MQPoint> b, float range,
                   std::vector<int> tRef = {}, std::vector<int> bRef = {}) {
        // An empty list of reference counts stands for every vertex referenced once, so a case
        // names counts only where they matter.
        if (tRef.empty()) tRef.assign(t.size(), 1);
        if (bRef.empty()) bRef.assign(b.size(), 1);
        cases.push_back({name, MemObject(t, tRef), MemObject(b, bRef), range});
    };
    add("no target vertices", {}, {{0, 0, 0}}, 1);
    add("no base vertices", {{0, 0, 0}}, {}, 1);
    add("only unreferenced target vertices", {{0.5f, 0, 0}, {0, 0.5f, 0}}, {{0, 0, 0}}, 1, {0, 0});
    // Squared, the first distance is 1 against a limit of 1, the second about 1.002.
    add("exactly at the range moves, just beyond does not", {{1, 0, 0}, {1.001f, 0, 0}}, {{0, 0, 0}}, 1);
    // Base vertices 3 and 7 both lie 0.5 away, and the rest are far out of range. The tie is put
    // at higher indices, with others between, so that it is not settled at the very first vertices
    // looked at.
    add("a tie goes to the lower base index", {{0, 0, 0}},
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0.5f, 0, 0}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {-0.5f, 0, 0}}, 1);
    add("two targets onto one base vertex", {{0.1f, 0, 0}, {-0.2f, 0, 0}}, {{0, 0, 0}}, 1);
    add("base vertices 0 and 1 both near target 5",
        {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {0, 0, 0}}, {{0.1f, 0, 0}, {0, 0.1f, 0}},
        0.5f);
    add("a target already on a base vertex, another base vertex near", {{0, 0, 0}}, {{0, 0, 0}, {0.1f, 0, 0}},
        1);
    // Both base vertices are 0.1 away, so if the mask were ignored, the tie would go to index 0 in
    // nearest mode instead of 1.
    add("unreferenced base vertex is never a choice", {{0, 0, 0.1f}}, {{0, 0, 0}, {0, 0, 0.2f}}, 1, {},
        {0, 1});
    // The range is greater than 0 and so a valid argument, though its square, like that of the
    // distance, underflows to 0 in float.
    add("a range whose square is 0 in float", {{1e-30f, 0, 0}}, {{0, 0, 0}}, 1e-30f);
    add("an infinite range", {{1e30f, 0, 0}, {-1e30f, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, kInf);
    // The square of this range is infinite in float, so the limit alone would not keep out a
    // vertex at an infinite distance.
    add("coordinates that are not finite take no part", {{kNaN, 0, 0}, {kInf, 0, 0}, {0.5f, 0, 0}},
        {{kNaN, 0, 0}, {0, 0, 0}, {0, -kInf, 0}}, 1e20f);
    add("huge coordinates", {{3e38f, 3e38f, 0}, {-3e38f, 0, 0}}, {{3.1e38f, 3e38f, 0}, {-3e38f, 1e37f, 0}},
        1e38f);
    // A fixed seed, and braces evaluate their items left to right: the target is always drawn
    // before the base.
    std::mt19937 random(36);
    for (int round = 0; round < 3; round++) {
        cases.push_back({"a lattice cloud with ties", cloud(random, 300, 0.25f, 4, 7),
                         cloud(random, 200, 0.25f, 4, 5), 0.3f});
        cases.push_back(
            {"a denser cloud", cloud(random, 900, 0.1f, 3, 0), cloud(random, 1100, 0.1f, 3, 11), 0.15f});
    }
    return cases;
}

TEST(CInterface, GivesTheReferenceMovesForEveryLayout) {
    struct Layout {
        size_t stride;
        bool withMask;
        unsigned threads;
    };
    // Packed and padded strides, each with its own mask setting and thread count. The first and
    // third still carry a mask where a case has unreferenced vertices.
    const Layout layouts[] = {{3, false, 1}, {3, true, 4}, {4, false, 0}, {7, true, 2}};
    // 19 cases, 2 modes and 4 layouts make 152 comparisons. Comparing with an empty text makes a
    // failure print what differs.
    for (const RuleCase& c : ruleCases())
        for (bool one2one : {false, true})
            for (const Layout& l : layouts)
                EXPECT_EQ(
                    compareThroughC(c.target, c.base, c.range, one2one, l.stride, l.withMask, l.threads), "")
                    << c.name << (one2one ? ", one to one" : ", nearest") << ", stride " << l.stride
                    << (l.withMask ? ", mask" : "") << ", threads " << l.threads;
}

// The fuzzer's cases, whose squared ranges become a range whose square (in
// float) the reference is then run with.
TEST(CInterface, GivesTheReferenceMovesForTheFuzzersCases) {
    replayCorpus(SNAP_CORPUS_DIR, [](const std::string& name, const std::string& bytes) {
        SnapCase c = decodeSnapCase(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // The root is rounded, so its square may miss the case's own limit: from 2 it comes back
        // as about 1.9999999. Both sides work from this range, so they still agree on the limit.
        float range = std::sqrt(c.rlim);
        // Written as a negation so that NaN is skipped along with 0; the interface answers both
        // with a bad range.
        if (!(range > 0)) return;
        EXPECT_EQ(compareThroughC(c.target, c.base, range, c.one2one, 3, false, 3), "") << name;
    });
}

struct Watch {
    std::vector<double> shares;
    // Calls count from 0, so -1 matches none. With any other value, stop must be set, for it is
    // written through without a check.
    int stopAtCall = -1;  // sets the stop flag from within this call
    volatile int* stop = nullptr;
};

void watchProgress(double done, void* user) {
    Watch* watch = static_cast<Watch*>(user);
    watch->shares.push_back(done);
    // The share is already stored, so the first call sees size 1 and compares 0.
    if (int(watch->shares.size()) - 1 == watch->stopAtCall) *watch->stop = 1;
}

// The laid-out forms point into their own buffers, so use an Objects where it was made and do not
// copy it.
struct Objects {
    MemObject target, base;
    Laid t, b;
    Objects() {
        std::mt19937 random(7);
        target = cloud(random, 5000, 0.01f, 2, 0);
        base = cloud(random, 5000, 0.01f, 2, 0);
        t = layOut(target, 3, false);
        b = layOut(base, 3, false);
    }
};

TEST(CInterface, ReportsProgressFromNoneToAll) {
    Objects o;
    Watch watch;
    morvane_snap_options options = {2, watchProgress, &watch, nullptr};
    std::vector<int32_t> baseOf(o.target.count());
    size_t moved = 0;
    ASSERT_EQ(morvane_snap(&o.t.points, &o.b.points, 0.02f, MORVANE_SNAP_ONE_TO_ONE, &options, baseOf.data(),
                           &moved),
              MORVANE_SNAP_DONE);
    // Stops the test here if there were too few calls, as front and back need a share to read.
    ASSERT_GE(watch.shares.size(), 2u);
    EXPECT_EQ(watch.shares.front(), 0.0);
    EXPECT_EQ(watch.shares.back(), 1.0);
    // Equal shares in a row are allowed; only a step back fails.
    for (size_t k = 1; k < watch.shares.size(); k++)
        EXPECT_GE(watch.shares[k], watch.shares[k - 1]) << "progress went back at call " << k;
}

// A stop asked before the run or from within its progress ends it with
// STOPPED and leaves the result as it was.
TEST(CInterface, StopsAndWritesNothing) {
    struct StopCase {
        const char* name;
        bool before;
        int atCall;
    };
    const StopCase cases[] = {{"set before the run", true, -1}, {"set by the first progress call", false, 0}};
    for (const StopCase& c : cases)
        for (int mode : {MORVANE_SNAP_NEAREST, MORVANE_SNAP_ONE_TO_ONE}) {
            // Made anew for each run, as are the flag and the result, so that no run starts with a
            // stop left by the one before.
            Objects o;
            volatile int stop = c.before ? 1 : 0;
            Watch watch;
            watch.stopAtCall = c.atCall;
            watch.stop = &stop;
            // The library and the progress callback share one flag: the callback sets it through
            // watch, the run reads it through the options.
            morvane_snap_options options = {0, watchProgress, &watch, &stop};
            std::vector<int32_t> baseOf(o.target.count(), -7);
            size_t moved = 12345;
            EXPECT_EQ(morvane_snap(&o.t.points, &o.b.points, 0.02f, mode, &options, baseOf.data(), &moved),
                      MORVANE_SNAP_STOPPED)
                << c.name << ", mode " << mode;
            EXPECT_EQ(moved, 12345u) << c.name;
            EXPECT_EQ(baseOf, std::vector<int32_t>(o.target.count(), -7)) << c.name;
        }
}

// Each bad argument, alone among good ones, gets its status, and neither the
// result nor the count is written.
TEST(CInterface, AnswersEveryBadArgumentWithItsStatus) {
    float good[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    // A call's arguments, good by default. The four flags make a pointer NULL when the call is
    // made, as the structs themselves cannot express that.
    struct Call {
        morvane_snap_points target, base;
        bool noTarget = false, noBase = false, noResult = false, noCount = false;
        float range = 1;
        int mode = MORVANE_SNAP_NEAREST;
    };
    const morvane_snap_points ok = {good, 3, 3, nullptr};
    struct BadCase {
        const char* name;
        morvane_snap_status expected;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*spoil)(Call&);
    };
    // Each entry spoils one thing. The oversized counts, 2147483648, come with an array of three
    // vertices, so they have to be refused before any position is read. The last stride fits a
    // size_t by itself, but three vertices at it do not fit in memory.
    const BadCase cases[] = {
        {"no target", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.noTarget = true; }},
        {"no base", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.noBase = true; }},
        {"target positions NULL", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.target.positions = nullptr; }},
        {"base positions NULL", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.base.positions = nullptr; }},
        {"no result array", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.noResult = true; }},
        {"no count", MORVANE_SNAP_NULL_POINTER, [](Call& c) { c.noCount = true; }},
        {"target stride 2", MORVANE_SNAP_SHORT_STRIDE, [](Call& c) { c.target.stride = 2; }},
        {"base stride 0", MORVANE_SNAP_SHORT_STRIDE, [](Call& c) { c.base.stride = 0; }},
        {"range NaN", MORVANE_SNAP_BAD_RANGE, [](Call& c) { c.range = kNaN; }},
        {"range 0", MORVANE_SNAP_BAD_RANGE, [](Call& c) { c.range = 0; }},
        {"range -0", MORVANE_SNAP_BAD_RANGE, [](Call& c) { c.range = -0.0f; }},
        {"range -1", MORVANE_SNAP_BAD_RANGE, [](Call& c) { c.range = -1; }},
        {"range -inf", MORVANE_SNAP_BAD_RANGE, [](Call& c) { c.range = -kInf; }},
        {"mode 2", MORVANE_SNAP_BAD_MODE, [](Call& c) { c.mode = 2; }},
        {"mode -1", MORVANE_SNAP_BAD_MODE, [](Call& c) { c.mode = -1; }},
        {"target count beyond int32", MORVANE_SNAP_TOO_MANY_VERTICES,
         [](Call& c) { c.target.count = size_t(INT32_MAX) + 1; }},
        {"base count beyond int32", MORVANE_SNAP_TOO_MANY_VERTICES,
         [](Call& c) { c.base.count = size_t(INT32_MAX) + 1; }},
        {"a stride past the address space", MORVANE_SNAP_TOO_MANY_VERTICES,
         [](Call& c) { c.base.stride = size_t(-1) / 2; }},
    };
    for (const BadCase& bad : cases) {
        // Starts from good arguments each time, so one case's fault cannot hide the next one's.
        Call call{ok, ok};
        bad.spoil(call);
        std::vector<int32_t> baseOf(3, -7);
        size_t moved = 12345;
        morvane_snap_status got = morvane_snap(
            call.noTarget ? nullptr : &call.target, call.noBase ? nullptr : &call.base, call.range, call.mode,
            nullptr, call.noResult ? nullptr : baseOf.data(), call.noCount ? nullptr : &moved);
        EXPECT_EQ(got, bad.expected) << bad.name << ": got \"" << morvane_snap_status_text(got) << "\"";
        EXPECT_EQ(baseOf, std::vector<int32_t>(3, -7)) << bad.name << ": the result was written";
        EXPECT_EQ(moved, 12345u) << bad.name << ": the count was written";
    }
}

// Empty objects need no arrays at all.
TEST(CInterface, TakesEmptyObjectsWithoutArrays) {
    morvane_snap_points none = {nullptr, 0, 3, nullptr};
    float one[3] = {0, 0, 0};
    morvane_snap_points single = {one, 1, 3, nullptr};
    int32_t baseOf = -7;
    size_t moved = 9;
    // With no target vertices there is nothing to write, so even the result array may be NULL; the
    // count must still become 0.
    EXPECT_EQ(morvane_snap(&none, &single, 1, MORVANE_SNAP_NEAREST, nullptr, nullptr, &moved),
              MORVANE_SNAP_DONE);
    EXPECT_EQ(moved, 0u);
    // Set again so that the 0 expected below has to come from the second call.
    moved = 9;
    // Without base vertices the one target stays where it is, which is written as -1.
    EXPECT_EQ(morvane_snap(&single, &none, 1, MORVANE_SNAP_ONE_TO_ONE, nullptr, &baseOf, &moved),
              MORVANE_SNAP_DONE);
    EXPECT_EQ(baseOf, -1);
    EXPECT_EQ(moved, 0u);
}

TEST(CInterface, NamesEveryStatusAndItsVersion) {
    for (int status : {0, 1, 2, 3, 10, 11, 12, 13, 14, 20})
        EXPECT_STRNE(morvane_snap_status_text(status), "unknown status") << "status " << status;
    // A number that is no status still gets a text, so callers can print whatever they hold.
    EXPECT_STREQ(morvane_snap_status_text(99), "unknown status");
    // Compares the linked library's version with that of the header compiled against.
    EXPECT_STREQ(morvane_snap_version(), MORVANE_SNAP_VERSION);
}

}  // namespace
