// The pieces of a search that the column grid and the tree of boxes share:
// the squared distance as the exhaustive search forms it, the bounds of
// positions, and a search's running state under the tie rule.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <vector>

#include "snapcandidates.h"
#include "snapchoice.h"
#include "snapengine.h"
#include "snapfilter.h"
#include "snapposition.h"
#include "snapscatter.h"
#include "snapslots.h"
#include "snapthreads.h"
#include "snaptuning.h"

inline double squaredDistance(const SnapPoint& p, const SnapPosition& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

inline double coordinate(const SnapPosition& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
inline double coordinate(const SnapPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// By the bits of the position, then the index: copies of one position lie
// together in index order, and +0 and -0 stay apart (a vertex moved onto one
// must get its very bits).
inline bool bitsThenIndexBefore(const SnapPoint& p, const SnapPoint& q) {
    uint32_t mine[3], theirs[3];
    std::memcpy(mine, &p.x, sizeof mine);
    std::memcpy(theirs, &q.x, sizeof theirs);
    for (int k = 0; k < 3; k++)
        if (mine[k] != theirs[k]) return mine[k] < theirs[k];
    return p.index < q.index;
}

// The half width of a search within `bound` around `centre`, widened.
inline double widenedHalfWidth(double bound, double centre, double range, double rangeHalf) {
    return widenedAround(bound == range ? rangeHalf : std::sqrt(bound), centre);
}

// The next float above a finite non-negative one; infinity stays.
inline float nextFloatUp(float value) {
    if (std::isinf(value)) return value;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits++;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// No squared distance above this rounds to `value` (or lower): the point
// half way to the next float, which itself may round either way.
inline double highestRoundingTo(float value) { return (double(value) + double(nextFloatUp(value))) / 2; }

inline bool samePosition(const SnapPoint& p, const SnapPoint& q) {
    return std::memcmp(&p.x, &q.x, 3 * sizeof(float)) == 0;
}

// The lowest and highest coordinate of the points (at least one) on each
// axis, shared out among threads.
void boundsOf(const SnapPoints& points, const SnapParallel& parallel, double low[3], double high[3]);

// Follows the exhaustive search without visiting candidates in index order.
// That search keeps the best as min(initial, rounded distances seen so far),
// so its final best is the smallest rounded distance M, and it ends on the
// last candidate that lowered the best: the lowest index among those rounding
// to M (it lowers the best from above M), or a later one of them whose exact
// distance lies below M. Candidates rounding above M never decide anything.
// Copies at one position share their distance, so of them only the lowest
// and the highest index can matter.
class SnapSearch {
public:
    SnapSearch(const SnapSlots& slots, const SnapFilter* filter) : slots(slots), filter(filter) {}

    void consider(double d, const SnapPoint& p, int slot) {
        if (filter && !filter->passes(p.index)) return;
        float rounded = float(d);
        if (seen.found && rounded > seen.best) return;
        if (!seen.found || rounded < seen.best) {
            seen.found = true;
            seen.best = rounded;
            seen.lowest = SnapChoice();
            seen.lastBelow = SnapChoice();
        }
        if (seen.lowest.slot < 0 || p.index < seen.lowest.index) seen.lowest = SnapChoice{slot, p.index};
        if (d < double(seen.best)) {
            int highest = slots.highestIndex(slot);
            if (seen.lastBelow.slot < 0 || highest > seen.lastBelow.index)
                seen.lastBelow = SnapChoice{slot, highest};
        }
    }

    // Vertices whose squared distances all round to float(d) and lie on the
    // same side of it as d: the lowest and highest index of them stand for
    // all (the others never win). False when the filter passes over either,
    // so that they must be looked at one by one.
    bool considerAlike(double d, const SnapChoice& lowest, const SnapChoice& highest) {
        if (filter && !(filter->passes(lowest.index) && filter->passes(highest.index))) return false;
        float rounded = float(d);
        if (seen.found && rounded > seen.best) return true;
        if (!seen.found || rounded < seen.best) {
            seen.found = true;
            seen.best = rounded;
            seen.lowest = SnapChoice();
            seen.lastBelow = SnapChoice();
        }
        if (seen.lowest.slot < 0 || lowest.index < seen.lowest.index) seen.lowest = lowest;
        if (d < double(seen.best) && (seen.lastBelow.slot < 0 || highest.index > seen.lastBelow.index))
            seen.lastBelow = highest;
        return true;
    }

    // Whether vertices no nearer than d, their indices from `lowestIndex` to
    // `highestIndex`, cannot change the outcome: they round above the best
    // distance; or they round to it, none lies below it or none has an index
    // above the highest there, and the lowest at it is below all of them or
    // no longer matters (one lying below it wins over every lowest).
    bool passesOver(double d, int lowestIndex, int highestIndex) const {
        if (!seen.found) return false;
        float rounded = float(d);
        if (rounded != seen.best) return rounded > seen.best;
        bool noneWinsBelow = d >= double(seen.best) || highestIndex <= seen.lastBelow.index;
        return noneWinsBelow && (seen.lastBelow.slot >= 0 || lowestIndex > seen.lowest.index);
    }

    // Candidates farther than this can no longer change the outcome.
    double bound(double rlim) const {
        if (!seen.found) return rlim;
        double next = highestRoundingTo(seen.best);
        return next < rlim ? next : rlim;
    }

    SnapCandidates seen;
    uint64_t steps = 0;  // candidates and boxes looked at

private:
    const SnapSlots& slots;
    const SnapFilter* filter;
};

// An order for queries whose order does not matter, round by round of
// `round` positions, inside each round by place: the column grid's strips
// of rows or the tree's boxes. Counted by chunk of positions and key (round
// and place), then placed.
class SnapRounds {
public:
    SnapRounds(size_t queries, size_t round, const SnapParallel& parallel)
        : n(queries),
          round(std::max<size_t>(round, 1)),
          rounds((n + this->round - 1) / this->round),
          chunks(parallel.partsFor(n)) {}

    // Few enough places that counting the keys costs no more than the positions.
    size_t placesWanted() const {
        return n == 0 ? 1 : std::max<size_t>(1, n / (rounds * chunks * snapTuning::positionsPerKey));
    }

    // placeOf(j), below `places`, is asked in the counting pass, keptPlaceOf(j)
    // (the same, perhaps kept from the first) in the placing pass.
    template <class PlaceOf, class KeptPlaceOf>
    SnapOrder order(size_t places, const SnapParallel& parallel, PlaceOf placeOf,
                    KeptPlaceOf keptPlaceOf) const {
        SnapOrder order(n);
        if (n == 0) return order;
        scatterByKey(
            n, rounds * places, chunks, parallel, [&](size_t j) { return (j / round) * places + placeOf(j); },
            [&](size_t j) { return (j / round) * places + keptPlaceOf(j); },
            [&](size_t j, uint32_t slot) { order[slot] = uint32_t(j); });
        return order;
    }

private:
    size_t n, round, rounds, chunks;
};
