// A grid of columns over one object's vertices that answers, for a query
// position, exactly the vertex that the exhaustive snap search would choose.
// The columns run along the axis of the smallest extent; inside a column the
// vertices are sorted along it, and copies of one position share a slot, so
// that many coincident vertices cost no more than one. Where columns cannot
// keep a query short (a range far wider than the spacing, or vertices
// crowded into few columns: clusters, a stray vertex stretching the bounds),
// the same slots are held in a tree of boxes instead, whose cost follows the
// vertices wherever they lie. Portable: no Windows headers, so it is tested
// and measured natively too.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapchoice.h"
#include "snaptesthooks.h"
#include "snapfreeset.h"
#include "snapmemory.h"
#include "snaptuning.h"

class SnapParallel;

// Where the queries of a grid lie, as a box; everywhere unless told. The
// tree splits a box along the side over which the squared distance from
// there spreads the most: the widest side where the box meets the queries,
// and where it lies off to one side of them, mostly the side facing them.
// Vertices far off then lie in slabs facing the queries, and a query opens
// only the nearest slab, however many of its vertices round to one distance.
struct SnapQueryBox {
    double low[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double high[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    bool known = false;
};

class SnapGrid {
public:
    // Takes the candidate vertices (finite positions only) and the squared
    // range the queries will use; `removable` prepares for remove(). The
    // build needs room for as many points again: `scratch` when given.
    // The build is shared out on `parallel`; `queries`, when given, are
    // where the queries will lie (their bounds are taken only where the
    // tree is built).
    SnapGrid(SnapPoints candidates, float rlim, bool removable, const SnapParallel& parallel,
             SnapPoints* scratch = nullptr, SnapLayout layout = SnapLayout::suited,
             const SnapPoints* queries = nullptr);

    bool empty() const { return liveCount == 0; }
    // The vertices in the grid (taken ones not yet removed included).
    size_t size() const { return liveCount; }

    // The candidate the exhaustive search would end on for position q (finite);
    // slot -1 when none is within range. `best` receives the best squared
    // distance as that search stores it. The slot is valid until the next
    // remove().
    // With `steps`, the candidates and boxes the search looked at.
    SnapChoice choose(const SnapPosition& q, float& best, const SnapFilter* filter = nullptr,
                      uint64_t* steps = nullptr) const;
    // The same search, its candidates kept for merging with searches over
    // other grids, and the best distance the search starts from.
    SnapCandidates candidates(const SnapPosition& q, const SnapFilter* filter = nullptr) const;
    float startingBest() const { return initialBest; }
    // The first `most` (at most SnapShortList::most) candidates for q in the
    // rule's order, over the tree of boxes only (usesTree()).
    void chooseSeveral(const SnapPosition& q, int most, SnapShortList& list) const;
    // Makes ready for listInClass() and chooseInClass() over the tree, the
    // vertex indices below `indices` (their object's vertex count): room
    // for each index's position, kept through shrinkTree().
    void lookInIndexOrder(size_t indices, const SnapParallel& parallel) {
        if (usesTree() && removable) mapIndices(indices, parallel);
    }
    // The smallest squared distance from q of a candidate within range;
    // infinity when there is none. Over the tree of boxes only.
    double nearestDistance(const SnapPosition& q) const;
    // The same list as chooseSeveral, found by looking at up to `budget`
    // free indices (`free`, `available`) in index order, for a position
    // whose first class holds many candidates. False, the list untouched,
    // when the budget does not find its first entry.
    bool listInClass(const SnapPosition& q, int most, const SnapFreeSet& free, const unsigned char* available,
                     int budget, SnapShortList& list) const;
    // For a base vertex whose list was crowded, its entries all taken since,
    // and nothing else but taken: its choice among the candidates still
    // free, found by looking at up to `budget` free indices in index order.
    // Slot -1 when not found so; `best` receives the best distance when it is.
    SnapChoice chooseInClass(const SnapPosition& q, const SnapShortList& list, const SnapFreeSet& free,
                             const unsigned char* available, int budget, float& best) const;
    // Of a slot's vertices still free, the highest index when `highest`,
    // else the lowest; -1 when none is.
    int freeCopy(int slot, bool highest, const unsigned char* available) const;
    const SnapPoint& point(int slot) const { return points[size_t(slot)]; }
    // Takes a chosen vertex out of every later query.
    void remove(const SnapChoice& chosen);
    // The same, the tree's boxes counted afresh only at refreshBoxes(), many
    // together on all threads: meanwhile a query must pass over the taken
    // vertices with a filter (their boxes still count them).
    void removeLater(const SnapChoice& chosen);
    void refreshBoxes(const SnapParallel& parallel);
    size_t staleRemovals() const { return staleCount; }
    // Once most vertices of the tree are taken its boxes no longer fit what
    // is left: the tree is built afresh over the vertices left. Slots chosen
    // before no longer hold. True when it was.
    bool shrinkTree(const SnapParallel& parallel);
    // Whether some position has several vertices; without, filters and
    // removeUnavailable() may be used.
    bool hasCopies() const { return !runs.empty(); }
    // Takes out every vertex whose `available` flag is 0, column by column
    // on all threads; for a grid without copies. Returns how many it took out.
    size_t removeUnavailable(const unsigned char* available, const SnapParallel& parallel);
    // Whether the chosen slot still holds that live vertex (removals may have
    // closed up its column since it was chosen).
    bool holds(const SnapChoice& chosen) const;
    // Hints to the processor that a query at p follows soon: first the
    // columns around it, later their candidates. Changes nothing else.
    void prefetchColumns(const SnapPoint& p) const;
    void prefetchCandidates(const SnapPoint& p) const;
    // The same for a choice about to be checked and removed: first its slot,
    // later (once the slot is at hand) its column's entry.
    void prefetchSlot(const SnapChoice& chosen) const;
    void prefetchColumnOf(const SnapChoice& chosen) const;
    // The positions 0 .. queries.size() - 1, round by round of `round`
    // positions, inside each round by strips of a few rows of columns: an
    // order for queries within a round whose order does not matter.
    SnapOrder orderInRounds(const SnapPoints& queries, size_t round, const SnapParallel& parallel) const;
    // A squared distance within which queries are near each other: the
    // range, or in the tree (whose range may span the model) the squared
    // size of a leaf's box (the median) when that is smaller.
    double nearby() const { return usesTree() ? std::min(rlim, leafSpread) : rlim; }
    // Whether the vertices are held in the tree of boxes rather than columns.
    bool usesTree() const { return !nodes.empty(); }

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

private:
    void countWork(uint64_t steps) const {
        if (steps >= workCountedFrom) workDone.fetch_add(steps, std::memory_order_relaxed);
    }
    mutable std::atomic<uint64_t> workDone{0};
    uint64_t workLimit = UINT64_MAX, workCountedFrom = snapTuning::workCountedFrom;

    // The first and the last of the (at most) three columns around p in each
    // of the (at most) three rows around it.
    struct NeighbourRows {
        size_t first[3], last[3];
        int count;
    };
    NeighbourRows neighbourRows(const SnapPoint& p) const;
    struct Square {
        int low[2], high[2];
    };
    struct Window {
        double low, high;
    };
    class Choice;
    class Several;
    struct Strips;

    void chooseColumns(float rlim, const SnapParallel& parallel);
    bool sortIntoColumns(SnapPoints& scratch, bool onlyIfServing, const SnapParallel& parallel);
    bool anyCopies(const SnapArray<uint32_t>& start, const SnapParallel& parallel) const;
    void mergeCoincident(SnapArray<uint32_t>& start, const SnapParallel& parallel);
    Strips stripsFor(size_t items, const SnapParallel& parallel) const;
    std::vector<uint32_t> groupByStrip(const SnapPoints& items, const Strips& strips, SnapPoint* scratch,
                                       const SnapParallel& parallel) const;
    bool groupByColumn(SnapPoints& items, SnapArray<uint32_t>& start, SnapPoints& scratch, bool onlyIfServing,
                       const SnapParallel& parallel) const;
    void sortColumns(SnapPoints& items, const SnapArray<uint32_t>& start, size_t first, size_t last,
                     uint32_t lastEnd) const;
    int columnCoordinate(double value, int side) const;
    size_t columnOf(const SnapPoint& p) const;
    bool squareAround(const SnapPosition& q, double bound, Square& square) const;
    Window windowAround(const SnapPosition& q, double bound) const;
    template <int Axis>
    void considerColumnAlong(size_t column, const SnapPosition& q, const Window& window,
                             Choice& choice) const;
    void search(const SnapPosition& q, Choice& choice) const;
    void searchInSquare(const SnapPosition& q, const Square& square, Choice& choice) const;
    void considerStretch(uint32_t begin, uint32_t end, const SnapPosition& q, Choice& choice) const;
    void considerColumn(size_t column, const SnapPosition& q, const Window& window, Choice& choice) const;
    void compactColumn(size_t column);

    // The tree of boxes: node k holds the slots [begin, end) of its range,
    // its children 2k + 1 and 2k + 2 the two halves; a leaf holds a few
    // positions, or copies of one position however many (one slot each).
    // A box also keeps its live vertices' lowest and highest index and their
    // slots: where every vertex left in it lies at one distance from a query,
    // those two tell all the rule needs without opening it.
    struct Node {
        float low[3], high[3];
        uint32_t live;                  // slots in the subtree still holding a vertex
        uint32_t leafEnd;               // a leaf's slots in use end here; 0 for a node that splits
        int lowestIndex, highestIndex;  // of the live vertices; INT_MAX and -1 when none
        uint32_t lowestSlot, highestSlot;
    };
    struct NodeRange {
        uint32_t node, begin, end;
    };
    void buildTree(const SnapParallel& parallel);
    void splitTree(const SnapParallel& parallel);
    void buildTreeOfPositions(const SnapParallel& parallel);
    void finishTree(const SnapParallel& parallel);
    void splitNode(const NodeRange& range, std::vector<NodeRange>* deferred, bool boundsKnown = false);
    bool sortLeaf(const NodeRange& range);
    void mergeLeafCopies(uint32_t node, uint32_t begin, uint32_t end);
    template <class Test>
    bool anyNeighbours(const NodeRange& range, const SnapParallel& parallel, Test test) const;
    bool sortLeafTogether(const NodeRange& range, const SnapParallel& parallel);
    void mergeLeafCopiesTogether(const NodeRange& range, const SnapParallel& parallel);
    uint32_t countLive(uint32_t node, uint32_t begin, uint32_t end);
    void countLeaf(uint32_t node, uint32_t begin);
    void joinChildren(uint32_t node);
    bool settleBox(const Node& node, double nearest, const SnapPosition& q, Choice& choice) const;
    // A box a walk of the tree has still to open, and its distance.
    struct TreeVisit {
        uint32_t node, begin, end;
        double distance;
    };
    void fetchBelow(uint32_t node) const;
    void pushHalves(const TreeVisit& at, const SnapPosition& q, double bound, TreeVisit* stack,
                    int& top) const;
    void searchTree(const SnapPosition& q, Choice& choice) const;
    void removeFromTree(size_t slot, int taken, bool emptied);
    bool takeFromSlot(const SnapChoice& chosen, int& taken);
    void markStale(uint32_t slot);
    bool anyStale(size_t first, size_t count) const;
    bool refreshBox(uint32_t node, uint32_t begin, uint32_t end, int depth);
    // Boxes removeLater() left to count afresh, marked by their group: the
    // boxes at `staleLevel` (below a leaf, the leaf's), one bit each.
    std::vector<uint64_t> staleGroups;
    int staleLevel = 0;
    bool stale = false;
    size_t staleCount = 0;  // removals since the boxes were last counted
    // The tree's vertices (copies counted) left, and when it was built.
    size_t vertexCount = 0, builtVertices = 0;
    size_t removeUnavailableFromTree(const unsigned char* available, const SnapParallel& parallel);
    size_t boxAtLevel(const SnapPoint& p, int level) const;
    std::vector<Node, UninitialisedAllocator<Node>> nodes;  // filled on all threads
    int treeDepth = 0;
    double leafSpread = 0;  // the median squared diagonal of the leaves' boxes
    std::vector<NodeRange> leaves;
    // Each vertex index's position and slot in the tree, for looking at
    // candidates in index order (lookInIndexOrder); noSlot for those outside.
    struct IndexedSlot {
        float x, y, z;
        uint32_t slot;
    };
    static constexpr uint32_t noSlot = UINT32_MAX;
    std::vector<IndexedSlot> byIndex;
    void mapIndices(size_t indices, const SnapParallel& parallel);
    // Walks the free indices from `from` (exclusive going down) up or down,
    // each looked at costing one of `budget`, and gives `visit(index, slot,
    // d)` those in the tree until it returns false.
    enum class WalkEnd { stopped, allSeen, budgetSpent };
    template <class Visit>
    WalkEnd walkFree(const SnapPosition& q, const SnapFreeSet& free, const unsigned char* available,
                     size_t from, bool down, int& budget, Visit visit) const;

    // Vertices at one position are one slot: its copies' indices, ascending,
    // are members[run.low .. run.high), so the lowest and the highest live
    // copy are at hand however many there are. Without copies both are empty.
    struct Run {
        uint32_t low, high;
    };
    int highestIndex(int slot) const {
        return runs.empty() ? points[size_t(slot)].index : members[runs[size_t(slot)].high - 1];
    }

    SnapPoints points;
    SnapQueryBox queryBox;
    // Sized without being filled, so that they can be filled on all threads.
    using Runs = std::vector<Run, UninitialisedAllocator<Run>>;
    using Members = std::vector<int, UninitialisedAllocator<int>>;
    Runs runs;
    Members members;
    void makeRoomForCopies(size_t slots, const SnapParallel& parallel);
    struct ColumnRange {
        uint32_t start, end;  // the column's slots in `points`; removed ones close up at times
        uint32_t dead;        // removed slots still inside, kept beside them: a query has it at hand
    };
    SnapArray<ColumnRange> columns;
    bool removable;
    size_t liveCount = 0;
    double rlim;
    double rangeHalf;  // the square root of rlim, the half width of a search at full range
    float initialBest;
    int sideAxis[2] = {0, 1};  // the axes across the columns
    int alongAxis = 2;         // the axis the columns run along
    double origin[2] = {0, 0};
    double inverseCellSize = 1;
    int dimension[2] = {1, 1};
};
