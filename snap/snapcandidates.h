// What a search has seen of the candidates, merged across grids.
#pragma once

#include "snapchoice.h"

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
