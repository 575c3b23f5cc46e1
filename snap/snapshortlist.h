// A search's first few candidates in the rule's order, one to one.
#pragma once

#include "snaptuning.h"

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
