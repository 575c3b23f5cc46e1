// A tree of boxes over one object's vertices that answers, for a query
// position, exactly the vertex that the exhaustive snap search would choose,
// where columns cannot keep a query short (a range far wider than the
// spacing, or vertices crowded into few columns: clusters, a stray vertex
// stretching the bounds). Its cost follows the vertices wherever they lie.
// Copies of one position share a slot, as in the columns.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapcandidates.h"
#include "snapchoice.h"
#include "snapengine.h"
#include "snapfilter.h"
#include "snapfreeset.h"
#include "snapmemory.h"
#include "snapshortlist.h"
#include "snapslots.h"

class SnapParallel;
class SnapSearch;

// Where the queries of a tree lie, as a box; everywhere unless told. The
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

class SnapTree : public SnapSlots {
public:
    // `queries`, when given, are where the queries will lie.
    SnapTree(SnapPoints candidates, float squaredRange, bool removable, const SnapParallel& parallel,
             const SnapPoints* queries);

    SnapChoice choose(const SnapPosition& q, float& best, const SnapFilter* filter, uint64_t* steps) const;
    SnapCandidates candidates(const SnapPosition& q, const SnapFilter* filter) const;
    // The first `most` (at most SnapShortList::most) candidates for q in the
    // rule's order.
    void chooseSeveral(const SnapPosition& q, int most, SnapShortList& list) const;
    // Makes ready for listInClass() and chooseInClass(), the vertex indices
    // below `indices` (their object's vertex count): room for each index's
    // position, kept through shrink().
    void lookInIndexOrder(size_t indices, const SnapParallel& parallel) {
        if (removable) mapIndices(indices, parallel);
    }
    // The smallest squared distance from q of a candidate within range;
    // infinity when there is none.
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
    void remove(const SnapChoice& chosen);
    // The same, the boxes counted afresh only at refreshBoxes(), many
    // together on all threads: meanwhile a query must pass over the taken
    // vertices with a filter (their boxes still count them).
    void removeLater(const SnapChoice& chosen);
    void refreshBoxes(const SnapParallel& parallel);
    size_t staleRemovals() const { return staleCount; }
    // Once most vertices are taken the boxes no longer fit what is left: the
    // tree is built afresh over the vertices left. Slots chosen before no
    // longer hold. True when it was.
    bool shrink(const SnapParallel& parallel);
    size_t removeUnavailable(const unsigned char* available, const SnapParallel& parallel);
    SnapOrder orderInRounds(const SnapPoints& queries, size_t round, const SnapParallel& parallel) const;
    // The median squared diagonal of the leaves' boxes.
    double leafSpread() const { return medianLeafSpread; }

private:
    class Several;

    // Node k holds the slots [begin, end) of its range, its children 2k + 1
    // and 2k + 2 the two halves; a leaf holds a few positions, or copies of
    // one position however many (one slot each). A box also keeps its live
    // vertices' lowest and highest index and their slots: where every vertex
    // left in it lies at one distance from a query, those two tell all the
    // rule needs without opening it.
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
    bool settleBox(const Node& node, double nearest, const SnapPosition& q, SnapSearch& search) const;
    // A box a walk of the tree has still to open, and its distance.
    struct TreeVisit {
        uint32_t node, begin, end;
        double distance;
    };
    void fetchBelow(uint32_t node) const;
    void pushHalves(const TreeVisit& at, const SnapPosition& q, double bound, TreeVisit* stack,
                    int& top) const;
    void searchTree(const SnapPosition& q, SnapSearch& search) const;
    void removeFromTree(size_t slot, int taken, bool emptied);
    void markStale(uint32_t slot);
    bool anyStale(size_t first, size_t count) const;
    bool refreshBox(uint32_t node, uint32_t begin, uint32_t end, int depth);
    size_t boxAtLevel(const SnapPoint& p, int level) const;

    SnapQueryBox queryBox;
    // Boxes removeLater() left to count afresh, marked by their group: the
    // boxes at `staleLevel` (below a leaf, the leaf's), one bit each.
    std::vector<uint64_t> staleGroups;
    int staleLevel = 0;
    bool stale = false;
    size_t staleCount = 0;  // removals since the boxes were last counted
    // The vertices (copies counted) left, and when the tree was built.
    size_t vertexCount = 0, builtVertices = 0;
    std::vector<Node, UninitialisedAllocator<Node>> nodes;  // filled on all threads
    int treeDepth = 0;
    double medianLeafSpread = 0;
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
};
