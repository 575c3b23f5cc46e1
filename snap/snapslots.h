// What the column grid and the tree of boxes share: the slots that hold one
// object's candidate vertices, one slot per position (copies of a position
// share it, their indices ascending in `members`), the range the queries
// use, and the count of the work the queries do.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "snapchoice.h"
#include "snapmemory.h"
#include "snaptuning.h"

class SnapParallel;

class SnapSlots {
public:
    // The candidate vertices (finite positions only), the squared range the
    // queries will use, and whether remove() will be asked.
    SnapSlots(SnapPoints candidates, float squaredRange, bool removable)
        : points(std::move(candidates)),
          removable(removable),
          liveCount(points.size()),
          rlim(squaredRange),
          rangeHalf(std::sqrt(double(squaredRange))),
          initialBest(2 * squaredRange) {}
    SnapSlots(const SnapSlots&) = delete;
    SnapSlots& operator=(const SnapSlots&) = delete;

    bool empty() const { return liveCount == 0; }
    // The vertices held (taken ones not yet removed included).
    size_t size() const { return liveCount; }
    // The best distance a search starts from, as the exhaustive search does.
    float startingBest() const { return initialBest; }
    double squaredRange() const { return rlim; }
    const SnapPoint& point(int slot) const { return points[size_t(slot)]; }
    // Whether some position has several vertices; without, filters and
    // removeUnavailable() may be used.
    bool hasCopies() const { return !runs.empty(); }
    // Of a slot's vertices still free, the highest index when `highest`,
    // else the lowest; -1 when none is.
    int freeCopy(int slot, bool highest, const unsigned char* available) const;
    // Whether the chosen slot still holds that live vertex (removals may have
    // moved the slots since it was chosen).
    bool holds(const SnapChoice& chosen) const;
    // The highest index the slot holds (of its copies, the last).
    int highestIndex(int slot) const {
        return runs.empty() ? points[size_t(slot)].index : members[runs[size_t(slot)].high - 1];
    }
    // Hints to the processor that the chosen slot is checked and removed soon.
    void prefetchSlot(const SnapChoice& chosen) const {
        if (chosen.slot < 0) return;
        __builtin_prefetch(&points[size_t(chosen.slot)]);
        if (!runs.empty()) __builtin_prefetch(&runs[size_t(chosen.slot)]);
    }

    // The work its queries may do (candidates and boxes looked at, from any
    // thread) before the run gives the index up for the scan over every
    // pair; a query's own work is counted once it is more than a few
    // hundred steps, so that typical ones touch no shared counter.
    void limitWork(uint64_t steps, uint64_t countedFrom = snapTuning::workCountedFrom) {
        workLimit = steps;
        workCountedFrom = countedFrom;
    }
    bool overWorkLimit() const { return workDone.load(std::memory_order_relaxed) > workLimit; }
    uint64_t workCounted() const { return workDone.load(std::memory_order_relaxed); }

protected:
    void countWork(uint64_t steps) const {
        if (steps >= workCountedFrom) workDone.fetch_add(steps, std::memory_order_relaxed);
    }
    // The slot gives up the chosen vertex (`taken`: of copies, the one at the
    // end it was chosen from); true when none is left in it.
    bool takeFromSlot(const SnapChoice& chosen, int& taken);
    // Room for each slot's run and member, cleared on all threads.
    void makeRoomForCopies(size_t slots, const SnapParallel& parallel);

    // Vertices at one position are one slot: its copies' indices, ascending,
    // are members[run.low .. run.high), so the lowest and the highest live
    // copy are at hand however many there are. Without copies both are empty.
    struct Run {
        uint32_t low, high;
    };
    // Sized without being filled, so that they can be filled on all threads.
    using Runs = std::vector<Run, UninitialisedAllocator<Run>>;
    using Members = std::vector<int, UninitialisedAllocator<int>>;

    SnapPoints points;
    Runs runs;
    Members members;
    bool removable;
    size_t liveCount;
    double rlim;
    double rangeHalf;  // the square root of rlim, the half width of a search at full range
    float initialBest;

private:
    mutable std::atomic<uint64_t> workDone{0};
    uint64_t workLimit = UINT64_MAX, workCountedFrom = snapTuning::workCountedFrom;
};
