// What tests set beside a run's settings: the ways and the index forced,
// the threads' tuning, faults planted, the reports' pace and the index's
// give-up point made small. Production callers use snapRun alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "snapengine.h"
#include "snaptuning.h"

// How the work is shared among threads, from how many items on.
struct SnapThreading {
    // Threads a run uses at most, 0 for as many as the processor has; either
    // way never more than snapTuning::mostThreads. A run takes it from
    // SnapSettings::threads.
    unsigned threads = 0;
    size_t minimumItems = snapTuning::leastItemsShared;  // fewer items are worked on the calling thread
    size_t shortestRound = snapTuning::shortestRound;    // one-to-one choices worked out ahead, at least
    size_t aheadBlock = snapTuning::aheadBlock;          // base vertices a worker walks in turn ahead
    // Candidates worked out ahead per base vertex: from 1 to snapTuning::aheadChoices
    // (the room of a list), a value outside taken as the nearer end.
    int aheadChoices = snapTuning::aheadChoices;
    int classLooks = snapTuning::classLooks;  // free indices looked at for a tie, at most; below 1 taken as 1
    // Called before worker k (1 upward) starts, on the thread that starts it;
    // a test returns false to make the start fail as a thread that cannot be
    // made would. It must not throw. The run goes on with fewer workers.
    std::function<bool(unsigned worker)> beforeStart;
};

enum class SnapWays { fastThenLean, fastOnly, leanOnly };
// The index a grid builds over its vertices: the one that suits them
// (columns where they keep queries short, else a tree of boxes), or one
// forced, so that tests drive both on any input.
enum class SnapLayout { suited, columns, tree };

struct SnapTestHooks {
    SnapThreading threading;  // a run sets its `threads` from SnapSettings::threads
    SnapWays ways = SnapWays::fastThenLean;
    SnapLayout layout = SnapLayout::suited;
    size_t leanTileVertices = snapTuning::leanTileVertices;
    // Called before each large array of a run is allocated (throw
    // std::bad_alloc to make that allocation fail), and inside the fast way
    // once its grid is built (a planted fault, which must not be absorbed).
    std::function<void()> beforeAllocation;
    std::function<void()> inFastWay;
    // Reports come no closer than this; 0 reports at every look at the
    // clock, so that a short run reports many times.
    std::chrono::microseconds reportEvery = snapTuning::reportEvery;
    // The index's work allowed beyond what the scan would have spent on the
    // queries it settled, in steps per pair of the scan over the whole run,
    // before the run hands the rest to the scan; and the steps from which a
    // query's own work is counted. Tests make both small to take that way
    // at any point of a run.
    double indexStepsPerScanPair = snapTuning::stepsPerScanPair;
    uint64_t indexStepsCountedFrom = snapTuning::workCountedFrom;
};

// snapRun with the hooks set.
SnapResult snapRunForTests(const SnapSource& target, const SnapSource& base, const SnapSettings& settings,
                           const SnapSink& sink, const SnapTestHooks& hooks);
