// What the column grid and the tree of boxes share: the bounds of positions
// and the slots' copies.
#include "snapslots.h"

#include "snapsearch.h"
#include "snapthreads.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// The lowest and highest coordinate of the points (at least one) on each
// axis, shared out among threads.
void boundsOf(const SnapPoints& points, const SnapParallel& parallel, double low[3], double high[3]) {
    for (int axis = 0; axis < 3; axis++) low[axis] = high[axis] = coordinate(points[0], axis);
    std::mutex merging;
    // Its first lock may allocate: taken here, where a failure may throw.
    { std::lock_guard<std::mutex> first(merging); }
    parallel.forEachPart(points.size(), [&](size_t begin, size_t end) {
        double partLow[3], partHigh[3];
        for (int axis = 0; axis < 3; axis++) partLow[axis] = partHigh[axis] = coordinate(points[begin], axis);
        for (size_t i = begin; i < end; i++) {
            for (int axis = 0; axis < 3; axis++) {
                double v = coordinate(points[i], axis);
                if (v < partLow[axis]) partLow[axis] = v;
                if (v > partHigh[axis]) partHigh[axis] = v;
            }
        }
        std::lock_guard<std::mutex> guard(merging);
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = std::min(low[axis], partLow[axis]);
            high[axis] = std::max(high[axis], partHigh[axis]);
        }
    });
}

// Room for each slot's run and member, cleared on all threads: its pages
// are first touched there too.
void SnapSlots::makeRoomForCopies(size_t slots, const SnapParallel& parallel) {
    runs.resize(slots);
    members.resize(slots);
    parallel.forEachPart(slots, [&](size_t first, size_t last) {
        std::fill(runs.begin() + ptrdiff_t(first), runs.begin() + ptrdiff_t(last), Run{0, 0});
        std::fill(members.begin() + ptrdiff_t(first), members.begin() + ptrdiff_t(last), 0);
    });
}

bool SnapSlots::takeFromSlot(const SnapChoice& chosen, int& taken) {
    SnapPoint& p = points[size_t(chosen.slot)];
    taken = p.index;
    if (!runs.empty()) {
        Run& run = runs[size_t(chosen.slot)];
        if (chosen.index == members[run.low]) {
            run.low++;
        } else {
            taken = members[run.high - 1];
            run.high--;
        }
        if (run.low < run.high) {
            p.index = members[run.low];
            return false;
        }
    }
    p.index = -1;
    liveCount--;
    return true;
}

// Taken copies not yet removed are passed over: every vertex taken by the
// walk over lists leaves the slot at once where there are copies.
int SnapSlots::freeCopy(int slot, bool highest, const unsigned char* available) const {
    const SnapPoint& p = points[size_t(slot)];
    if (p.index < 0) return -1;
    if (runs.empty()) return available[p.index] ? p.index : -1;
    const Run& run = runs[size_t(slot)];
    if (highest) {
        for (uint32_t m = run.high; m-- > run.low;)
            if (available[members[m]]) return members[m];
    } else {
        for (uint32_t m = run.low; m < run.high; m++)
            if (available[members[m]]) return members[m];
    }
    return -1;
}

bool SnapSlots::holds(const SnapChoice& chosen) const {
    if (chosen.slot < 0 || size_t(chosen.slot) >= points.size()) return false;
    const SnapPoint& p = points[size_t(chosen.slot)];
    if (p.index < 0) return false;
    if (runs.empty()) return p.index == chosen.index;
    const Run& run = runs[size_t(chosen.slot)];
    return run.low < run.high && (members[run.low] == chosen.index || members[run.high - 1] == chosen.index);
}
