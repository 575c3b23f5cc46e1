// The fast way drops its index and finishes by the scan over every pair
// once the index's work passes what the scan would cost, the scan taking
// the queries the index left (nearest: the targets not asked; one to one:
// the base vertices not yet walked, the targets as the walk left them).
// The lean way the same, nearest: the targets its tiles did not ask go to
// the scan, the base read again in pieces. Made to happen at the first
// query, part way through and late (a small limit, every query's work
// counted), over every index, on one thread and several, in both modes:
// the result is the reference's, ties, copies and rounding included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "snapshapes.h"
#include "snapcompare.h"
#include "snaporacle.h"

namespace {

SnapCase caseOfShape(const ShapeCase& shape, bool one2one) {
    return referencedCase(shape.target, shape.base, shape.range * shape.range, one2one);
}

// A small lattice, crowded: ties, copies and unreadable vertices.
SnapCase latticeCase(int count, float squaredRange, bool one2one, unsigned seed) {
    return latticeSnapCase(LatticeWithCopies{13, 3, 3, 1, 1}, count, squaredRange, one2one, seed);
}

using Way = NamedSnapWay;

// The limits, in steps per pair of the scan: none at all (the first query
// passes it), a little, and up to more than the index usually takes. The
// fast way over every index, and the lean way over tiles of 64 vertices
// (the scan then goes piece by piece) and of a million (one piece).
std::vector<Way> fallingWays() {
    std::vector<Way> ways;
    for (double limit : {0.0, 0.002, 0.01, 0.05, 0.2})
        for (unsigned threads : {1u, 3u}) {
            auto add = [&](std::string name, SnapWay way) {
                if (threads > 1) way = onThreads(way, threads);
                way.indexStepsPerScanPair = limit;
                way.indexStepsCountedFrom = 1;
                ways.push_back({name + ", " + std::to_string(threads) + " threads, limit " +
                                    std::to_string(limit) + " steps a pair",
                                way});
            };
            for (const NamedSnapLayout& layout : snapLayouts) {
                SnapWay way = fastWay();
                way.layout = layout.layout;
                add(layout.name, way);
            }
            for (size_t tile : {size_t(64), size_t(1) << 20})
                add("lean, tiles of " + std::to_string(tile), leanWay(tile));
        }
    return ways;
}

void expectEveryWayAgrees(const SnapCase& snapCase, const std::string& what) {
    std::vector<int> expected = oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, snapCase.one2one);
    for (const Way& way : fallingWays())
        EXPECT_EQ(compareWithMoves(snapCase, expected, way.run), "")
            << what << (snapCase.one2one ? ", one to one, " : ", nearest, ") << way.name;
}

TEST(FallToTheScan, EveryPairShapesAgreeWithTheReference) {
    for (const SnapShape& shape : snapShapes())
        for (size_t range = 0; range < shape.ranges.size() && shape.everyPair; range++)
            for (bool one2one : {false, true}) {
                ShapeCase shapeCase = makeShapeCase(shape, 300, range);
                expectEveryWayAgrees(caseOfShape(shapeCase, one2one), shapeCase.name);
            }
}

TEST(FallToTheScan, TiesCopiesAndUnreadableVerticesAgreeWithTheReference) {
    unsigned seed = 1;
    for (float squaredRange : {0.25f, 1.0f, 2.0f, 50.0f})
        for (int count : {60, 700})
            for (bool one2one : {false, true})
                expectEveryWayAgrees(
                    latticeCase(count, squaredRange, one2one, seed++),
                    "lattice of " + std::to_string(count) + ", rlim " + std::to_string(squaredRange));
}

// Stopped while the scan runs, the run moves nothing.
TEST(FallToTheScan, AStopDuringTheScanMovesNothing) {
    ShapeCase shapeCase = makeShapeCase(snapShape("sphere about the targets"), 3000, 1);
    for (bool one2one : {false, true})
        for (unsigned threads : {1u, 3u}) {
            SnapCase snapCase = caseOfShape(shapeCase, one2one);
            SnapWay way = threads == 1 ? fastWay() : onThreads(fastWay(), threads);
            way.indexStepsPerScanPair = 0;
            way.indexStepsCountedFrom = 1;
            way.reportEvery = std::chrono::microseconds(0);
            std::atomic<bool> stop{false};
            int calls = 0;
            way.stop = &stop;
            way.progress = [&](double share) {
                // The scan's share of the run starts past the reading.
                if (share > 0.5 && ++calls == 2) stop = true;
            };
            size_t visited = 0;
            SnapResult result = runWay(sourceOf(snapCase.target), sourceOf(snapCase.base), snapCase.rlim,
                                       one2one, way, [&](const SnapMove&) { visited++; });
            std::string what =
                std::string(one2one ? "one to one, " : "nearest, ") + std::to_string(threads) + " threads";
            EXPECT_EQ(result.status, SnapStatus::stopped) << what << " (" << calls << " calls in the scan)";
            EXPECT_EQ(result.moved + visited, 0u) << what;
        }
}

}  // namespace
