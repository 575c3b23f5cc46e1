// The grid search against the reference rules on inputs built to provoke
// ties: lattice coordinates, duplicated points, squared ranges on exact
// lattice distances and values one float step apart, in both modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "snap.h"
#include "snapcompare.h"
#include "snapshapes.h"

namespace {

class CaseMaker {
public:
    explicit CaseMaker(unsigned seed) : random(seed) {}

    SnapCase make(int largestCount) {
        SnapCase snapCase;
        step = pick({0.5f, 1.0f, 0.1f, 0.25f, 3.0f, 1e-20f, 1e18f});
        spread = 1 + int(below(6));
        snapCase.one2one = below(2) == 1;
        fill(snapCase.base, int(below(unsigned(largestCount) + 1)), nullptr);
        fill(snapCase.target, int(below(unsigned(largestCount) + 1)), &snapCase.base);
        snapCase.rlim = range();
        return snapCase;
    }

private:
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
    float pick(std::initializer_list<float> values) { return values.begin()[below(unsigned(values.size()))]; }

    float latticeValue() { return float(int(below(2 * unsigned(spread) + 1)) - spread) * step; }

    float coordinate() {
        unsigned kind = below(100);
        float value = latticeValue();
        if (kind < 80) return value;
        if (kind < 95) {  // a few float steps off the lattice
            float toward = below(2) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
            for (unsigned n = 1 + below(3); n > 0; n--) value = std::nextafter(value, toward);
            return value;
        }
        return pick({0.0f, -0.0f, 1e-40f, 3e38f, -3e38f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
    }

    void fill(MemObject& object, int count, const MemObject* other) {
        for (int i = 0; i < count; i++) {
            unsigned kind = below(100);
            MQPoint p;
            if (kind < 15 && other && !other->positions.empty())
                p = other->positions[below(unsigned(other->positions.size()))];
            else if (kind < 30 && !object.positions.empty())
                p = object.positions[below(unsigned(object.positions.size()))];
            else
                p = MQPoint{coordinate(), coordinate(), coordinate()};
            object.positions.push_back(p);
            object.refCounts.push_back(below(10) == 0 ? 0 : 1 + int(below(3)));
        }
    }

    // Mostly an exact lattice squared distance, sometimes one step off it,
    // sometimes one of the ranges the grid must survive.
    float range() {
        unsigned kind = below(100);
        float lattice = float(below(13)) * step * step;
        if (kind < 70) return lattice;
        if (kind < 85) return std::nextafter(lattice, below(2) ? 1e30f : 0.0f);
        return pick({0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::denorm_min(), 1e-38f, 1e30f,
                     std::numeric_limits<float>::max(), -1.0f});
    }

    std::mt19937 random;
    float step = 1;
    int spread = 1;
};

// The fast way alone unless told otherwise: a fault of it must show, not be
// hidden by the lean way's answer.
void expectAgreement(unsigned seed, int cases, int largestCount, const SnapWay& way = fastWay()) {
    CaseMaker maker(seed);
    for (int n = 0; n < cases; n++) {
        SnapCase snapCase = maker.make(largestCount);
        std::string difference = compareWithOracle(snapCase, way);
        ASSERT_EQ(difference, "") << "seed " << seed << ", case " << n;
    }
}

TEST(SnapDifferential, SmallTieProneCases) { expectAgreement(1, 20000, 24); }

TEST(SnapDifferential, MediumCases) { expectAgreement(2, 400, 300); }

TEST(SnapDifferential, LargeCases) { expectAgreement(3, 6, 3000); }

// The lean way, with tiles from a single vertex each (every query asks
// several) to more than the object has (one tile).
TEST(SnapDifferential, LeanWayWhateverTheTileSize) {
    for (size_t tile : {size_t(1), size_t(5), size_t(64), size_t(1) << 20}) {
        SCOPED_TRACE("tiles of " + std::to_string(tile));
        expectAgreement(400 + unsigned(tile), 4000, 24, leanWay(tile));
        expectAgreement(500 + unsigned(tile), 150, 300, leanWay(tile));
        expectAgreement(600 + unsigned(tile), 3, 3000, leanWay(tile));
    }
}

// The lean way where one bin along the longest axis holds more than a tile:
// all vertices at one point, or a dense patch with a stray vertex far off
// (in the searched object or the other); the bin is cut into tiles by index,
// copies of one position landing in several, and the result stays exact.
TEST(SnapDifferential, LeanWayOnBinsHoldingMoreThanATile) {
    struct Shape {
        const char* name;
        MQPoint (*base)(int i);
        MQPoint (*target)(int i);
    } shapes[] = {
        {"all at one point",
         [](int) {
             return MQPoint{1, 2, 3};
         },
         [](int i) {
             return MQPoint{1 + float(i % 3) * 0.25f, 2, 3};
         }},
        {"a dense patch and a stray base vertex",
         [](int i) {
             return i == 5 ? MQPoint{1e7f, 0, 0} : MQPoint{float(i % 4) * 0.5f, float(i % 3), 0};
         },
         [](int i) {
             return MQPoint{float(i % 5) * 0.25f, float(i % 3) + 0.125f, 0};
         }},
        {"a dense patch and a stray target vertex",
         [](int i) {
             return MQPoint{float(i % 4) * 0.5f, 0, 0};
         },
         [](int i) {
             return i == 7 ? MQPoint{-1e7f, 0, 0} : MQPoint{float(i % 6) * 0.25f, 0, 0};
         }},
    };
    for (const Shape& shape : shapes) {
        for (size_t tile : {size_t(1), size_t(7), size_t(64)}) {
            for (bool one2one : {false, true}) {
                for (float squaredRange : {0.0625f, 1.0f, 1e30f}) {
                    SnapCase snapCase;
                    for (int i = 0; i < 300; i++) {
                        snapCase.base.positions.push_back(shape.base(i));
                        snapCase.base.refCounts.push_back(1);
                        snapCase.target.positions.push_back(shape.target(i));
                        snapCase.target.refCounts.push_back(1);
                    }
                    snapCase.rlim = squaredRange;
                    snapCase.one2one = one2one;
                    EXPECT_EQ(compareWithOracle(snapCase, leanWay(tile)), "")
                        << shape.name << ", tiles of " << tile << (one2one ? ", one to one" : ", nearest")
                        << ", squared range " << squaredRange;
                }
            }
        }
    }
}

// Shapes whose extent is zero along one, two or all three axes.
TEST(SnapDifferential, FlatLinearAndSinglePointShapes) {
    struct Shape {
        const char* name;
        MQPoint (*place)(int i);
    } shapes[] = {
        {"one point",
         [](int) {
             return MQPoint{1, 2, 3};
         }},
        {"line along x",
         [](int i) {
             return MQPoint{float(i % 9) * 0.5f, 0, 0};
         }},
        {"line along z",
         [](int i) {
             return MQPoint{-1, 4, float(i % 7)};
         }},
        {"plane z = 0",
         [](int i) {
             return MQPoint{float(i % 5), float(i / 5 % 5), 0};
         }},
        {"plane x = 2",
         [](int i) {
             return MQPoint{2, float(i % 4) * 0.25f, float(i / 4 % 6)};
         }},
    };
    for (const Shape& baseShape : shapes) {
        for (const Shape& targetShape : shapes) {
            for (bool one2one : {false, true}) {
                for (float squaredRange :
                     {0.25f, 1.0f, 2.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
                    SnapCase snapCase;
                    for (int i = 0; i < 30; i++) {
                        snapCase.base.positions.push_back(baseShape.place(i));
                        snapCase.base.refCounts.push_back(1);
                        MQPoint p = targetShape.place(i * 7 + 3);
                        p.x += 0.125f;
                        snapCase.target.positions.push_back(p);
                        snapCase.target.refCounts.push_back(1);
                    }
                    snapCase.rlim = squaredRange;
                    snapCase.one2one = one2one;
                    for (const SnapWay& way : {fastWay(), leanWay(7)})
                        EXPECT_EQ(compareWithOracle(snapCase, way), "")
                            << "base " << baseShape.name << ", target " << targetShape.name;
                }
            }
        }
    }
}

// A float whose square, formed in double, is rounded up (or down) when stored
// as a float: then later copies at that distance do (or do not) replace the
// first one in the search.
float offsetWhoseSquareRounds(bool up) {
    for (float x = 0.1f;; x = std::nextafter(x, 1.0f)) {
        double d = double(x) * double(x);
        if (up ? double(float(d)) > d : double(float(d)) < d) return x;
    }
}

// Many copies of a few positions on both sides, at distances that round up,
// round down, are exact or are 0: the chosen copy (the lowest index or, when
// the stored best rounds up, the highest) must be the reference's.
void expectCoincidentCopiesAgree(const SnapWay& way) {
    struct Offset {
        const char* name;
        float x;
    } offsets[] = {
        {"rounding up", offsetWhoseSquareRounds(true)},
        {"rounding down", offsetWhoseSquareRounds(false)},
        {"exact", 0.5f},
        {"zero", 0.0f},
    };
    for (const Offset& offset : offsets) {
        for (int copies : {2, 7, 1500}) {
            for (bool one2one : {false, true}) {
                SnapCase snapCase;
                for (int i = 0; i < 2 * copies; i++) {
                    float at = float(i % 2) * 4;  // two positions, copies interleaved in index order
                    snapCase.target.positions.push_back(MQPoint{at + offset.x, 1, 2});
                    snapCase.target.refCounts.push_back(i % 5 == 3 ? 0 : 1);
                    if (i % 4 >= 2) continue;  // fewer base copies, so which target copies move shows
                    snapCase.base.positions.push_back(MQPoint{at, 1, 2});
                    snapCase.base.refCounts.push_back(1);
                }
                snapCase.rlim = 1.0f;
                snapCase.one2one = one2one;
                EXPECT_EQ(compareWithOracle(snapCase, way), "")
                    << offset.name << ", " << copies << " copies, one2one " << one2one;
            }
        }
    }
}

TEST(SnapDifferential, CoincidentCopies) {
    expectCoincidentCopiesAgree(fastWay());
    expectCoincidentCopiesAgree(leanWay(1));
    expectCoincidentCopiesAgree(leanWay(100));
}

// Several threads on inputs of any size: the nearest mode's queries shared
// out, the one-to-one choices worked out ahead and checked in turn.
class ThreadedSnap : public ::testing::Test {
protected:
    // Short rounds, so that choices are also worked out ahead over a grid
    // that earlier rounds have taken vertices from, and short blocks, so that
    // choices worked out in turn by one worker meet those of another.
    void useThreads(unsigned threads, size_t round) {
        way = fastWay();
        way.threads = threads;
        way.threading.minimumItems = 0;
        way.threading.shortestRound = round;
        way.threading.aheadBlock = threads;
    }
    void useOneThread() {
        way = fastWay();
        way.threading.minimumItems = size_t(-1);
    }

    SnapWay way = fastWay();
};

const unsigned kThreadCounts[] = {2, 3, 8};

TEST_F(ThreadedSnap, AgreesWithTheReferenceWhateverTheThreadCount) {
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        useThreads(threads, threads + 2);
        expectAgreement(100 + threads, 800, 24, way);
        expectAgreement(200 + threads, 60, 300, way);
        expectAgreement(300 + threads, 2, 3000, way);
        expectCoincidentCopiesAgree(way);
        SnapWay lean = way;
        lean.ways = SnapWays::leanOnly;
        lean.leanTileVertices = 50;
        expectAgreement(400 + threads, 40, 300, lean);
    }
}

// Vertices that come row by row, as in real meshes: neighbours in base order
// compete for the same targets, so the choices one worker works out in turn
// over a block meet those of other blocks and other rounds. Lattice targets
// half a step off (ties), some on the lattice, some copies of others.
SnapCase rowByRowCase(std::mt19937& random, int side) {
    SnapCase snapCase;
    std::uniform_int_distribution<int> kind(0, 9);
    for (int row = 0; row < side; row++)
        for (int column = 0; column < side; column++) {
            snapCase.base.positions.push_back(MQPoint{float(column), float(row), 0});
            snapCase.base.refCounts.push_back(1);
            int k = kind(random);
            MQPoint p = {float(column) + 0.5f, float(row) + (k < 5 ? 0.5f : 0.0f), k == 9 ? 0.5f : 0.0f};
            snapCase.target.positions.push_back(p);
            snapCase.target.refCounts.push_back(k == 8 ? 0 : 1);
        }
    const float ranges[] = {0.5f, 0.75f, 1.0f, 2.25f};
    snapCase.rlim = ranges[kind(random) % 4];
    snapCase.one2one = true;
    return snapCase;
}

TEST_F(ThreadedSnap, RowByRowMeshesOneToOne) {
    std::mt19937 random(5);
    for (unsigned threads : kThreadCounts) {
        for (size_t round : {size_t(7), size_t(50), size_t(1000)}) {
            useThreads(threads, round);
            for (int n = 0; n < 12; n++) {
                SnapCase snapCase = rowByRowCase(random, 10 + n * 3);
                ASSERT_EQ(compareWithOracle(snapCase, way), "")
                    << threads << " threads, rounds of " << round << ", case " << n;
            }
        }
    }
}

// Each move comes once, in vertex order (so the caller's writes stay in
// neighbouring memory), however many threads work; the plug-in writes them
// to the host so.
TEST_F(ThreadedSnap, HandsOverEachMoveOnceInVertexOrder) {
    CaseMaker maker(7);
    for (int n = 0; n < 200; n++) {
        SnapCase snapCase = maker.make(400);
        for (unsigned threads : {1u, 8u}) {
            if (threads > 1)
                useThreads(threads, 16);
            else
                useOneThread();
            EngineOutcome outcome = runEngine(snapCase, way);
            ASSERT_EQ(outcome.faults, "") << "case " << n << ", " << threads << " threads";
        }
        MemObject written = snapThroughMemoryHost(snapCase);
        ASSERT_EQ(int(written.writeOrder.size()), ndot) << "case " << n;
        for (size_t k = 1; k < written.writeOrder.size(); k++)
            ASSERT_LT(written.writeOrder[k - 1], written.writeOrder[k]) << "case " << n;
    }
}

// The tree of boxes on the tie-prone cases, alone and under the lean way's
// tiles, on one thread and several.
TEST(ForcedLayout, TreeOfBoxesAgreesWithTheReference) {
    SnapWay tree = fastWay();
    tree.layout = SnapLayout::tree;
    expectAgreement(11, 20000, 24, tree);
    expectAgreement(12, 400, 300, tree);
    expectAgreement(13, 6, 3000, tree);
    expectCoincidentCopiesAgree(tree);
    for (size_t tile : {size_t(1), size_t(5), size_t(64)}) {
        SCOPED_TRACE("tiles of " + std::to_string(tile));
        SnapWay lean = leanWay(tile);
        lean.layout = SnapLayout::tree;
        expectAgreement(700 + unsigned(tile), 2000, 24, lean);
        expectAgreement(800 + unsigned(tile), 100, 300, lean);
    }
    tree = onThreads(tree, 3);
    tree.threading.aheadBlock = 3;
    expectAgreement(14, 800, 24, tree);
    expectAgreement(15, 60, 300, tree);
    expectCoincidentCopiesAgree(tree);
}

SnapCase caseOfShape(const ShapeCase& shape, bool one2one) {
    return referencedCase(shape.target, shape.base, shape.range * shape.range, one2one);
}

// One to one over the tree with base vertices in no order, each base vertex
// works out its first few candidates ahead; lists of one to three entries
// are often all taken within a round (the tree is then asked again), and
// rounds grow and shrink with that. Tie-prone cases, copies, and the
// table's shapes with a range spanning the model, small and (a few) large.
TEST(ForcedLayout, CandidatesWorkedOutAheadAgreeWithTheReference) {
    for (int choices : {1, 2, 3, 8}) {
        for (size_t round : {size_t(5), size_t(40)}) {
            SCOPED_TRACE(std::to_string(choices) + " candidates ahead, rounds of " + std::to_string(round));
            SnapWay tree = onThreads(fastWay(), 3);
            tree.layout = SnapLayout::tree;
            tree.threading.aheadChoices = choices;
            tree.threading.shortestRound = round;
            expectAgreement(20 + unsigned(choices), 600, 24, tree);
            expectAgreement(40 + unsigned(choices), 30, 300, tree);
            expectCoincidentCopiesAgree(tree);
            for (const SnapShape& shape : snapShapes()) {
                if (shape.everyPair) continue;
                ShapeCase shapeCase = makeShapeCase(shape, 150, shape.ranges.size() - 1);
                EXPECT_EQ(compareWithOracle(caseOfShape(shapeCase, true), tree), "") << shapeCase.name;
            }
        }
    }
    // Rounds long enough that the boxes of the targets taken are counted
    // afresh on all threads, and copies in either object.
    SnapWay longRounds = onThreads(fastWay(), 3);
    longRounds.threading.shortestRound = 8192;
    for (const char* name : {"2 clusters", "stacks of 50 in the target", "stacks of 50 in the base"}) {
        const SnapShape& shape = snapShape(name);
        ShapeCase shapeCase = makeShapeCase(shape, 20000, shape.ranges.size() - 1);
        EXPECT_EQ(compareWithOracle(caseOfShape(shapeCase, true), longRounds), "") << shapeCase.name;
    }
}

// Where many candidates tie as the rule sees them, lists end inside their
// first class, and the free target indices are looked at one by one from
// the end the rule prefers, for the lists and when they run out; a budget
// of one or a few looks runs out often (the tree is asked then). The shapes
// whose targets tie, and those with copies or clusters beside them.
TEST(ForcedLayout, TiesLookedForInIndexOrderAgreeWithTheReference) {
    const char* names[] = {"targets equidistant from two clusters", "ties once rounded, in boxes of one kind",
                           "stacks of 50 in the target", "B: one base point", "2 clusters"};
    for (int looks : {1, 4, 64, 8192})
        for (int choices : {1, 3})
            for (size_t round : {size_t(5), size_t(40)}) {
                SCOPED_TRACE(std::to_string(looks) + " looks, " + std::to_string(choices) +
                             " candidates ahead, rounds of " + std::to_string(round));
                SnapWay tree = onThreads(fastWay(), 3);
                tree.layout = SnapLayout::tree;
                tree.threading.aheadChoices = choices;
                tree.threading.shortestRound = round;
                tree.threading.classLooks = looks;
                for (const char* name : names)
                    for (int count : {150, 700}) {
                        const SnapShape& shape = snapShape(name);
                        ShapeCase shapeCase = makeShapeCase(shape, count, shape.ranges.size() - 1);
                        EXPECT_EQ(compareWithOracle(caseOfShape(shapeCase, true), tree), "")
                            << shapeCase.name;
                    }
            }
}

// A tree whose one leaf holds most of the vertices, copies of one position,
// has that leaf sorted and merged on all threads: in index order already,
// and out of it where zeros of either sign alternate (their bits sort
// apart), a few other positions beside the stack; either object holds it.
TEST(ForcedLayout, OneStackHoldingMostOfTheTreeAgreesWithTheReference) {
    SnapWay tree = onThreads(fastWay(), 3);
    tree.layout = SnapLayout::tree;
    for (bool signedZeros : {false, true})
        for (bool stackInBase : {false, true})
            for (bool one2one : {false, true}) {
                SnapCase snapCase;
                MemObject& stacked = stackInBase ? snapCase.base : snapCase.target;
                MemObject& loose = stackInBase ? snapCase.target : snapCase.base;
                for (int i = 0; i < 3000; i++) {
                    const float zero = signedZeros && i % 3 == 1 ? -0.0f : 0.0f;
                    stacked.positions.push_back(i % 97 == 5 ? MQPoint{float(i % 7) * 0.1f, 0.25f, 0}
                                                            : MQPoint{zero, 0.5f, zero});
                    stacked.refCounts.push_back(1);
                    loose.positions.push_back(
                        MQPoint{float(i % 11) * 0.05f, 0.5f + float(i % 13) * 0.01f, 0});
                    loose.refCounts.push_back(1);
                }
                snapCase.rlim = 1.0f;
                snapCase.one2one = one2one;
                EXPECT_EQ(compareWithOracle(snapCase, tree), "")
                    << (signedZeros ? "zeros of either sign" : "one bit pattern")
                    << (stackInBase ? ", stack in the base" : ", stack in the target")
                    << (one2one ? ", one to one" : ", nearest");
            }
}

// Nearest, queries that look at every base vertex (targets near the centre
// of a sphere of them) come at a few positions, each many times over: the
// answer of one is kept for the others at its very bits. Positions one
// float step apart, and zeros of either sign, are answered each for
// itself; every index, one thread and three.
TEST(ForcedLayout, ManyQueriesAtFewPositionsAgreeWithTheReference) {
    SnapCase snapCase;
    std::mt19937 random(21);
    std::normal_distribution<float> normal;
    for (int i = 0; i < 1500; i++) {
        float x = normal(random), y = normal(random), z = normal(random);
        float length = std::sqrt(x * x + y * y + z * z);
        snapCase.base.add(x / length, y / length, z / length);
    }
    // More spots than the answers kept have places, so that they meet there.
    std::vector<MQPoint> spots = {{0, 0, 0}, {-0.0f, 0, -0.0f}};
    for (int k = 0; k < 60; k++) {
        MQPoint p = {1e-7f * normal(random), 1e-7f * normal(random), 1e-7f * normal(random)};
        spots.push_back(p);
        spots.push_back(MQPoint{std::nextafter(p.x, 1.0f), p.y, p.z});
        spots.push_back(MQPoint{p.x, p.y, std::nextafter(p.z, -1.0f)});
    }
    for (int i = 0; i < 2000; i++)
        snapCase.target.positions.push_back(spots[size_t(i * 37 + i / 11) % spots.size()]);
    snapCase.target.refCounts.assign(snapCase.target.positions.size(), 1);
    snapCase.rlim = 1.5f * 1.5f;
    std::vector<int> expected = oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, false);
    for (SnapLayout layout : {SnapLayout::suited, SnapLayout::columns, SnapLayout::tree})
        for (unsigned threads : {1u, 3u}) {
            SnapWay way = threads == 1 ? fastWay() : onThreads(fastWay(), threads);
            way.layout = layout;
            EXPECT_EQ(compareWithMoves(snapCase, expected, way), "")
                << "layout " << int(layout) << ", " << threads << " threads";
        }
}

// Every costly shape of the shape table at every range, both modes: the
// fast way with the index that suits it and with each index forced, the
// lean way over small tiles, and several threads; at 1,500 vertices (columns
// longer than the grid takes, given up half built) the fast way only.
TEST(ForcedLayout, AdversarialShapesAgreeWithTheReference) {
    struct Way {
        const char* name;
        SnapLayout layout;
        SnapWay run;
        unsigned threads;
    };
    const Way ways[] = {
        {"fast", SnapLayout::suited, fastWay(), 1},
        {"columns", SnapLayout::columns, fastWay(), 1},
        {"tree", SnapLayout::tree, fastWay(), 1},
        {"fast, 3 threads", SnapLayout::suited, fastWay(), 3},
        {"lean, tiles of 7", SnapLayout::suited, leanWay(7), 1},
        {"lean, tiles of 64, tree", SnapLayout::tree, leanWay(64), 1},
    };
    for (const SnapShape& shape : snapShapes())
        for (int count : {1, 9, 150, 1500})
            for (size_t range = 0; range < shape.ranges.size() && !shape.everyPair; range++) {
                ShapeCase shapeCase = makeShapeCase(shape, count, range);
                for (bool one2one : {false, true})
                    for (const Way& way : ways) {
                        if (count > 150 && way.layout != SnapLayout::suited) continue;
                        SnapWay run = way.run;
                        run.layout = way.layout;
                        if (way.threads > 1) {
                            run = onThreads(run, way.threads);
                            run.threading.aheadBlock = 3;
                        }
                        EXPECT_EQ(compareWithOracle(caseOfShape(shapeCase, one2one), run), "")
                            << shapeCase.name << (one2one ? ", one to one, " : ", nearest, ") << way.name;
                    }
            }
}

}  // namespace
