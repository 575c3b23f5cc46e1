// The snap rules, case by case, on in-memory objects: through the plug-in
// (behind the host functions) and through the engine's public entry over
// the built-in array source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "memhost.h"
#include "snap.h"
#include "snapcompare.h"
#include "snapengine.h"

namespace {

// Runs one set of small cases through both entries, chosen by the test parameter, and compares
// counts and final positions. The fixture owns a target and a base; its run helpers reset their
// counters, then either set the globals `rlim` and `ndot` around the plug-in call or collect the
// engine's moves, check them and write them into the target. Both paths thus end in the same
// state, and the cases need not know which one ran. Moved vertices stay moved, so a case that runs
// again must put positions back first. Two further tests cover host access counts and the naming
// of lowest copies.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::string describe(const MQPoint& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

// Compares bits, not values: 0 and -0 count as different positions, and a NaN equals another of
// the same bits. A move must copy the base position exactly, so no tolerance is wanted.
bool samePosition(const MQPoint& p, const MQPoint& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// Where a case enters: the plug-in's snapVertices, or snapRun.
enum class Entry { plugin, engine };

std::string describe(const SnapPosition& p) { return describe(MQPoint{p.x, p.y, p.z}); }

class Snap : public ::testing::TestWithParam<Entry> {
protected:
    void SetUp() override { installMemoryHost(); }

    // Runs with the squared range as the dialog sets it; returns the count
    // moved (ndot, or the result's).
    int runWithSquaredRange(float squaredRange, bool one2one) {
        // Both objects start from fresh counters, so what a case reads afterwards belongs to its
        // latest run alone.
        target.resetCounters();
        base.resetCounters();
        if (GetParam() == Entry::engine) return runEngine(squaredRange, one2one, base);
        // The global takes the range already squared. `ndot` is zeroed first so that a count left
        // by an earlier run cannot pass for this one's.
        rlim = squaredRange;
        ndot = 0;
        snapVertices(target.handle(), base.handle(), one2one);
        return ndot;
    }
    // snapRun over the arrays; the moves are checked as they come and then
    // written into the target, each counted as the host counts a write.
    int runEngine(float squaredRange, bool one2one, const MemObject& onto) {
        SnapSettings settings;
        settings.squaredRange = squaredRange;
        settings.mode = one2one ? SnapMode::oneToOne : SnapMode::nearest;
        std::vector<SnapMove> moves;
        // Moves are gathered and applied only after the run, so the target's positions hold still
        // while the engine works and while each move is checked. That matters when `onto` is the
        // target itself.
        SnapResult result = snapRun(sourceOf(target), sourceOf(onto), settings,
                                    [&moves](const SnapMove& move) { moves.push_back(move); });
        EXPECT_EQ(result.status, SnapStatus::done);
        EXPECT_EQ(result.moved, moves.size()) << "moves given";
        for (size_t k = 0; k < moves.size(); k++) {
            const SnapMove& m = moves[k];
            // The strict comparison rules out a vertex moved twice as well as moves out of order.
            if (k > 0) {
                EXPECT_LT(moves[k - 1].vertex, m.vertex) << "moves out of vertex order";
            }
            EXPECT_EQ(m.lowestCopy, m.baseVertex) << "a copy named though none was asked for";
            // Must come before the indexing below. The -1 returned matches no count that a case
            // expects, so the caller's check fails too.
            if (m.vertex >= target.positions.size() || m.baseVertex >= onto.positions.size()) {
                ADD_FAILURE() << "move of " << m.vertex << " onto " << m.baseVertex << " outside the objects";
                return -1;
            }
            const MQPoint& b = onto.positions[m.baseVertex];
            EXPECT_TRUE(std::memcmp(&b, &m.onto, sizeof b) == 0)
                << "target " << m.vertex << " onto " << describe(m.onto) << ", not base vertex "
                << m.baseVertex << "'s " << describe(b);
        }
        for (const SnapMove& m : moves) {
            // Writes the position the engine handed over, already checked against the base
            // vertex's bits, and counts it by hand because no host function is involved on this
            // path.
            target.positions[m.vertex] = MQPoint{m.onto.x, m.onto.y, m.onto.z};
            target.setVertexCalls++;
        }
        return int(result.moved);
    }
    // Takes a plain distance: 0.5 becomes a squared range of 0.25. A negative distance would turn
    // positive here, so cases about negative, NaN or infinite ranges call `runWithSquaredRange`
    // directly.
    int run(float range, bool one2one) { return runWithSquaredRange(range * range, one2one); }

    void expectAt(int targetIndex, const MQPoint& expected) {
        const MQPoint& got = target.positions[targetIndex];
        EXPECT_TRUE(samePosition(got, expected)) << "target vertex " << targetIndex << " is at "
                                                 << describe(got) << ", expected " << describe(expected);
    }
    void expectOnBase(int targetIndex, int baseIndex) { expectAt(targetIndex, base.positions[baseIndex]); }

    MemObject target;
    MemObject base;
};

// false is nearest, true is one to one.
const bool kModes[] = {false, true};

TEST_P(Snap, NothingMovesWithoutReferencedVertices) {
    base.add(0, 0, 0);
    for (bool one2one : kModes) {
        // A fresh object for each mode, since the vertices below are added again on every pass.
        target = MemObject();
        EXPECT_EQ(run(10, one2one), 0) << "empty target, one2one " << one2one;

        // The fourth argument is the reference count; 0 makes a vertex that no face uses. Both lie
        // well within the range of 10, so only the missing references keep them in place.
        target.add(0.5f, 0, 0, 0);
        target.add(0.25f, 0, 0, 0);
        EXPECT_EQ(run(10, one2one), 0) << "unreferenced target, one2one " << one2one;
        expectAt(0, {0.5f, 0, 0});
        EXPECT_EQ(target.setVertexCalls, 0);
    }
}

TEST_P(Snap, NothingMovesOntoAnEmptyOrUnreferencedBase) {
    target.add(0.5f, 0, 0);
    for (bool one2one : kModes) {
        base = MemObject();
        EXPECT_EQ(run(10, one2one), 0) << "empty base, one2one " << one2one;
        base.add(0, 0, 0, 0);
        EXPECT_EQ(run(10, one2one), 0) << "unreferenced base, one2one " << one2one;
        expectAt(0, {0.5f, 0, 0});
    }
}

// Base 0 is nearer (0.1 against 0.5) but unreferenced. It must not block the search: the target
// still moves, onto base 1.
TEST_P(Snap, AnUnreferencedBaseVertexIsSkippedForAFartherOne) {
    base.add(0.1f, 0, 0, 0);
    base.add(0.5f, 0, 0);
    target.add(0, 0, 0);
    for (bool one2one : kModes) {
        // The first mode's run moved this vertex, so it goes back before the second.
        target.positions[0] = {0, 0, 0};
        EXPECT_EQ(run(1, one2one), 1) << "one2one " << one2one;
        expectOnBase(0, 1);
    }
}

TEST_P(Snap, RangeBoundaryCountsAVertexExactlyAtTheRange) {
    struct Case {
        float x;
        // The limit is inclusive: 1.0 squared equals the squared range and moves, while 1.001
        // squared is about 1.002 and does not. The case at -1 shows that the side does not matter.
        int moved;
    } cases[] = {{1.0f, 1}, {1.001f, 0}, {0.999f, 1}, {-1.0f, 1}};
    base.add(0, 0, 0);
    for (bool one2one : kModes) {
        for (const Case& c : cases) {
            target = MemObject();
            target.add(c.x, 0, 0);
            EXPECT_EQ(run(1.0f, one2one), c.moved) << "target at x " << c.x << ", one2one " << one2one;
            expectAt(0, c.moved ? MQPoint{0, 0, 0} : MQPoint{c.x, 0, 0});
        }
    }
}

TEST_P(Snap, NearestModeTiesGoToTheLowerBaseIndex) {
    // The fillers lie far outside the range of 2. Bases 3 and 7 are both at squared distance 1,
    // which a float holds exactly, so the later one is not below the stored best and index 3
    // stays.
    for (int k = 0; k < 10; k++) base.add(100.0f + k, 0, 0);
    base.positions[3] = {0, 1, 0};
    base.positions[7] = {0, -1, 0};
    target.add(0, 0, 0);
    EXPECT_EQ(run(2, false), 1);
    expectOnBase(0, 3);
}

TEST_P(Snap, NearestModeMovesSeveralTargetsOntoOneBaseVertex) {
    base.add(0, 0, 0);
    base.add(50, 0, 0);
    target.add(0.5f, 0, 0);
    target.add(0, 0.25f, 0);
    // Out of range of both base vertices, 20 from one and 30 from the other.
    target.add(20, 0, 0);
    EXPECT_EQ(run(1, false), 2);
    expectOnBase(0, 0);
    expectOnBase(1, 0);
    expectAt(2, {20, 0, 0});
    EXPECT_EQ(target.setVertexCalls, 2);
}

// The third case is a tie at squared distance 0.25, exact in a float, so the lower target index
// keeps the base vertex.
TEST_P(Snap, OneToOneGivesEachBaseVertexOnlyTheNearerTarget) {
    struct Case {
        float first, second;
        int expectedMover;
    } cases[] = {{0.5f, 0.25f, 1}, {0.25f, 0.5f, 0}, {0.5f, -0.5f, 0}};
    base.add(0, 0, 0);
    for (const Case& c : cases) {
        target = MemObject();
        target.add(c.first, 0, 0);
        target.add(c.second, 0, 0);
        EXPECT_EQ(run(1, true), 1) << "targets at " << c.first << " and " << c.second;
        expectOnBase(c.expectedMover, 0);
        int other = 1 - c.expectedMover;
        expectAt(other, {other == 0 ? c.first : c.second, 0, 0});
    }
}

TEST_P(Snap, OneToOneIsGreedyInBaseOrder) {
    // Base 0 takes target 5 although target 5 is nearer to base 1.
    for (int i = 0; i < 8; i++) target.add(100.0f + i, 0, 0);
    target.positions[5] = {0, 0, 0};
    base.add(0.75f, 0, 0);
    base.add(0.25f, 0, 0);
    // Base 1 finds its near target taken and the others about 100 away, so it moves nothing and
    // the count stays 1.
    EXPECT_EQ(run(1, true), 1);
    expectOnBase(5, 0);
    EXPECT_EQ(target.setVertexCalls, 1);
}

TEST_P(Snap, AVertexAlreadyOnItsBaseVertexIsNeitherMovedNorCounted) {
    base.add(0, 0, 0);
    base.add(0.5f, 0, 0);
    target.add(0, 0, 0);
    // The nearest base vertex is at distance 0, which ends the matter: the target does not go on
    // to base 1, though that is in range too.
    EXPECT_EQ(run(1, false), 0) << "nearest mode";
    EXPECT_EQ(target.setVertexCalls, 0);

    // One to one, the coincident target stays free and base 1 then takes it.
    EXPECT_EQ(run(1, true), 1) << "one to one";
    expectOnBase(0, 1);
}

// Exact distances rounded up when stored let an equally distant later
// candidate win; a nearer later candidate loses when the stored best was
// rounded down onto it.
TEST_P(Snap, StoredBestIsRoundedToSinglePrecision) {
    // This is 1 + 2^-12 + 2^-23. Its square passes 1 + 2^-11 + 2^-22 by slightly more than half a
    // float step, so it is stored one step higher. The exact distance of the second vertex, equal
    // to the first's, is then below the stored best and wins.
    const float roundsUp = 0x1.001002p+0f;  // its square rounds up in single precision
    base.add(roundsUp, 0, 0);
    base.add(-roundsUp, 0, 0);
    target.add(0, 0, 0);
    EXPECT_EQ(run(2, false), 1);
    expectOnBase(0, 1);

    base = MemObject();
    base.add(0x1.000002p+0f, 0, 0);  // squared 1 + 2^-22 + 2^-46, stored as 1 + 2^-22
    base.add(1.0f, 0x1p-11f, 0);     // squared exactly 1 + 2^-22: nearer, yet not below the stored best
    target.positions[0] = {0, 0, 0};
    EXPECT_EQ(run(2, false), 1);
    expectOnBase(0, 0);

    // The same rule picks the target in one-to-one mode.
    target = MemObject();
    // The roles are swapped here: the base vertex searches the targets, and the later of two
    // equally distant ones replaces the first.
    target.add(roundsUp, 0, 0);
    target.add(-roundsUp, 0, 0);
    base = MemObject();
    base.add(0, 0, 0);
    EXPECT_EQ(run(2, true), 1);
    expectOnBase(1, 0);
    expectAt(0, {roundsUp, 0, 0});
}

TEST_P(Snap, RangesThatMoveNothing) {
    struct Case {
        const char* what;
        // In the first case the range 1e-30 is exactly target 0's distance, but its square, 1e-60,
        // is too small for a float and becomes 0, so even that vertex stays.
        float squaredRange;
    } cases[] = {{"square 0", 1e-30f * 1e-30f}, {"zero", 0.0f}, {"negative", -1.0f}, {"not a number", kNaN}};
    base.add(0, 0, 0);
    target.add(1e-30f, 0, 0);
    target.add(0.5f, 0, 0);
    for (bool one2one : kModes) {
        for (const Case& c : cases) {
            EXPECT_EQ(runWithSquaredRange(c.squaredRange, one2one), 0) << c.what << ", one2one " << one2one;
            EXPECT_EQ(target.setVertexCalls, 0) << c.what;
        }
    }
}

TEST_P(Snap, AnInfiniteRangeReachesEveryFiniteVertex) {
    base.add(1e18f, 0, 0);
    base.add(-1e18f, 1e18f, 0);
    // Squared distances here reach about 5e36, still below the float limit of about 3.4e38, so the
    // nearest vertex is found in the ordinary way.
    target.add(5e17f, 0, 0);
    target.add(-1e18f, 9e17f, 0);
    EXPECT_EQ(runWithSquaredRange(kInf, false), 2);
    expectOnBase(0, 0);
    expectOnBase(1, 1);
}

// A squared distance beyond the single-precision limit is stored as infinity,
// so any later finite candidate replaces it, nearer or not.
TEST_P(Snap, AStoredBestBeyondTheFloatLimitIsReplacedByTheNextCandidate) {
    base.add(3e38f, 0, 0);
    base.add(3e38f, 1e38f, 0);
    // The squared distances are about 3.6e77 to base 0 and 3.7e77 to base 1. The first is stored
    // as infinity, the second is finite in double and so below it, and the farther vertex wins.
    target.add(-3e38f, 0, 0);
    EXPECT_EQ(runWithSquaredRange(kInf, false), 1);
    expectOnBase(0, 1);
}

TEST_P(Snap, NonFiniteCoordinatesAreNeverWithinRange) {
    base.add(kNaN, 0, 0);
    base.add(0, kInf, 0);
    base.add(0.5f, 0, 0);
    target.add(0, 0, 0);
    target.add(0, 0, kNaN);
    target.add(-kInf, 0, 0);
    for (bool one2one : kModes) {
        // Target 0 moves in each mode and must be put back. Only positions are replaced; the
        // reference counts from the `add` calls above remain.
        target.positions = {{0, 0, 0}, {0, 0, kNaN}, {-kInf, 0, 0}};
        EXPECT_EQ(runWithSquaredRange(kInf, one2one), 1) << "one2one " << one2one;
        expectOnBase(0, 2);
        // NaN is unequal to itself, so an ordinary equality check could not show that this vertex
        // was left alone.
        EXPECT_TRUE(std::isnan(target.positions[1].z));
        EXPECT_EQ(target.positions[2].x, -kInf);
    }
}

// Every vertex lies on itself, so snapping an object onto itself moves nothing.
TEST_P(Snap, AnObjectSnappedOntoItselfMovesNothing) {
    // The pattern repeats after 21 vertices, so the last nine are copies of earlier ones, and
    // every fourth vertex is unreferenced. Neighbours half a unit away are within the range of 2,
    // so a vertex failing to match its own position would move.
    for (int i = 0; i < 30; i++) target.add(float(i % 7) * 0.5f, float(i % 3), 0, i % 4 ? 1 : 0);
    for (bool one2one : kModes) {
        target.resetCounters();
        int moved = 0;
        if (GetParam() == Entry::engine) {
            moved = runEngine(4, one2one, target);
        } else {
            // Repeats the steps of `runWithSquaredRange`, which passes `base`; here one handle
            // must stand on both sides.
            rlim = 4;
            ndot = 0;
            snapVertices(target.handle(), target.handle(), one2one);
            moved = ndot;
        }
        EXPECT_EQ(moved, 0) << "one2one " << one2one;
        EXPECT_EQ(target.setVertexCalls, 0) << "one2one " << one2one;
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, Snap, ::testing::Values(Entry::plugin, Entry::engine),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique within the suite.
                             return std::string(info.param == Entry::plugin ? "ThroughThePlugin"
                                                                            : "ThroughSnapRun");
                         });

// The host's reads and writes: the plug-in's own.
class SnapThroughHost : public Snap {};
// Only the plug-in entry, since the engine path reads the arrays without the host functions whose
// calls are counted. The cases of `Snap` are not run again under this fixture.
INSTANTIATE_TEST_SUITE_P(Plugin, SnapThroughHost, ::testing::Values(Entry::plugin));

// Each vertex is read from the host once, and only moved vertices are written.
TEST_P(SnapThroughHost, ReadsEachVertexOnceAndWritesOnlyMovedOnes) {
    for (int i = 0; i < 40; i++) {
        base.add(float(i), 0, 0);
        // Every third target is unreferenced, 14 of 40, which leaves the 26 moves expected below.
        // Each target is 0.25 from its own base vertex and 0.75 from the next, so with a range of
        // 0.5 both modes pair them alike.
        target.add(float(i) + 0.25f, 0.0f, 0.0f, i % 3 == 0 ? 0 : 1);
    }
    for (bool one2one : kModes) {
        for (int i = 0; i < 40; i++) target.positions[i] = {float(i) + 0.25f, 0, 0};
        int moved = run(0.5f, one2one);
        EXPECT_EQ(moved, 26) << "one2one " << one2one;
        EXPECT_EQ(target.setVertexCalls, moved);
        for (MemObject* object : {&target, &base}) {
            // At most one read rather than exactly one, so an unreferenced vertex may go unread.
            for (int i = 0; i < object->size(); i++)
                EXPECT_LE(object->readsPerVertex[i], 1)
                    << (object == &target ? "target" : "base") << " vertex " << i << ", one2one " << one2one;
        }
    }
}

// Asked for, each move names the lowest-numbered referenced base vertex at
// the bits of the position it moves onto, whichever copy the rule chose
// (a later one wins where the stored best rounds up), in both ways.
TEST(SnapLowestCopies, AMoveNamesTheLowestReferencedCopyOfItsPosition) {
    const float roundsUp = 0x1.001002p+0f;  // its square rounds up in single precision
    struct Move {
        size_t vertex, baseVertex, lowestCopy;
    };
    // In the first case each later copy beats the rounded-up best, so base 3 is chosen, while the
    // lowest referenced copy is 1 because 0 is unreferenced. In the second, base 0 differs in the
    // sign of one zero, so the lowest copy is again 1. In the third, base 1 takes target 1 but
    // names copy 0, and target 2 stays because the base vertex at its position is unreferenced.
    struct Case {
        const char* what;
        std::vector<MQPoint> target;
        std::vector<MQPoint> base;
        // One reference count per base vertex, in index order.
        std::vector<int> baseUsed;
        bool one2one;
        std::vector<Move> moves;
    } cases[] = {
        {"nearest, the last copy chosen, an unreferenced one first",
         {{0, 0, 0}},
         {{roundsUp, 0, 0}, {roundsUp, 0, 0}, {roundsUp, 0, 0}, {roundsUp, 0, 0}},
         {0, 1, 1, 1},
         false,
         {{0, 3, 1}}},
        {"nearest, a -0 copy first is another position",
         {{0.1f, 0, 0}},
         {{0, 0, -0.0f}, {0, 0, 0}, {0, 0, 0}},
         {1, 1, 1},
         false,
         {{0, 2, 1}}},
        {"one to one, each copy takes one",
         {{0.1f, 0, 0}, {0.2f, 0, 0}, {5, 5, 5}},
         {{0, 0, 0}, {0, 0, 0}, {5, 5, 5}},
         {1, 1, 0},
         true,
         {{0, 0, 0}, {1, 1, 0}}},
    };
    // Each case runs in both ways. Lean tiles of two vertices are smaller than the first case's
    // stack of four copies, so the lowest copy must be found beyond a single tile.
    for (const Case& c : cases)
        for (const SnapWay& way : {fastWay(), leanWay(2)}) {
            std::string what =
                std::string(c.what) + (way.ways == SnapWays::leanOnly ? ", lean way" : ", fast way");
            MemObject target(c.target, std::vector<int>(c.target.size(), 1)), base(c.base, c.baseUsed);
            SnapWay asking = way;
            // Off by default, as the fixture's engine runs rely on: there `lowestCopy` merely
            // equals `baseVertex`.
            asking.findLowestCopies = true;
            std::vector<SnapMove> got;
            SnapResult result = runWay(sourceOf(target), sourceOf(base), 2.0f, c.one2one, asking,
                                       [&got](const SnapMove& move) { got.push_back(move); });
            EXPECT_EQ(result.status, SnapStatus::done) << what;
            // Stops the test on a wrong count, because the loop below indexes the expected moves
            // by position.
            ASSERT_EQ(got.size(), c.moves.size()) << what;
            for (size_t k = 0; k < got.size(); k++) {
                EXPECT_EQ(got[k].vertex, c.moves[k].vertex) << what;
                EXPECT_EQ(got[k].baseVertex, c.moves[k].baseVertex) << what << ", target " << got[k].vertex;
                EXPECT_EQ(got[k].lowestCopy, c.moves[k].lowestCopy) << what << ", target " << got[k].vertex;
            }
        }
}

}  // namespace
