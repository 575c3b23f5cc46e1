// The scan over every pair against the reference: ties, copies, vertices
// that take no part, ranges from far below the spacing to one whose square
// overflows, on one, two and several threads; across the edges of its
// tiles, slices and rounds; stopped; and refusing arrays it cannot trust.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "snapcompare.h"
#include "snapscan.h"
#include "snapshapes.h"
#include "snapthreads.h"

namespace {

const float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// The arrays the fast way holds: referenced vertices in index order (those
// with a coordinate that is not finite kept, for the scan to pass over),
// and one to one the flags of the targets that may be taken.
struct ScanArrays {
    std::vector<SnapPoint> targets, bases;
    std::vector<unsigned char> available;
    SnapScanInput input() const {
        return SnapScanInput{targets.data(), targets.size(), bases.data(), bases.size(), available.size()};
    }
};

std::vector<SnapPoint> pointsOf(const MemObject& object, size_t from = 0, size_t to = size_t(-1)) {
    std::vector<SnapPoint> points;
    for (size_t i = from; i < object.count() && i < to; i++)
        if (object.referenced(i)) {
            const MQPoint& p = object.position(i);
            points.push_back(SnapPoint{p.x, p.y, p.z, int(i)});
        }
    return points;
}

ScanArrays arraysOf(const SnapCase& snapCase) {
    ScanArrays arrays;
    arrays.targets = pointsOf(snapCase.target);
    arrays.bases = pointsOf(snapCase.base);
    for (size_t i = 0; i < snapCase.target.count(); i++)
        arrays.available.push_back(snapCase.target.referenced(i));
    return arrays;
}

// What the scan answers on `threads` threads (sharing even the smallest
// job), as one base index per target vertex.
struct ScanOutcome {
    SnapScanResult result;
    std::vector<int32_t> moves;
    std::vector<unsigned char> available;  // one to one, as the scan left them
};

ScanOutcome runScan(const ScanArrays& arrays, float rlim, bool one2one, unsigned threads,
                    const SnapScanControl& control = {}) {
    SnapThreading threading;
    threading.threads = threads;
    threading.minimumItems = 0;
    SnapWorkers workers(size_t(1) << 30, threading);
    SnapParallel parallel(workers);
    ScanOutcome outcome;
    outcome.moves.assign(arrays.available.size(), -1);
    outcome.available = arrays.available;
    SnapScanInput in = arrays.input();
    outcome.result = one2one ? snapScanOneToOne(in, rlim, outcome.available.data(), outcome.moves.data(),
                                                parallel, control)
                             : snapScanNearest(in, rlim, outcome.moves.data(), parallel, control);
    workers.finish();
    return outcome;
}

// Empty when the scan agrees with the reference on every target vertex,
// the count and, one to one, the flags it cleared; else the first few
// differences.
std::string differences(const std::vector<int>& expected, const ScanOutcome& got, bool one2one,
                        const std::vector<unsigned char>& availableBefore) {
    std::ostringstream out;
    size_t moved = 0, shown = 0;
    if (got.result.status != SnapScanStatus::done) out << "status " << int(got.result.status) << " ";
    for (size_t i = 0; i < expected.size(); i++) {
        moved += expected[i] >= 0;
        if (got.moves[i] != expected[i] && shown++ < 5)
            out << "target " << i << ": got base " << got.moves[i] << ", expected " << expected[i] << "; ";
        if (one2one) {
            bool shouldBeFree = availableBefore[i] && expected[i] < 0;
            if ((got.available[i] != 0) != shouldBeFree && shown++ < 5)
                out << "target " << i << ": flag " << int(got.available[i]) << ", expected " << shouldBeFree
                    << "; ";
        }
    }
    if (got.result.moved != moved) out << "moved " << got.result.moved << ", expected " << moved;
    return out.str();
}

std::string compareScan(const SnapCase& snapCase, unsigned threads) {
    ScanArrays arrays = arraysOf(snapCase);
    std::vector<int> expected = oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, snapCase.one2one);
    ScanOutcome got = runScan(arrays, snapCase.rlim, snapCase.one2one, threads);
    return differences(expected, got, snapCase.one2one, arrays.available);
}

const unsigned threadCounts[] = {1, 2, 5};

SnapCase caseOf(std::vector<MQPoint> target, std::vector<MQPoint> base, float rlim, bool one2one) {
    SnapCase snapCase;
    snapCase.target = MemObject(target, std::vector<int>(target.size(), 1));
    snapCase.base = MemObject(base, std::vector<int>(base.size(), 1));
    snapCase.rlim = rlim;
    snapCase.one2one = one2one;
    return snapCase;
}

// The rule's own small cases: each names the moves it expects, and the
// reference must agree too, so that neither can drift.
TEST(SnapScan, TheRulesSmallCases) {
    struct Case {
        const char* name;
        std::vector<MQPoint> target, base;
        float rlim;
        bool one2one;
        std::vector<int> expected;
    } cases[] = {
        {"on the range moves", {{1, 0, 0}}, {{0, 0, 0}}, 1, false, {0}},
        {"just beyond stays", {{1.001f, 0, 0}}, {{0, 0, 0}}, 1, false, {-1}},
        {"a tie goes to the lower index",
         {{0, 0, 0}},
         {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {1, 0, 0}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {-1, 0, 0}},
         4,
         false,
         {3}},
        {"both land on the one base vertex", {{0.5f, 0, 0}, {-0.5f, 0, 0}}, {{0, 0, 0}}, 1, false, {0, 0}},
        {"one to one, the nearer of two", {{0.5f, 0, 0}, {0.25f, 0, 0}}, {{0, 0, 0}}, 1, true, {-1, 0}},
        {"one to one, a tie to the lower index",
         {{0.5f, 0, 0}, {-0.5f, 0, 0}},
         {{0, 0, 0}},
         1,
         true,
         {0, -1}},
        {"one to one, the lower base vertex picks first",
         {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {0.5f, 0, 0}},
         {{0, 0, 0}, {1, 0, 0}},
         1,
         true,
         {-1, -1, -1, -1, -1, 0}},
        {"on its base vertex already: stays, uncounted", {{0, 0, 0}}, {{0, 0, 0}}, 1, false, {-1}},
        {"one to one, on one base vertex, taken by the next",
         {{0, 0, 0}},
         {{0, 0, 0}, {0.5f, 0, 0}},
         1,
         true,
         {1}},
        {"a range whose square is 0", {{1e-30f, 0, 0}}, {{0, 0, 0}}, 1e-30f * 1e-30f, false, {-1}},
    };
    for (const Case& c : cases)
        for (unsigned threads : threadCounts) {
            SnapCase snapCase = caseOf(c.target, c.base, c.rlim, c.one2one);
            ASSERT_EQ(oracleMoves(snapCase.target, snapCase.base, c.rlim, c.one2one), c.expected) << c.name;
            ScanArrays arrays = arraysOf(snapCase);
            ScanOutcome got = runScan(arrays, c.rlim, c.one2one, threads);
            EXPECT_EQ(differences(c.expected, got, c.one2one, arrays.available), "")
                << c.name << ", " << threads << " threads";
        }
}

// Candidates whose squared distances from the origin all round to 1:
// one lying above it, one exactly on it, and two below it, the nearer
// first. The rule ends on the last one below, which is not the nearest;
// one to one, base vertices at the origin then take the other one below,
// and then the lowest index of the rest.
TEST(SnapScan, RoundedTiesFollowTheRulesOrder) {
    auto squared = [](const MQPoint& p) { return double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z; };
    const MQPoint above = {1, 1e-4f, 0}, exact = {1, 0, 0}, belowNearer = {0.99999994f, 3.0e-4f, 0},
                  belowFarther = {0.99999994f, 3.3e-4f, 0}, far = {0, 0, 1.5f};
    for (const MQPoint& p : {above, exact, belowNearer, belowFarther}) ASSERT_EQ(float(squared(p)), 1.0f);
    ASSERT_GT(squared(above), 1.0);
    ASSERT_LT(squared(belowNearer), squared(belowFarther));
    ASSERT_LT(squared(belowFarther), 1.0);
    struct Case {
        std::vector<MQPoint> points;
        std::vector<int> nearest;   // per target at the origin: the base vertex
        std::vector<int> oneToOne;  // per target among the points: the base vertex at the origin
    } cases[] = {
        {{above, exact, belowNearer, belowFarther, far}, {3}, {2, 3, 1, 0, -1}},
        {{above, exact, belowFarther, belowNearer, far}, {3}, {2, 3, 1, 0, -1}},
        {{belowFarther, far, exact, above, belowNearer}, {4}, {1, -1, 2, 3, 0}},
    };
    for (const Case& c : cases)
        for (unsigned threads : threadCounts) {
            SnapCase nearest = caseOf({{0, 0, 0}}, c.points, 1.5f, false);
            ScanArrays arrays = arraysOf(nearest);
            EXPECT_EQ(oracleMoves(nearest.target, nearest.base, 1.5f, false), c.nearest);
            EXPECT_EQ(differences(c.nearest, runScan(arrays, 1.5f, false, threads), false, arrays.available),
                      "")
                << "nearest, " << threads << " threads";

            SnapCase oneToOne = caseOf(c.points, std::vector<MQPoint>(4, MQPoint{0, 0, 0}), 1.5f, true);
            arrays = arraysOf(oneToOne);
            EXPECT_EQ(oracleMoves(oneToOne.target, oneToOne.base, 1.5f, true), c.oneToOne);
            EXPECT_EQ(differences(c.oneToOne, runScan(arrays, 1.5f, true, threads), true, arrays.available),
                      "")
                << "one to one, " << threads << " threads";
        }
}

// Every vertex with a coordinate that is not finite, and every unreferenced
// one, takes no part, whatever the range, however many there are; where
// they are all a query has, it finds nothing.
TEST(SnapScan, NotFiniteAndUnreferencedVerticesTakeNoPart) {
    const float odd[] = {infinity, -infinity, notANumber};
    std::mt19937 random(7);
    for (float range2 : {2.0f, 1e30f, infinity})
        for (bool one2one : {false, true})
            for (unsigned threads : threadCounts) {
                SnapCase snapCase;
                snapCase.rlim = range2;
                snapCase.one2one = one2one;
                for (int i = 0; i < 700; i++) {
                    MQPoint p = {float(i % 5), float(i % 3), 0};
                    if (i % 7 == 3) p.y = odd[i % 3];
                    snapCase.base.add(p.x, p.y, p.z, i % 11 == 4 ? 0 : 1);
                    MQPoint q = {float(i % 4) + 0.25f, float(i % 3), 0.5f};
                    if (i % 13 == 5) q.z = odd[i % 3];
                    snapCase.target.add(q.x, q.y, q.z, i % 9 == 2 ? 0 : 1);
                }
                EXPECT_EQ(compareScan(snapCase, threads), "")
                    << "squared range " << range2 << (one2one ? ", one to one" : ", nearest") << ", "
                    << threads << " threads";
            }
}

// Arbitrary small cases, tie-prone and with every kind of odd coordinate
// and range, decoded from random bytes as the fuzzer does.
TEST(SnapScan, NothingButVerticesNotFinite) {
    const MQPoint odd[] = {{infinity, 0, 0}, {0, -infinity, 0}, {0, 0, notANumber}, {infinity, infinity, 1}};
    for (float range2 : {2.0f, infinity})
        for (bool one2one : {false, true})
            for (bool oddTargets : {false, true}) {
                std::vector<MQPoint> finite = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
                std::vector<MQPoint> notFinite(std::begin(odd), std::end(odd));
                SnapCase snapCase = oddTargets ? caseOf(notFinite, finite, range2, one2one)
                                               : caseOf(finite, notFinite, range2, one2one);
                EXPECT_EQ(compareScan(snapCase, 1), "")
                    << "squared range " << range2 << (one2one ? ", one to one" : ", nearest")
                    << (oddTargets ? ", targets" : ", base vertices") << " not finite";
            }
}

TEST(SnapScan, ArbitrarySmallCases) {
    std::mt19937 random(11);
    std::vector<unsigned char> bytes(600);
    for (int n = 0; n < 6000; n++) {
        for (unsigned char& b : bytes) b = (unsigned char)(random());
        SnapCase snapCase = decodeSnapCase(bytes.data(), bytes.size());
        unsigned threads = threadCounts[n % 3];
        ASSERT_EQ(compareScan(snapCase, threads), "") << "case " << n << ", " << threads << " threads";
    }
}

// Counts either side of a tile, a query tile and a round, on a lattice
// where most candidates tie, with copies of base vertices.
TEST(SnapScan, EdgesOfTilesAndRounds) {
    const int counts[] = {1, 63, 64, 65, 127, 128, 129, 255, 256, 257, 511, 513};
    for (int count : counts)
        for (bool one2one : {false, true})
            for (unsigned threads : threadCounts) {
                SnapCase snapCase;
                snapCase.rlim = 2;
                snapCase.one2one = one2one;
                for (int i = 0; i < count; i++) {
                    snapCase.base.add(float(i % 6), float(i / 6 % 4), 0);
                    snapCase.target.add(float(i % 5) + 0.5f, float(i % 4) + 0.5f, float(i % 2));
                }
                EXPECT_EQ(compareScan(snapCase, threads), "")
                    << count << " x " << count << (one2one ? ", one to one" : ", nearest") << ", " << threads
                    << " threads";
            }
}

// Enough vertices that the work is cut into several slices and pieces:
// the few queries the reference can afford against many candidates, every
// candidate at one of a few distances.
TEST(SnapScan, BestsCarriedAcrossPieces) {
    std::mt19937 random(3);
    auto lattice = [&](double offset) {
        return MQPoint{float(int(random() % 40) + offset), float(int(random() % 40) + offset),
                       float(int(random() % 40) + offset)};
    };
    for (unsigned threads : {1u, 3u}) {
        // Nearest: 600 targets against 70,000 base vertices.
        SnapCase nearest;
        nearest.rlim = 3;
        for (int i = 0; i < 70000; i++) {
            MQPoint b = lattice(0);
            nearest.base.add(b.x, b.y, b.z);
        }
        for (int i = 0; i < 600; i++) {
            MQPoint t = lattice(0.5);
            nearest.target.add(t.x, t.y, t.z);
        }
        EXPECT_EQ(compareScan(nearest, threads), "") << "nearest, " << threads << " threads";

        // One to one: the first 300 base vertices, 140,000 targets.
        SnapCase oneToOne;
        oneToOne.rlim = 3;
        oneToOne.one2one = true;
        for (int i = 0; i < 140000; i++) {
            MQPoint t = lattice(0.5);
            oneToOne.target.add(t.x, t.y, t.z);
        }
        for (int i = 0; i < 300; i++) oneToOne.base.add(20, 20, 20);
        EXPECT_EQ(compareScan(oneToOne, threads), "") << "one to one, " << threads << " threads";
    }
}

// Every shape of the shape table, small, at every range.
TEST(SnapScan, TheShapeTable) {
    for (const SnapShape& shape : snapShapes())
        for (size_t range = 0; range < shape.ranges.size(); range++)
            for (bool one2one : {false, true})
                for (unsigned threads : threadCounts) {
                    ShapeCase c = makeShapeCase(shape, 300, range);
                    SnapCase snapCase = caseOf(c.target, c.base, c.range * c.range, one2one);
                    EXPECT_EQ(compareScan(snapCase, threads), "")
                        << c.name << (one2one ? ", one to one" : ", nearest") << ", " << threads
                        << " threads";
                }
}

// Both objects over +-1.5e19 with squared ranges from just below float
// overflow to infinite: squared distances past a float's largest round to
// infinity and still take part.
TEST(SnapScan, SquaresBeyondAFloat) {
    const float ranges[] = {1.8e19f, 1.845e19f, 1.9e19f, 1e30f, infinity};
    for (float range : ranges)
        for (bool one2one : {false, true})
            for (unsigned threads : threadCounts) {
                ShapePair pair = makeShape(snapShape("spread over +-1.5e19"), 400);
                SnapCase snapCase = caseOf(pair.target, pair.base, range * range, one2one);
                EXPECT_EQ(compareScan(snapCase, threads), "")
                    << "range " << range << (one2one ? ", one to one" : ", nearest") << ", " << threads
                    << " threads";
            }
}

// Half a run done by someone else: one to one from a later base vertex,
// some targets already taken; only what the scan itself moves is written.
TEST(SnapScan, OneToOneTakesOverHalfWay) {
    ShapePair pair = makeShape(snapShape("base in a ball of radius 1e-4"), 500);
    SnapCase snapCase = caseOf(pair.target, pair.base, 4, true);
    std::vector<int> expected = oracleMoves(snapCase.target, snapCase.base, 4, true);
    ScanArrays arrays = arraysOf(snapCase);
    const size_t firstLeft = 200;
    for (size_t i = 0; i < expected.size(); i++)
        if (expected[i] >= 0 && size_t(expected[i]) < firstLeft) arrays.available[i] = 0;
    std::vector<unsigned char> before = arrays.available;
    arrays.bases = pointsOf(snapCase.base, firstLeft);
    for (unsigned threads : threadCounts) {
        ScanOutcome got = runScan(arrays, 4, true, threads);
        std::vector<int> rest = expected;
        for (int& b : rest)
            if (b >= 0 && size_t(b) < firstLeft) b = -1;
        EXPECT_EQ(differences(rest, got, true, before), "") << threads << " threads";
    }
}

// A stop asked for ends the scan with its status: before it starts, or
// from the progress it reports; no progress is reported after it.
TEST(SnapScan, StopsWhenAsked) {
    ShapePair pair = makeShape(snapShape("sphere about the targets"), 20000);
    SnapCase snapCase = caseOf(pair.target, pair.base, 4, false);
    ScanArrays arrays = arraysOf(snapCase);
    for (bool one2one : {false, true})
        for (unsigned threads : threadCounts) {
            std::atomic<bool> stop{true};
            SnapScanControl control;
            control.stop = &stop;
            EXPECT_EQ(runScan(arrays, 4, one2one, threads, control).result.status, SnapScanStatus::stopped);

            stop = false;
            int calls = 0, callsAfterStop = 0;
            double last = 0;
            control.progress = [&](double done) {
                if (stop) callsAfterStop++;
                EXPECT_GE(done, last);
                EXPECT_LE(done, 1.0);
                last = done;
                if (++calls == 2) stop = true;
            };
            ScanOutcome got = runScan(arrays, 4, one2one, threads, control);
            EXPECT_EQ(got.result.status, SnapScanStatus::stopped) << threads << " threads";
            EXPECT_EQ(callsAfterStop, 0);
            EXPECT_LT(last, 1.0);
        }
}

// The progress rises to the whole run once it is done.
TEST(SnapScan, ProgressEndsAtTheWhole) {
    ShapePair pair = makeShape(snapShape("lattice, targets at cell centres"), 3000);
    SnapCase snapCase = caseOf(pair.target, pair.base, 1, false);
    for (bool one2one : {false, true}) {
        double last = -1;
        SnapScanControl control;
        control.progress = [&](double done) {
            EXPECT_GE(done, last);
            last = done;
        };
        ScanOutcome got = runScan(arraysOf(snapCase), 1, one2one, 2, control);
        EXPECT_EQ(got.result.status, SnapScanStatus::done);
        EXPECT_EQ(last, 1.0) << (one2one ? "one to one" : "nearest");
    }
}

// Arrays it cannot trust are refused before anything is written.
TEST(SnapScan, RefusesBadArrays) {
    struct Case {
        const char* name;
        void (*spoil)(ScanArrays& arrays, SnapScanInput& in, bool& dropAvailable, bool& dropMoves);
    } cases[] = {
        {"targets missing", [](ScanArrays&, SnapScanInput& in, bool&, bool&) { in.targets = nullptr; }},
        {"bases missing", [](ScanArrays&, SnapScanInput& in, bool&, bool&) { in.bases = nullptr; }},
        {"targets out of order",
         [](ScanArrays& a, SnapScanInput&, bool&, bool&) { std::swap(a.targets[1], a.targets[2]); }},
        {"a base listed twice",
         [](ScanArrays& a, SnapScanInput&, bool&, bool&) { a.bases[3].index = a.bases[2].index; }},
        {"a target beyond the vertex count",
         [](ScanArrays&, SnapScanInput& in, bool&, bool&) { in.targetVertices = 5; }},
        {"a negative base index", [](ScanArrays& a, SnapScanInput&, bool&, bool&) { a.bases[0].index = -1; }},
        {"no moves", [](ScanArrays&, SnapScanInput&, bool&, bool& dropMoves) { dropMoves = true; }},
        {"no flags", [](ScanArrays&, SnapScanInput&, bool& dropAvailable, bool&) { dropAvailable = true; }},
    };
    ShapePair pair = makeShape(snapShape("lattice, targets at cell centres"), 50);
    SnapCase snapCase = caseOf(pair.target, pair.base, 1, false);
    SnapParallel alone;
    for (const Case& c : cases)
        for (bool one2one : {false, true}) {
            ScanArrays arrays = arraysOf(snapCase);
            SnapScanInput in = arrays.input();
            bool dropAvailable = false, dropMoves = false;
            c.spoil(arrays, in, dropAvailable, dropMoves);
            if (dropAvailable && !one2one) continue;
            std::vector<int32_t> moves(arrays.available.size(), -7);
            std::vector<unsigned char> available = arrays.available;
            int32_t* movesOut = dropMoves ? nullptr : moves.data();
            SnapScanResult result =
                one2one ? snapScanOneToOne(in, 1, dropAvailable ? nullptr : available.data(), movesOut, alone)
                        : snapScanNearest(in, 1, movesOut, alone);
            EXPECT_EQ(result.status, SnapScanStatus::refused) << c.name;
            EXPECT_EQ(moves, std::vector<int32_t>(moves.size(), -7)) << c.name;
            EXPECT_EQ(available, arrays.available) << c.name;
        }
}

}  // namespace
