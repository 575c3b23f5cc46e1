// The index over one object's vertices that answers, for a query position,
// exactly the vertex that the exhaustive snap search would choose: a grid of
// columns (snapcolumns.h) where columns keep every query short, else a tree
// of boxes (snaptree.h). This is the one place that chooses between them;
// each call goes to the one that was built, with no virtual call, and the
// searches inside run to the end in the one type. Portable: no Windows
// headers, so it is tested and measured natively too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "snapcandidates.h"
#include "snapchoice.h"
#include "snapcolumns.h"
#include "snapengine.h"
#include "snapfilter.h"
#include "snapfreeset.h"
#include "snapmemory.h"
#include "snapposition.h"  // isFinitePosition: what the callers hand it
#include "snapshortlist.h"
#include "snaptree.h"
#include "snaptuning.h"

class SnapParallel;

class SnapGrid {
public:
    // Takes the candidate vertices (finite positions only) and the squared
    // range the queries will use; `removable` prepares for remove(). The
    // columns' build needs room for as many points again: `scratch` when
    // given. The build is shared out on `parallel`; `queries`, when given,
    // are where the queries will lie (their bounds are taken only where the
    // tree is built). `layout` forces one index (tests).
    SnapGrid(SnapPoints candidates, float rlim, bool removable, const SnapParallel& parallel,
             SnapPoints* scratch = nullptr, SnapLayout layout = SnapLayout::suited,
             const SnapPoints* queries = nullptr) {
        // Columns where they serve (their build tells, unless they are
        // forced), else the tree; no vertices at all make empty columns.
        if (layout != SnapLayout::tree || candidates.empty()) {
            SnapPoints ownRoom;
            columns.emplace(std::move(candidates), rlim, removable);
            if (columns->build(scratch ? *scratch : ownRoom, layout != SnapLayout::columns, parallel)) {
                held = &*columns;
                return;
            }
            candidates = columns->release();
            columns.reset();
        }
        tree.emplace(std::move(candidates), rlim, removable, parallel, queries);
        held = &*tree;
    }
    SnapGrid(const SnapGrid&) = delete;
    SnapGrid& operator=(const SnapGrid&) = delete;

    // Whether the vertices are held in the tree of boxes rather than columns.
    bool usesTree() const { return tree.has_value(); }

    bool empty() const { return held->empty(); }
    // The vertices in the grid (taken ones not yet removed included).
    size_t size() const { return held->size(); }

    // The candidate the exhaustive search would end on for position q (finite);
    // slot -1 when none is within range. `best` receives the best squared
    // distance as that search stores it. The slot is valid until the next
    // remove(). With `steps`, the candidates and boxes the search looked at.
    SnapChoice choose(const SnapPosition& q, float& best, const SnapFilter* filter = nullptr,
                      uint64_t* steps = nullptr) const {
        return tree ? tree->choose(q, best, filter, steps) : columns->choose(q, best, filter, steps);
    }
    // The same search, its candidates kept for merging with searches over
    // other grids, and the best distance the search starts from.
    SnapCandidates candidates(const SnapPosition& q, const SnapFilter* filter = nullptr) const {
        return tree ? tree->candidates(q, filter) : columns->candidates(q, filter);
    }
    float startingBest() const { return held->startingBest(); }

    // Over the tree of boxes only (usesTree()): see SnapTree.
    void chooseSeveral(const SnapPosition& q, int most, SnapShortList& list) const {
        tree->chooseSeveral(q, most, list);
    }
    double nearestDistance(const SnapPosition& q) const { return tree->nearestDistance(q); }
    bool listInClass(const SnapPosition& q, int most, const SnapFreeSet& free, const unsigned char* available,
                     int budget, SnapShortList& list) const {
        return tree->listInClass(q, most, free, available, budget, list);
    }
    SnapChoice chooseInClass(const SnapPosition& q, const SnapShortList& list, const SnapFreeSet& free,
                             const unsigned char* available, int budget, float& best) const {
        return tree->chooseInClass(q, list, free, available, budget, best);
    }
    // Nothing to do over columns, which never look in index order.
    void lookInIndexOrder(size_t indices, const SnapParallel& parallel) {
        if (tree) tree->lookInIndexOrder(indices, parallel);
    }

    int freeCopy(int slot, bool highest, const unsigned char* available) const {
        return held->freeCopy(slot, highest, available);
    }
    const SnapPoint& point(int slot) const { return held->point(slot); }
    // Takes a chosen vertex out of every later query.
    void remove(const SnapChoice& chosen) { tree ? tree->remove(chosen) : columns->remove(chosen); }
    // The same, the tree's boxes counted afresh only at refreshBoxes(); over
    // columns at once.
    void removeLater(const SnapChoice& chosen) { tree ? tree->removeLater(chosen) : columns->remove(chosen); }
    void refreshBoxes(const SnapParallel& parallel) {
        if (tree) tree->refreshBoxes(parallel);
    }
    size_t staleRemovals() const { return tree ? tree->staleRemovals() : 0; }
    // Builds the tree afresh over the vertices left once most are taken (see
    // SnapTree::shrink); columns are never rebuilt. True when it was.
    bool shrinkTree(const SnapParallel& parallel) { return tree && tree->shrink(parallel); }
    bool hasCopies() const { return held->hasCopies(); }
    // Takes out every vertex whose `available` flag is 0 on all threads; for
    // a grid without copies. Returns how many it took out.
    size_t removeUnavailable(const unsigned char* available, const SnapParallel& parallel) {
        return tree ? tree->removeUnavailable(available, parallel)
                    : columns->removeUnavailable(available, parallel);
    }
    bool holds(const SnapChoice& chosen) const { return held->holds(chosen); }

    // Hints to the processor that a query at p follows soon: first the
    // columns around it, later their candidates. Changes nothing else; the
    // tree fetches its boxes as it walks them.
    void prefetchColumns(const SnapPoint& p) const {
        if (columns) columns->prefetchColumns(p);
    }
    void prefetchCandidates(const SnapPoint& p) const {
        if (columns) columns->prefetchCandidates(p);
    }
    // The same for a choice about to be checked and removed: first its slot,
    // later (once the slot is at hand) its column's entry.
    void prefetchSlot(const SnapChoice& chosen) const { held->prefetchSlot(chosen); }
    void prefetchColumnOf(const SnapChoice& chosen) const {
        if (columns) columns->prefetchColumnOf(chosen);
    }

    // The positions 0 .. queries.size() - 1, round by round of `round`
    // positions, inside each round by place (a strip of a few rows of
    // columns, or a box of the tree): an order for queries within a round
    // whose order does not matter.
    SnapOrder orderInRounds(const SnapPoints& queries, size_t round, const SnapParallel& parallel) const {
        return tree ? tree->orderInRounds(queries, round, parallel)
                    : columns->orderInRounds(queries, round, parallel);
    }
    // A squared distance within which queries are near each other: the
    // range, or in the tree (whose range may span the model) the squared
    // size of a leaf's box (the median) when that is smaller.
    double nearby() const {
        return tree ? std::min(tree->squaredRange(), tree->leafSpread()) : held->squaredRange();
    }

    // See SnapSlots.
    void limitWork(uint64_t steps, uint64_t countedFrom = snapTuning::workCountedFrom) {
        held->limitWork(steps, countedFrom);
    }
    bool overWorkLimit() const { return held->overWorkLimit(); }
    uint64_t workCounted() const { return held->workCounted(); }

private:
    std::optional<SnapColumns> columns;
    std::optional<SnapTree> tree;
    SnapSlots* held = nullptr;  // the one of the two that was built
};
