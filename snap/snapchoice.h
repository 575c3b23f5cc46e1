// What a search of the snap finds and passes over: the choice of a vertex,
// the candidates seen (which merge across grids), the vertices taken ahead
// and the filter of those no longer available.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapengine.h"

// What choose() found: a slot for point() and remove(), and the vertex index
// the exhaustive search would end on (one of the copies at that position).
struct SnapChoice {
    int slot = -1;
    int index = -1;
    int part = 0;  // which of several grids over one object's vertices holds the slot
};

// A choice worked out ahead of its turn, with the best distance it found.
struct SnapAhead {
    SnapChoice chosen;
    float best = 0;
};

// A search's first few candidates in the order the rule prefers them, for
// taking out one by one: of the candidates left, the exhaustive search ends
// on the one with the smallest rounded distance; among those rounding to it,
// on the highest index of those lying exactly below it, or when none lies
// below, on the lowest index. That is one order over all candidates,
// whatever is taken, so while candidates are only taken, the first one
// still free of such a list is the choice. `complete` says the list holds
// every candidate within range (when all are taken, there is none);
// `crowded` that it ends inside its first entry's class (the candidates
// rounding to one distance on one side of it) with more of it left out.
// An entry may stand for all the copies of its slot (`copies`), ranked by
// the one the rule takes first: a round of base vertices near one stack of
// copies then finds its choices there however many take from it. Its
// later copies may pass other entries of the class, but never the entries
// after the list's last: what the list leaves out ranks after that one.
struct SnapShortList {
    static constexpr int most = snapTuning::aheadChoices;
    struct Entry {
        int slot, index;
        float best;   // the rounded distance
        bool below;   // the distance lies below it
        bool copies;  // the slot's other copies are in the list too
    };
    Entry entries[most];
    int count = 0;
    bool complete = true;
    bool crowded = false;
};

// Whether candidate a comes before b in the rule's order (SnapShortList).
inline bool rankedBefore(const SnapShortList::Entry& a, const SnapShortList::Entry& b) {
    if (a.best != b.best) return a.best < b.best;
    if (a.below != b.below) return a.below;
    return a.below ? a.index > b.index : a.index < b.index;
}

// What a search has seen of the candidates within range, enough to tell the
// vertex the exhaustive search would end on: the smallest rounded distance,
// the highest index lying exactly below it, and the lowest index rounding to
// it (which matters only when none lies below: a search may then stop
// looking for it). Searches over disjoint sets of candidates merge into the
// search over their union, so one object's vertices may be held by several
// grids.
struct SnapCandidates {
    bool found = false;
    float best = 0;
    SnapChoice lowest, lastBelow;  // slot -1 when none

    void setPart(int part) { lowest.part = lastBelow.part = part; }
    void merge(const SnapCandidates& other);
    // The outcome; `bestOut` receives the best distance when there is one.
    SnapChoice winner(float initialBest, float& bestOut) const;
};

inline void SnapCandidates::merge(const SnapCandidates& other) {
    if (!other.found || (found && best < other.best)) return;
    if (!found || other.best < best) {
        *this = other;
        return;
    }
    if (other.lowest.slot >= 0 && (lowest.slot < 0 || other.lowest.index < lowest.index))
        lowest = other.lowest;
    if (other.lastBelow.slot >= 0 && (lastBelow.slot < 0 || other.lastBelow.index > lastBelow.index))
        lastBelow = other.lastBelow;
}

// The last one below the best comes after the lowest rounding to it (it
// rounds to it too), so it wins when there is one; a search may then not
// have looked for the lowest.
inline SnapChoice SnapCandidates::winner(float initialBest, float& bestOut) const {
    SnapChoice chosen;
    if (!found) return chosen;
    if (lastBelow.slot >= 0)
        chosen = lastBelow;
    else if (best < initialBest)  // otherwise the lowest one never lowered it
        chosen = lowest;
    if (chosen.slot >= 0) bestOut = best;
    return chosen;
}

// The columns that can hold a candidate whose squared distance from q is at

// A half width `half` around `centre` made wide enough that no candidate
// within it falls outside for the rounding of a squared distance and of the
// subtraction from the centre: the margin is far more than either.
inline double widenedAround(double half, double centre) {
    const double margin = 0x1p-40;
    return half + half * margin + std::fabs(centre) * margin;
}

// Whether every coordinate is finite: others are never within range.
bool isFinitePosition(const SnapPosition& p);

// A few vertex indices, marked taken by one worker looking ahead.
class SnapTakenSet {
public:
    explicit SnapTakenSet(size_t most) {
        size_t size = 16;
        while (size < 2 * most) size *= 2;
        slots.assign(size, -1);
    }
    void clear() { std::fill(slots.begin(), slots.end(), -1); }
    void insert(int index) {
        size_t at = place(index);
        while (slots[at] >= 0 && slots[at] != index) at = (at + 1) & (slots.size() - 1);
        slots[at] = index;
    }
    bool contains(int index) const {
        for (size_t at = place(index); slots[at] >= 0; at = (at + 1) & (slots.size() - 1))
            if (slots[at] == index) return true;
        return false;
    }

private:
    size_t place(int index) const { return (uint32_t(index) * 2654435761u) & (slots.size() - 1); }
    std::vector<int> slots;
};

// Vertices a query passes over although they are still in the grid: those
// no longer available (their flag 0), and those in `alsoTaken`.
struct SnapFilter {
    const unsigned char* available;
    const SnapTakenSet* alsoTaken = nullptr;
    bool passes(int index) const { return available[index] && !(alsoTaken && alsoTaken->contains(index)); }
};
