// A run's progress and its stop: the progress callback is called on the
// calling thread only, with a share that never goes back, from 0 to 1; a
// stop requested at any of its calls ends the run with nothing moved, in
// both modes, over every index, both ways, on one thread and several; and a
// run that is long by nature reports all along, not only at its ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "snapcompare.h"
#include "snaporacle.h"
#include "snapshapes.h"

namespace {

// What the callback saw, and how the run ended.
struct Watched {
    SnapStatus status = SnapStatus::done;
    size_t moved = 0, visited = 0;
    std::vector<double> shares;
    long offTheCallingThread = 0;
};

// Runs the case with the progress watched, a stop requested at the
// `stopAt`-th call (0: none).
Watched runWatched(const SnapCase& snapCase, SnapWay way, long stopAt) {
    Watched watched;
    std::atomic<bool> stop{false};
    const std::thread::id caller = std::this_thread::get_id();
    way.stop = &stop;
    way.progress = [&](double share) {
        watched.shares.push_back(share);
        if (std::this_thread::get_id() != caller) watched.offTheCallingThread++;
        if (long(watched.shares.size()) == stopAt) stop = true;
    };
    SnapResult result = runWay(sourceOf(snapCase.target), sourceOf(snapCase.base), snapCase.rlim,
                               snapCase.one2one, way, [&](const SnapMove&) { watched.visited++; });
    watched.status = result.status;
    watched.moved = result.moved;
    return watched;
}

// Empty when the shares were told as they must be: on the calling thread,
// within 0 to 1, never going back; from 0, and to 1 when the run ended.
std::string faultsOfShares(const Watched& watched, bool ended) {
    std::string faults;
    if (watched.offTheCallingThread > 0)
        faults += std::to_string(watched.offTheCallingThread) + " calls off the calling thread; ";
    if (watched.shares.empty()) return faults + "no call at all";
    if (watched.shares.front() != 0) faults += "first share " + std::to_string(watched.shares.front()) + "; ";
    if (ended && watched.shares.back() != 1)
        faults += "last share " + std::to_string(watched.shares.back()) + "; ";
    for (size_t k = 0; k < watched.shares.size(); k++) {
        double share = watched.shares[k];
        if (!(share >= 0 && share <= 1)) faults += "share " + std::to_string(share) + " outside 0 to 1; ";
        if (k > 0 && share < watched.shares[k - 1])
            faults +=
                "share " + std::to_string(share) + " after " + std::to_string(watched.shares[k - 1]) + "; ";
    }
    return faults;
}

// A wider lattice with copies and ties, both objects over one region, some
// vertices unreferenced: every walk of both modes meets them.
SnapCase latticeCase(int count, float squaredRange, bool one2one, unsigned seed) {
    return latticeSnapCase(LatticeWithCopies{31, 4, 2, 0, 2}, count, squaredRange, one2one, seed);
}

// Vertices in rows, as meshes hold them (the one-to-one walk in blocks),
// the targets a quarter step off.
SnapCase rowsCase(int side, bool one2one) {
    SnapCase snapCase;
    for (int row = 0; row < side; row++)
        for (int column = 0; column < side; column++) {
            snapCase.base.add(float(column), float(row), 0);
            snapCase.target.add(float(column) + 0.25f, float(row), 0.25f);
        }
    snapCase.rlim = 0.5f;
    snapCase.one2one = one2one;
    return snapCase;
}

using Way = NamedSnapWay;

// Each index and both ways, on one thread and on three with short rounds,
// and the scan over every pair taking over at the first query, reporting at
// every look at the clock so that a short run reports often.
std::vector<Way> watchedWays() {
    std::vector<Way> ways;
    for (unsigned threads : {1u, 3u})
        for (const NamedSnapLayout& layout : snapLayouts) {
            std::string on = std::string(layout.name) + ", " + std::to_string(threads) + " threads";
            SnapWay fast = threads == 1 ? fastWay() : onThreads(fastWay(), threads);
            fast.layout = layout.layout;
            ways.push_back({"fast, " + on, fast});
            if (layout.layout == SnapLayout::columns) continue;
            SnapWay lean = threads == 1 ? leanWay(500) : onThreads(leanWay(500), threads);
            lean.layout = layout.layout;
            ways.push_back({"lean, " + on, lean});
        }
    for (unsigned threads : {1u, 3u})
        ways.push_back({"fast, by the scan from the first query, " + std::to_string(threads) + " threads",
                        byTheScan(threads == 1 ? fastWay() : onThreads(fastWay(), threads))});
    for (Way& way : ways) way.run.reportEvery = std::chrono::microseconds(0);
    return ways;
}

TEST(SnapProgress, AStopAtAnyCallMovesNothing) {
    const std::vector<Way> ways = watchedWays();
    for (bool one2one : {false, true}) {
        const SnapCase cases[] = {latticeCase(3000, 1.0f, one2one, 3), latticeCase(2500, 30.0f, one2one, 4),
                                  rowsCase(60, one2one)};
        for (const SnapCase& snapCase : cases) {
            std::vector<int> expected = oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, one2one);
            for (const Way& way : ways) {
                std::string what = std::string(one2one ? "one to one, " : "nearest, ") + way.name + ", " +
                                   std::to_string(snapCase.target.positions.size()) + " vertices, rlim " +
                                   std::to_string(snapCase.rlim);
                // Unstopped, the run is exact and tells its shares as it must.
                EXPECT_EQ(compareWithMoves(snapCase, expected, way.run), "") << what;
                Watched whole = runWatched(snapCase, way.run, 0);
                ASSERT_EQ(faultsOfShares(whole, true), "") << what;
                const long calls = long(whole.shares.size());
                EXPECT_GT(calls, 2) << what << ": reported only at the ends";
                // A run reports as often as the clock says: one that ends
                // before the call the stop waits for must have ended whole.
                for (long k = 1; k <= calls; k += std::max(1L, calls / 16)) {
                    for (long stopAt : {k, calls - k + 1}) {
                        Watched stopped = runWatched(snapCase, way.run, stopAt);
                        std::string when = what + ", stop at call " + std::to_string(stopAt) + " of " +
                                           std::to_string(stopped.shares.size()) + " (" +
                                           std::to_string(calls) + " unstopped)";
                        bool requested = long(stopped.shares.size()) >= stopAt;
                        EXPECT_EQ(stopped.status, requested ? SnapStatus::stopped : SnapStatus::done) << when;
                        EXPECT_EQ(stopped.visited, requested ? 0 : whole.visited) << when;
                        EXPECT_EQ(stopped.moved, requested ? 0 : whole.moved) << when;
                        EXPECT_EQ(faultsOfShares(stopped, !requested), "") << when;
                    }
                }
            }
        }
    }
}

// Base vertices on a sphere, targets within 1e-7 of its centre (no two at
// one position), a range above its radius: every base vertex rounds to a
// few distances from every target, so each query looks at many. Such a run
// reports all along, with the usual period, on one thread and on all.
TEST(SnapProgress, ALongRunReportsAllAlong) {
    ShapePair sphere = makeShape(snapShape("sphere about the targets"), 50000);
    SnapCase snapCase = referencedCase(sphere.target, sphere.base, 1.5f * 1.5f, false);
    for (unsigned threads : {1u, 0u}) {
        SnapWay way = usualWay();
        way.threads = threads;
        Watched watched = runWatched(snapCase, way, 0);
        std::string what = threads ? "one thread" : "all threads";
        EXPECT_EQ(faultsOfShares(watched, true), "") << what;
        EXPECT_GT(watched.shares.size(), 3u) << what << ": reported only at the ends";
        size_t inBetween = 0;
        for (double share : watched.shares) inBetween += share > 0 && share < 1;
        EXPECT_GT(inBetween, 1u) << what << ": no share between the ends";
        EXPECT_EQ(watched.status, SnapStatus::done) << what;
        EXPECT_EQ(watched.moved, snapCase.target.positions.size()) << what;
    }
}

}  // namespace
