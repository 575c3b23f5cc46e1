// The tree of boxes in six parts: building it, the exact query, a query's
// first few candidates in the rule's order, candidates that tie looked at
// in index order, removing taken vertices, and an order for queries whose
// order does not matter.
#include "snaptree.h"

#include "snapscatter.h"
#include "snapsearch.h"
#include "snapthreads.h"
#include "snaptuning.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <cmath>
#include <climits>
#include <limits>
#include <utility>

// --- Building --------------------------------------------------------------

SnapTree::SnapTree(SnapPoints candidates, float squaredRange, bool removable, const SnapParallel& parallel,
                   const SnapPoints* queries)
    : SnapSlots(std::move(candidates), squaredRange, removable) {
    if (points.empty()) return;
    if (queries && !queries->empty()) {
        boundsOf(*queries, parallel, queryBox.low, queryBox.high);
        queryBox.known = true;
    }
    buildTree(parallel);
}

// Node k holds [begin, end); its halves split at the middle slot, so the
// ranges need not be stored. Each node splits along the widest side of its
// box at the median; a box of one position (copies however many) or of a few
// slots is a leaf. The upper levels are split level by level, each level's
// nodes shared out; below, whole subtrees are.
void SnapTree::buildTree(const SnapParallel& parallel) {
    const size_t n = points.size();
    vertexCount = builtVertices = n;
    splitTree(parallel);
    // A leaf of most of the vertices (copies of one position: a box of one
    // point) is sorted and merged on all threads; the others each on one.
    size_t crowded = leaves.size();
    for (size_t k = 0; k < leaves.size(); k++) {
        const size_t slots = leaves[k].end - leaves[k].begin;
        if (snapTuning::togetherFromShare * slots > n && parallel.partsFor(slots) > 1) crowded = k;
    }
    std::atomic<bool> copies{false};
    parallel.forEachPart(
        leaves.size(),
        [&](size_t first, size_t last) {
            for (size_t k = first; k < last; k++)
                if (k != crowded && sortLeaf(leaves[k])) copies.store(true);
        },
        n);
    if (crowded < leaves.size() && sortLeafTogether(leaves[crowded], parallel)) copies.store(true);
    if (copies.load()) {
        makeRoomForCopies(n, parallel);
        parallel.forEachPart(
            leaves.size(),
            [&](size_t first, size_t last) {
                for (size_t k = first; k < last; k++)
                    if (k != crowded) mergeLeafCopies(leaves[k].node, leaves[k].begin, leaves[k].end);
            },
            n);
        if (crowded < leaves.size()) mergeLeafCopiesTogether(leaves[crowded], parallel);
        size_t slots = 0;
        for (const NodeRange& leaf : leaves) slots += nodes[leaf.node].leafEnd - leaf.begin;
        if (snapTuning::slotsForOnePerPosition * slots < n) buildTreeOfPositions(parallel);
    }
    finishTree(parallel);
}

// The boxes, split down from the whole on all threads, and the leaves in
// slot order.
void SnapTree::splitTree(const SnapParallel& parallel) {
    const size_t n = points.size();
    int depth = 0;
    while (((n + (size_t(1) << depth) - 1) >> depth) > snapTuning::leafSlots) depth++;
    nodes.resize((size_t(2) << depth) - 1);
    parallel.forEachPart(nodes.size(), [&](size_t first, size_t last) {
        std::fill(nodes.begin() + ptrdiff_t(first), nodes.begin() + ptrdiff_t(last),
                  Node{{0, 0, 0}, {0, 0, 0}, 0, 0, INT_MAX, -1, 0, 0});
    });
    // The root's bounds on all threads: the one node of the upper levels
    // whose slots no other thread shares.
    double low[3], high[3];
    boundsOf(points, parallel, low, high);
    for (int axis = 0; axis < 3; axis++) {
        nodes[0].low[axis] = float(low[axis]);
        nodes[0].high[axis] = float(high[axis]);
    }
    treeDepth = depth;
    std::vector<NodeRange> level(1, NodeRange{0, 0, uint32_t(n)});
    const size_t wanted = size_t(parallel.partsFor(n)) * snapTuning::blocksPerThread;
    while (!level.empty()) {
        bool last = level.size() >= wanted || parallel.partsFor(n) == 1;
        // Room for each node's two halves, made here: work on a worker must
        // not allocate (a failure there could not be passed on).
        std::vector<std::vector<NodeRange>> next(level.size());
        if (!last)
            for (std::vector<NodeRange>& children : next) children.reserve(2);
        parallel.forEachPart(
            level.size(),
            [&](size_t first, size_t end) {
                for (size_t k = first; k < end; k++)
                    splitNode(level[k], last ? nullptr : &next[k], level[k].node == 0);
            },
            n);
        level.clear();
        for (std::vector<NodeRange>& children : next)
            level.insert(level.end(), children.begin(), children.end());
    }
    leaves.clear();
    std::vector<NodeRange> pending(1, NodeRange{0, 0, uint32_t(n)});
    while (!pending.empty()) {
        NodeRange r = pending.back();
        pending.pop_back();
        if (nodes[r.node].leafEnd != 0) {
            leaves.push_back(r);
            continue;
        }
        uint32_t mid = r.begin + (r.end - r.begin) / 2;
        pending.push_back(NodeRange{2 * r.node + 2, mid, r.end});
        pending.push_back(NodeRange{2 * r.node + 1, r.begin, mid});
    }
}

// The median splits cut stacks of copies among several leaves, and each
// leaf merges only its own: where most slots were copies, the leaves' slots
// are merged by position across the whole and the tree is built again
// over one slot per position. A stack is then one slot, one entry of a
// list, however many copies it holds.
void SnapTree::buildTreeOfPositions(const SnapParallel& parallel) {
    std::vector<uint32_t> slots;
    for (const NodeRange& leaf : leaves)
        for (uint32_t slot = leaf.begin; slot < nodes[leaf.node].leafEnd; slot++) slots.push_back(slot);
    std::sort(slots.begin(), slots.end(), [&](uint32_t a, uint32_t b) {
        uint32_t mine[3], theirs[3];
        std::memcpy(mine, &points[a].x, sizeof mine);
        std::memcpy(theirs, &points[b].x, sizeof theirs);
        for (int k = 0; k < 3; k++)
            if (mine[k] != theirs[k]) return mine[k] < theirs[k];
        return a < b;
    });
    // One slot per position; meanwhile a slot's index names its run. The
    // positions' slots (slots[firstOf[k]] on) and their members' places first.
    SnapPoints positions;
    std::vector<Run> runOf;
    std::vector<uint32_t> firstOf;
    uint32_t at = 0;
    for (size_t k = 0; k < slots.size();) {
        const SnapPoint p = points[slots[k]];
        const uint32_t low = at;
        firstOf.push_back(uint32_t(k));
        for (; k < slots.size() && samePosition(points[slots[k]], p); k++)
            at += runs[slots[k]].high - runs[slots[k]].low;
        positions.push_back(SnapPoint{p.x, p.y, p.z, int(runOf.size())});
        runOf.push_back(Run{low, at});
    }
    firstOf.push_back(uint32_t(slots.size()));
    // Then the members, position by position on all threads, and those of a
    // position holding most of them (a box of one point) on all threads
    // together. A run is in index order already; runs joined are sorted afresh.
    Members merged(members.size());  // every entry is written: each member lies in one run
    auto holdsMost = [&](size_t k) {
        return snapTuning::togetherFromShare * size_t(runOf[k].high - runOf[k].low) > members.size();
    };
    auto mergeRuns = [&](size_t k, bool together) {
        uint32_t to = runOf[k].low;
        for (uint32_t s = firstOf[k]; s < firstOf[k + 1]; s++) {
            const Run run = runs[slots[s]];
            auto copy = [&](size_t first, size_t last) {
                std::copy(members.begin() + run.low + ptrdiff_t(first),
                          members.begin() + run.low + ptrdiff_t(last),
                          merged.begin() + to + ptrdiff_t(first));
            };
            if (together)
                parallel.forEachPart(run.high - run.low, copy);
            else
                copy(0, run.high - run.low);
            to += run.high - run.low;
        }
        if (firstOf[k + 1] - firstOf[k] > 1) std::sort(merged.begin() + runOf[k].low, merged.begin() + to);
    };
    parallel.forEachPart(
        runOf.size(),
        [&](size_t first, size_t last) {
            for (size_t k = first; k < last; k++)
                if (!holdsMost(k)) mergeRuns(k, false);
        },
        members.size());
    for (size_t k = 0; k < runOf.size(); k++)
        if (holdsMost(k)) mergeRuns(k, true);
    points = std::move(positions);
    members = std::move(merged);
    splitTree(parallel);
    runs.assign(points.size(), Run{0, 0});
    parallel.forEachPart(points.size(), [&](size_t first, size_t last) {
        for (size_t slot = first; slot < last; slot++) {
            runs[slot] = runOf[size_t(points[slot].index)];
            points[slot].index = members[runs[slot].low];
        }
    });
}

// What the boxes count, the positions in index order where they are kept,
// the stale marks of removal, and the leaves' spread.
void SnapTree::finishTree(const SnapParallel& parallel) {
    liveCount = countLive(0, 0, uint32_t(points.size()));
    if (!byIndex.empty()) mapIndices(byIndex.size(), parallel);
    if (removable) {
        staleLevel = std::min(treeDepth, snapTuning::staleGroupLevel);
        staleGroups.assign(((size_t(1) << staleLevel) + 63) / 64, 0);
    }
    // The median, not the mean: a few stray vertices make a few huge boxes.
    std::vector<double> spreads(leaves.size());
    parallel.forEachPart(leaves.size(), [&](size_t first, size_t last) {
        for (size_t k = first; k < last; k++) {
            const Node& node = nodes[leaves[k].node];
            double spread = 0;
            for (int axis = 0; axis < 3; axis++) {
                double side = double(node.high[axis]) - node.low[axis];
                spread += side * side;
            }
            spreads[k] = spread;
        }
    });
    std::nth_element(spreads.begin(), spreads.begin() + spreads.size() / 2, spreads.end());
    medianLeafSpread = spreads[spreads.size() / 2];
}

// Where each vertex index lies, for looking at candidates in index order.
void SnapTree::mapIndices(size_t indices, const SnapParallel& parallel) {
    byIndex.resize(indices);
    parallel.forEachPart(indices, [&](size_t first, size_t last) {
        std::fill(byIndex.begin() + ptrdiff_t(first), byIndex.begin() + ptrdiff_t(last),
                  IndexedSlot{0, 0, 0, noSlot});
    });
    parallel.forEachPart(points.size(), [&](size_t first, size_t last) {
        for (size_t slot = first; slot < last; slot++) {
            const SnapPoint& p = points[slot];
            if (p.index < 0) continue;
            const IndexedSlot at = {p.x, p.y, p.z, uint32_t(slot)};
            auto place = [&](int index) {
                if (size_t(index) < indices) byIndex[size_t(index)] = at;
            };
            if (runs.empty()) {
                place(p.index);
                continue;
            }
            for (uint32_t m = runs[slot].low; m < runs[slot].high; m++) place(members[m]);
        }
    });
}

// Fills the node's box (unless known) and splits it, its halves split here
// too or (with `deferred`) left to the caller.
void SnapTree::splitNode(const NodeRange& range, std::vector<NodeRange>* deferred, bool boundsKnown) {
    Node& node = nodes[range.node];
    const SnapPoint* p = points.data();
    float low[3] = {p[range.begin].x, p[range.begin].y, p[range.begin].z};
    float high[3] = {low[0], low[1], low[2]};
    if (boundsKnown) {
        std::copy(node.low, node.low + 3, low);
        std::copy(node.high, node.high + 3, high);
    }
    for (uint32_t slot = range.begin + 1; slot < range.end && !boundsKnown; slot++) {
        low[0] = std::min(low[0], p[slot].x), high[0] = std::max(high[0], p[slot].x);
        low[1] = std::min(low[1], p[slot].y), high[1] = std::max(high[1], p[slot].y);
        low[2] = std::min(low[2], p[slot].z), high[2] = std::max(high[2], p[slot].z);
    }
    // The side over which the distance from the queries spreads the most:
    // along it, from the square of the gap between them to the square of
    // the gap plus the side.
    int widest = 0;
    double widestSpread = -1;
    for (int axis = 0; axis < 3; axis++) {
        node.low[axis] = low[axis];
        node.high[axis] = high[axis];
        double side = double(high[axis]) - low[axis];
        double gap = std::max({0.0, low[axis] - queryBox.high[axis], queryBox.low[axis] - high[axis]});
        double spread = side * (2 * gap + side);
        if (spread > widestSpread) widest = axis, widestSpread = spread;
    }
    if (range.end - range.begin <= snapTuning::leafSlots || !(high[widest] > low[widest])) {
        node.leafEnd = range.end;
        return;
    }
    uint32_t mid = range.begin + (range.end - range.begin) / 2;
    auto first = points.begin() + range.begin, middle = points.begin() + mid,
         last = points.begin() + range.end;
    if (widest == 0)
        std::nth_element(first, middle, last,
                         [](const SnapPoint& a, const SnapPoint& b) { return a.x < b.x; });
    else if (widest == 1)
        std::nth_element(first, middle, last,
                         [](const SnapPoint& a, const SnapPoint& b) { return a.y < b.y; });
    else
        std::nth_element(first, middle, last,
                         [](const SnapPoint& a, const SnapPoint& b) { return a.z < b.z; });
    NodeRange halves[2] = {{2 * range.node + 1, range.begin, mid}, {2 * range.node + 2, mid, range.end}};
    for (const NodeRange& half : halves) {
        if (deferred)
            deferred->push_back(half);
        else
            splitNode(half, nullptr);
    }
}

// By the bits of the position, then the index, so that copies lie together
// in index order (+0 and -0 apart); true when there are copies.
bool SnapTree::sortLeaf(const NodeRange& range) {
    // A leaf of one position's copies may hold most of the vertices, on one
    // thread, and they mostly come in index order already: then no sort.
    auto before = [](const SnapPoint& p, const SnapPoint& q) { return bitsThenIndexBefore(p, q); };
    auto begin = points.begin() + range.begin, end = points.begin() + range.end;
    if (!std::is_sorted(begin, end, before)) std::sort(begin, end, before);
    for (uint32_t slot = range.begin + 1; slot < range.end; slot++)
        if (samePosition(points[slot], points[slot - 1])) return true;
    return false;
}

// Whether some slot of the range and the one before it pass `test`, the
// pairs looked at on all threads.
template <class Test>
bool SnapTree::anyNeighbours(const NodeRange& range, const SnapParallel& parallel, Test test) const {
    std::atomic<bool> found{false};
    parallel.forEachPart(range.end - range.begin - 1, [&](size_t first, size_t last) {
        for (size_t k = first; k < last && !found.load(std::memory_order_relaxed); k++)
            if (test(points[range.begin + k], points[range.begin + k + 1])) found.store(true);
    });
    return found.load();
}

// sortLeaf() for a leaf of most of the vertices, its order checked and its
// copies found on all threads; sorted on one thread only where its
// vertices did not come in index order.
bool SnapTree::sortLeafTogether(const NodeRange& range, const SnapParallel& parallel) {
    if (range.end - range.begin < 2) return false;
    auto before = [](const SnapPoint& p, const SnapPoint& q) { return bitsThenIndexBefore(p, q); };
    if (anyNeighbours(range, parallel, [&](const SnapPoint& p, const SnapPoint& q) { return before(q, p); }))
        std::sort(points.begin() + range.begin, points.begin() + range.end, before);
    return anyNeighbours(range, parallel,
                         [](const SnapPoint& p, const SnapPoint& q) { return samePosition(p, q); });
}

// mergeLeafCopies() for a leaf of most of the vertices: the indices to
// `members` and the slots left over marked removed on all threads, the
// starts of its runs found in parts; the runs are few (a leaf so large
// holds copies of one position, their bits differing at most in the signs
// of zeros), each made one slot on the calling thread.
void SnapTree::mergeLeafCopiesTogether(const NodeRange& range, const SnapParallel& parallel) {
    const uint32_t begin = range.begin, end = range.end;
    const size_t count = end - begin;
    const size_t parts = std::max<size_t>(1, parallel.partsFor(count)) * snapTuning::blocksPerThread;
    auto partBegin = [&](size_t part) { return begin + uint32_t(uint64_t(count) * part / parts); };
    auto startsRun = [&](uint32_t slot) {
        return slot == begin || !samePosition(points[slot], points[slot - 1]);
    };
    // The indices go to `members` as the run starts are counted. Counted and
    // placed in locals: the parts' counters share cache lines.
    auto countStarts = [&](size_t part, uint32_t* starting) {
        uint32_t here = 0;
        for (uint32_t slot = partBegin(part); slot < partBegin(part + 1); slot++) {
            members[slot] = points[slot].index;
            here += startsRun(slot);
        }
        *starting += here;
    };
    SnapScatter scatter(parts, 1);
    std::vector<uint32_t> starts(scatter.count(parallel, count, countStarts) + 1);
    scatter.place(parallel, count, [&](size_t part, uint32_t* next) {
        uint32_t at = *next;
        for (uint32_t slot = partBegin(part); slot < partBegin(part + 1); slot++)
            if (startsRun(slot)) starts[at++] = slot;
    });
    starts.back() = end;
    uint32_t kept = begin;
    for (size_t run = 0; run + 1 < starts.size(); run++, kept++) {
        points[kept] = points[starts[run]];
        runs[kept] = Run{starts[run], starts[run + 1]};
    }
    parallel.forEachPart(end - kept, [&](size_t first, size_t last) {
        for (size_t slot = kept + first; slot < kept + last; slot++) points[slot].index = -1;
    });
    nodes[range.node].leafEnd = kept;
}

// Copies take one slot at the front of the leaf, their indices in `members`
// where they lay; the slots left over are marked removed.
void SnapTree::mergeLeafCopies(uint32_t node, uint32_t begin, uint32_t end) {
    uint32_t kept = begin;
    for (uint32_t slot = begin; slot < end;) {
        uint32_t first = slot;
        SnapPoint p = points[slot];
        for (; slot < end && samePosition(points[slot], p); slot++) members[slot] = points[slot].index;
        points[kept] = p;
        runs[kept] = Run{first, slot};
        kept++;
    }
    for (uint32_t slot = kept; slot < end; slot++) points[slot].index = -1;
    nodes[node].leafEnd = kept;
}

uint32_t SnapTree::countLive(uint32_t node, uint32_t begin, uint32_t end) {
    if (nodes[node].leafEnd != 0) {
        countLeaf(node, begin);
        return nodes[node].live;
    }
    uint32_t mid = begin + (end - begin) / 2;
    countLive(2 * node + 1, begin, mid);
    countLive(2 * node + 2, mid, end);
    joinChildren(node);
    return nodes[node].live;
}

// A leaf's live slots, their lowest and highest index (copies included),
// and the box they fill. As taken vertices leave, the boxes close in on
// those left, so that queries pass over more of them; an empty box keeps
// the last it had.
void SnapTree::countLeaf(uint32_t node, uint32_t begin) {
    Node& here = nodes[node];
    here.live = 0;
    here.lowestIndex = INT_MAX;
    here.highestIndex = -1;
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (uint32_t slot = begin; slot < here.leafEnd; slot++) {
        const SnapPoint& p = points[slot];
        if (p.index < 0) continue;
        const float at[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = here.live == 0 ? at[axis] : std::min(low[axis], at[axis]);
            high[axis] = here.live == 0 ? at[axis] : std::max(high[axis], at[axis]);
        }
        here.live++;
        if (p.index < here.lowestIndex) here.lowestIndex = p.index, here.lowestSlot = slot;
        int highest = highestIndex(int(slot));
        if (highest > here.highestIndex) here.highestIndex = highest, here.highestSlot = slot;
    }
    if (here.live == 0) return;
    std::copy(low, low + 3, here.low);
    std::copy(high, high + 3, here.high);
}

void SnapTree::joinChildren(uint32_t node) {
    Node& here = nodes[node];
    const Node& left = nodes[2 * node + 1];
    const Node& right = nodes[2 * node + 2];
    if (left.live != 0 || right.live != 0) {
        for (int axis = 0; axis < 3; axis++) {
            here.low[axis] = right.live == 0  ? left.low[axis]
                             : left.live == 0 ? right.low[axis]
                                              : std::min(left.low[axis], right.low[axis]);
            here.high[axis] = right.live == 0  ? left.high[axis]
                              : left.live == 0 ? right.high[axis]
                                               : std::max(left.high[axis], right.high[axis]);
        }
    }
    here.live = left.live + right.live;
    const Node& lower = left.lowestIndex <= right.lowestIndex ? left : right;
    const Node& higher = left.highestIndex >= right.highestIndex ? left : right;
    here.lowestIndex = lower.lowestIndex, here.lowestSlot = lower.lowestSlot;
    here.highestIndex = higher.highestIndex, here.highestSlot = higher.highestSlot;
}

// --- The exact query -------------------------------------------------------

// The squared distance from q to the nearest point of the box, formed as a
// candidate's is: each term is no larger than that of any position inside
// (rounding keeps order), so it is never above a candidate's distance.
namespace {
double boxDistance(const float* low, const float* high, const SnapPosition& q) {
    double sum = 0;
    for (int axis = 0; axis < 3; axis++) {
        double c = coordinate(q, axis);
        double gap = c < low[axis] ? double(low[axis]) - c : c > high[axis] ? c - double(high[axis]) : 0;
        sum += gap * gap;
    }
    return sum;
}

// The same toward the farthest point of the box: never below a candidate's.
double farBoxDistance(const float* low, const float* high, const SnapPosition& q) {
    double sum = 0;
    for (int axis = 0; axis < 3; axis++) {
        double c = coordinate(q, axis);
        double gap = std::max(c - double(low[axis]), double(high[axis]) - c);
        sum += gap * gap;
    }
    return sum;
}
}  // namespace

// A candidate's distance grows with each coordinate's gap, rounding
// included, so every vertex in a box lies between the distances of its
// nearest and farthest points. When both round to one float and lie on one
// side of it, all vertices in the box tie as the rule sees them, and the
// box's lowest and highest index settle it: many vertices at one rounded
// distance cost one step.
bool SnapTree::settleBox(const Node& node, double nearest, const SnapPosition& q, SnapSearch& choice) const {
    double farthest = farBoxDistance(node.low, node.high, q);
    float rounded = float(nearest);
    if (float(farthest) != rounded || !(farthest <= rlim)) return false;
    bool below = farthest < double(rounded);
    if (!below && nearest < double(rounded)) return false;
    return choice.considerAlike(below ? farthest : nearest,
                                SnapChoice{int(node.lowestSlot), node.lowestIndex},
                                SnapChoice{int(node.highestSlot), node.highestIndex});
}

// A walk down the tree waits for each level's boxes in turn. The boxes
// three levels below a box it opens lie side by side (eight of them, a few
// cache lines), so they are fetched as it opens it: by the time the walk
// gets there they are in. Inlined where it is called: a call to a function
// that only reads and fetches is dropped by the compiler as one without
// effect. (Fetching a leaf's slots too, as it is stacked, costs more than it
// saves.)
[[gnu::always_inline]] inline void SnapTree::fetchBelow(uint32_t node) const {
    const size_t below = size_t(1) << snapTuning::boxLevelsFetched;
    size_t first = (size_t(node) + 1) * below - 1;
    if (first + below > nodes.size()) return;
    const char* from = reinterpret_cast<const char*>(nodes.data() + first);
    const char* to = reinterpret_cast<const char*>(nodes.data() + first + below);
    for (const char* line = from; line < to; line += 64) __builtin_prefetch(line);
}

// Stacks the two halves of a box that lie within the bound, the nearer by
// rounded distance on top, of two alike the one with the lower index, which
// the rule prefers: the other is then passed over more often. An empty half
// is never stacked, whatever the bound: its box and indices are stale (an
// infinite squared range would let any distance through).
void SnapTree::pushHalves(const TreeVisit& at, const SnapPosition& q, double bound, TreeVisit* stack,
                          int& top) const {
    uint32_t mid = at.begin + (at.end - at.begin) / 2;
    TreeVisit halves[2] = {{2 * at.node + 1, at.begin, mid, 0}, {2 * at.node + 2, mid, at.end, 0}};
    fetchBelow(at.node);
    bool live[2];
    for (int k = 0; k < 2; k++) {
        const Node& child = nodes[halves[k].node];
        live[k] = child.live != 0;
        if (live[k]) halves[k].distance = boxDistance(child.low, child.high, q);
    }
    if (live[0] && live[1]) {
        float near[2] = {float(halves[0].distance), float(halves[1].distance)};
        if (near[0] < near[1] ||
            (near[0] == near[1] && nodes[halves[0].node].lowestIndex < nodes[halves[1].node].lowestIndex))
            std::swap(halves[0], halves[1]);
    } else if (!live[0] && !live[1]) {
        return;
    } else if (!live[0]) {
        halves[0] = halves[1];
    }
    for (int k = 0; k < (live[0] && live[1] ? 2 : 1); k++)
        if (halves[k].distance <= bound) stack[top++] = halves[k];
}

// Depth first, the nearer half first; a box farther than the bound, or with
// no vertex left, is passed over.
void SnapTree::searchTree(const SnapPosition& q, SnapSearch& choice) const {
    TreeVisit stack[128];
    int top = 0;
    double bound = rlim;
    const Node& root = nodes[0];
    double rootDistance = boxDistance(root.low, root.high, q);
    if (root.live == 0 || !(rootDistance <= bound)) return;
    stack[top++] = TreeVisit{0, 0, uint32_t(points.size()), rootDistance};
    while (top > 0) {
        TreeVisit at = stack[--top];
        choice.steps++;
        if (at.distance > bound) continue;
        const Node& node = nodes[at.node];
        if (choice.passesOver(at.distance, node.lowestIndex, node.highestIndex)) continue;
        if (settleBox(node, at.distance, q, choice)) {
            bound = choice.bound(rlim);
            continue;
        }
        if (node.leafEnd != 0) {
            choice.steps += node.leafEnd - at.begin;
            for (uint32_t slot = at.begin; slot < node.leafEnd; slot++) {
                const SnapPoint& p = points[slot];
                if (p.index < 0) continue;
                double d = squaredDistance(p, q);
                if (d <= rlim) choice.consider(d, p, int(slot));
            }
            bound = choice.bound(rlim);
            continue;
        }
        pushHalves(at, q, bound, stack, top);
    }
}

SnapChoice SnapTree::choose(const SnapPosition& q, float& best, const SnapFilter* filter,
                            uint64_t* steps) const {
    SnapSearch choice(*this, filter);
    if (liveCount != 0) searchTree(q, choice);
    countWork(choice.steps);
    if (steps) *steps = choice.steps;
    return choice.seen.winner(initialBest, best);
}

SnapCandidates SnapTree::candidates(const SnapPosition& q, const SnapFilter* filter) const {
    SnapSearch choice(*this, filter);
    if (liveCount != 0) searchTree(q, choice);
    countWork(choice.steps);
    return choice.seen;
}

// --- The first few candidates, in order ------------------------------------

// The list as it fills: its entries in order, the last one a limit once
// the list is full or cut. A box whose vertices all tie as the rule sees
// them is not opened: its first vertex in the order stands for it and the
// list is cut after that one, for the box's others may come next.
class SnapTree::Several {
public:
    Several(const SnapTree& tree, SnapShortList& list, int most) : tree(tree), list(list), most(most) {
        list.count = 0;
        list.complete = true;
    }

    bool limited() const { return list.count == most || cut; }
    const SnapShortList::Entry& limit() const { return list.entries[list.count - 1]; }

    // Where the entry went in; -1 when it comes after the limit.
    int insert(const SnapShortList::Entry& entry) {
        if (limited() && !rankedBefore(entry, limit())) return -1;
        int at = list.count < most ? list.count++ : most - 1;
        for (; at > 0 && rankedBefore(entry, list.entries[at - 1]); at--)
            list.entries[at] = list.entries[at - 1];
        list.entries[at] = entry;
        return at;
    }

    // A slot's vertices at squared distance d, one entry: copies come
    // highest index first when d lies below its rounding, else lowest first.
    void considerSlot(uint32_t slot, double d) {
        float rounded = float(d);
        bool below = d < double(rounded);
        if (tree.runs.empty()) {
            insert({int(slot), tree.points[slot].index, rounded, below, false});
            return;
        }
        const Run& run = tree.runs[slot];
        int first = below ? tree.members[run.high - 1] : tree.members[run.low];
        insert({int(slot), first, rounded, below, run.high - run.low > 1});
    }

    // Whether no vertex of a box no nearer than d can come before the limit.
    bool passesOver(double d, const Node& node) const {
        if (!limited()) return false;
        const SnapShortList::Entry& last = limit();
        float rounded = float(d);
        if (rounded != last.best) return rounded > last.best;
        if (last.below) return d >= double(last.best) || node.highestIndex <= last.index;
        return d >= double(last.best) && node.lowestIndex > last.index;
    }

    // A box whose vertices all round to one distance on one side of it: its
    // first vertex in the order goes in, and the list ends there.
    bool settle(const Node& node, double nearest, const SnapPosition& q) {
        double farthest = farBoxDistance(node.low, node.high, q);
        float rounded = float(nearest);
        if (float(farthest) != rounded || !(farthest <= tree.rlim)) return false;
        bool below = farthest < double(rounded);
        if (!below && nearest < double(rounded)) return false;
        SnapShortList::Entry first =
            below ? SnapShortList::Entry{int(node.highestSlot), node.highestIndex, rounded, true, false}
                  : SnapShortList::Entry{int(node.lowestSlot), node.lowestIndex, rounded, false, false};
        int at = insert(first);
        if (at >= 0) {
            list.count = at + 1;
            cut = true;
            cutSpread = false;
            for (int axis = 0; axis < 3; axis++) cutSpread |= node.low[axis] != node.high[axis];
        }
        return true;
    }

    // Candidates farther than this cannot come before the limit.
    double bound() const {
        if (!limited()) return tree.rlim;
        double next = highestRoundingTo(limit().best);
        return next < tree.rlim ? next : tree.rlim;
    }

    void finish() {
        list.complete = list.count < most && !cut;
        const SnapShortList::Entry& first = list.entries[0];
        // Copies of one position alone (in one slot or several) may be all
        // the class holds: looking at free indices one by one does not pay.
        bool severalPositions = cutSpread;
        for (int e = 1; e < list.count; e++)
            severalPositions |=
                !samePosition(tree.points[size_t(list.entries[e].slot)], tree.points[size_t(first.slot)]);
        list.crowded = !list.complete && list.count > 0 && limit().best == first.best && severalPositions;
    }

private:
    const SnapTree& tree;
    SnapShortList& list;
    int most;
    bool cut = false;
    bool cutSpread = false;  // the box that cut the list holds several positions
};

// The tree searched as for one choice, depth first, the nearer half first,
// but boxes passed over only once the list's limit is beyond them.
void SnapTree::chooseSeveral(const SnapPosition& q, int most, SnapShortList& list) const {
    Several several(*this, list, std::max(1, std::min(most, SnapShortList::most)));
    TreeVisit stack[128];
    int top = 0;
    const Node& root = nodes[0];
    double rootDistance = boxDistance(root.low, root.high, q);
    if (root.live != 0 && rootDistance <= rlim)
        stack[top++] = TreeVisit{0, 0, uint32_t(points.size()), rootDistance};
    uint64_t steps = 0;
    while (top > 0) {
        TreeVisit at = stack[--top];
        steps++;
        if (at.distance > several.bound()) continue;
        const Node& node = nodes[at.node];
        if (several.passesOver(at.distance, node)) continue;
        if (node.leafEnd != 0) {
            steps += node.leafEnd - at.begin;
            for (uint32_t slot = at.begin; slot < node.leafEnd; slot++) {
                const SnapPoint& p = points[slot];
                if (p.index < 0) continue;
                double d = squaredDistance(p, q);
                if (d <= rlim) several.considerSlot(slot, d);
            }
            continue;
        }
        if (several.settle(node, at.distance, q)) continue;
        pushHalves(at, q, several.bound(), stack, top);
    }
    countWork(steps);
    several.finish();
}

// --- Candidates that tie, in index order -----------------------------------

// Where many candidates round to the smallest distance, the rule's choice
// among them is an end of the index order: the highest index lying below
// that distance, or when none does, the lowest rounding to it. Looking at the
// free indices from that end finds it sooner than the tree, which must open
// every box its class's bounds cut to be sure of an index.

double SnapTree::nearestDistance(const SnapPosition& q) const {
    TreeVisit stack[128];
    int top = 0;
    double nearest = std::numeric_limits<double>::infinity(), bound = rlim;
    const Node& root = nodes[0];
    double rootDistance = boxDistance(root.low, root.high, q);
    if (root.live == 0 || !(rootDistance <= bound)) return nearest;
    stack[top++] = TreeVisit{0, 0, uint32_t(points.size()), rootDistance};
    uint64_t steps = 0;
    while (top > 0) {
        TreeVisit at = stack[--top];
        steps++;
        if (at.distance > bound || at.distance >= nearest) continue;  // nothing nearer inside
        const Node& node = nodes[at.node];
        if (node.leafEnd == 0) {
            // The nearer half on top, by the exact distance: the rule's
            // order of rounded distances and indices does not matter here.
            uint32_t mid = at.begin + (at.end - at.begin) / 2;
            TreeVisit halves[2] = {{2 * at.node + 1, at.begin, mid, 0}, {2 * at.node + 2, mid, at.end, 0}};
            fetchBelow(at.node);
            for (TreeVisit& half : halves) {
                const Node& child = nodes[half.node];
                half.distance = child.live == 0 ? std::numeric_limits<double>::infinity()
                                                : boxDistance(child.low, child.high, q);
            }
            if (halves[0].distance < halves[1].distance) std::swap(halves[0], halves[1]);
            // An empty half is never stacked (see pushHalves).
            for (const TreeVisit& half : halves)
                if (nodes[half.node].live != 0 && half.distance <= bound && half.distance < nearest)
                    stack[top++] = half;
            continue;
        }
        steps += node.leafEnd - at.begin;
        for (uint32_t slot = at.begin; slot < node.leafEnd; slot++) {
            if (points[slot].index < 0) continue;
            double d = squaredDistance(points[slot], q);
            if (d <= rlim && d < nearest) nearest = d;
        }
        bound = std::min(bound, nearest);
    }
    countWork(steps);
    return nearest;
}

template <class Visit>
SnapTree::WalkEnd SnapTree::walkFree(const SnapPosition& q, const SnapFreeSet& free,
                                     const unsigned char* available, size_t from, bool down, int& budget,
                                     Visit visit) const {
    WalkEnd end = WalkEnd::allSeen;
    uint64_t steps = 0;
    auto look = [&](size_t i) {
        steps++;
        if (budget <= 0) {
            end = WalkEnd::budgetSpent;
            return false;
        }
        if (!available[i] || i >= byIndex.size() || byIndex[i].slot == noSlot) return true;
        budget--;
        const IndexedSlot& at = byIndex[i];
        double dx = double(at.x) - double(q.x), dy = double(at.y) - double(q.y),
               dz = double(at.z) - double(q.z);
        if (visit(i, at.slot, dx * dx + dy * dy + dz * dz)) return true;
        end = WalkEnd::stopped;
        return false;
    };
    if (down)
        free.walkDown(from, look);
    else
        free.walkUp(from, look);
    countWork(steps);
    return end;
}

// The class of the nearest candidate, below its rounded distance first by
// descending index, then at or above it by ascending index: the rule's order.
bool SnapTree::listInClass(const SnapPosition& q, int most, const SnapFreeSet& free,
                           const unsigned char* available, int budget, SnapShortList& list) const {
    double nearest = nearestDistance(q);
    if (!(nearest <= rlim)) {
        list.count = 0;
        list.complete = true;
        list.crowded = false;
        return true;
    }
    const float best = float(nearest);
    const double distance = best;
    const bool below = nearest < distance;
    if (!below && !(best < initialBest)) return false;  // the lowest never lowers the best
    most = std::max(1, std::min(most, SnapShortList::most));
    int count = 0;
    auto add = [&](size_t index, uint32_t slot, bool lying) {
        list.entries[count++] = SnapShortList::Entry{int(slot), int(index), best, lying, false};
        return count < most;
    };
    WalkEnd end = WalkEnd::allSeen;
    if (below)
        end = walkFree(q, free, available, free.highest(), true, budget,
                       [&](size_t i, uint32_t slot, double d) {
                           return d < distance && d <= rlim ? add(i, slot, true) : true;
                       });
    if (end == WalkEnd::allSeen)
        end = walkFree(q, free, available, free.lowest(), false, budget,
                       [&](size_t i, uint32_t slot, double d) {
                           return d >= distance && float(d) == best && d <= rlim ? add(i, slot, false) : true;
                       });
    if (count == 0) return false;
    list.count = count;
    list.complete = false;
    list.crowded = end != WalkEnd::allSeen;
    return true;
}

// The list holds the first of its class in the rule's order as they were
// when the round began: no candidate was nearer, and candidates have only
// been taken since. Every index of the class the list passed over was taken
// before it was made, and its entries since: the walk goes on from its last.
SnapChoice SnapTree::chooseInClass(const SnapPosition& q, const SnapShortList& list, const SnapFreeSet& free,
                                   const unsigned char* available, int budget, float& best) const {
    const SnapShortList::Entry& head = list.entries[0];
    const SnapShortList::Entry& last = list.entries[list.count - 1];
    const double distance = head.best;
    SnapChoice chosen;
    auto choose = [&](size_t index, uint32_t slot) {
        chosen = SnapChoice{int(slot), int(index)};
        best = head.best;
        return false;
    };
    size_t from = size_t(last.index) + 1;
    if (last.below) {
        WalkEnd end = walkFree(q, free, available, size_t(last.index), true, budget,
                               [&](size_t i, uint32_t slot, double d) {
                                   return d < distance && d <= rlim ? choose(i, slot) : true;
                               });
        if (end != WalkEnd::allSeen) return chosen;
        from = free.lowest();
    }
    if (!(head.best < initialBest)) return chosen;  // the lowest never lowers the best
    walkFree(q, free, available, from, false, budget, [&](size_t i, uint32_t slot, double d) {
        return d >= distance && float(d) == head.best && d <= rlim ? choose(i, slot) : true;
    });
    return chosen;
}

// Which box of the level (0 .. 2^level - 1, left to right) q lies in or
// nearest to, going down from the root; a leaf above the level stands for
// its leftmost box there.
size_t SnapTree::boxAtLevel(const SnapPoint& p, int level) const {
    SnapPosition q = {p.x, p.y, p.z};
    uint32_t node = 0;
    int depth = 0;
    for (; depth < level && nodes[node].leafEnd == 0; depth++) {
        uint32_t left = 2 * node + 1;
        node = boxDistance(nodes[left].low, nodes[left].high, q) <=
                       boxDistance(nodes[left + 1].low, nodes[left + 1].high, q)
                   ? left
                   : left + 1;
    }
    return (size_t(node) - ((size_t(1) << depth) - 1)) << (level - depth);
}

// Every node above the slot has one vertex fewer when the slot emptied. A
// node's lowest and highest index change only where the taken vertex was
// one of them, and then in every node below it on the path too: those are
// counted afresh, from the leaf up.
void SnapTree::removeFromTree(size_t slot, int taken, bool emptied) {
    uint32_t path[64];
    int depth = 0, changedFrom = -1;
    uint32_t node = 0, begin = 0, end = uint32_t(points.size());
    for (;;) {
        Node& here = nodes[node];
        if (emptied) here.live--;
        if (changedFrom < 0 && (here.lowestIndex == taken || here.highestIndex == taken)) changedFrom = depth;
        if (here.leafEnd != 0) break;
        path[depth++] = node;
        uint32_t mid = begin + (end - begin) / 2;
        if (slot < mid) {
            node = 2 * node + 1;
            end = mid;
        } else {
            node = 2 * node + 2;
            begin = mid;
        }
    }
    if (changedFrom < 0) return;
    countLeaf(node, begin);
    while (depth > changedFrom) joinChildren(path[--depth]);
}

// --- Removal of taken vertices ---------------------------------------------

// A chosen copy leaves its run from the low or the high end (only those are
// ever chosen); the boxes above it count it no more.
void SnapTree::remove(const SnapChoice& chosen) {
    if (!removable || chosen.slot < 0) return;
    SnapPoint& p = points[size_t(chosen.slot)];
    if (p.index < 0) return;
    int taken = 0;
    bool emptied = takeFromSlot(chosen, taken);
    vertexCount--;
    removeFromTree(size_t(chosen.slot), taken, emptied);
}

// The slot and its copies are up to date at once, so a query with a filter
// sees every vertex left; only the boxes above still count the taken one.
void SnapTree::removeLater(const SnapChoice& chosen) {
    if (staleGroups.empty()) return remove(chosen);
    if (!removable || chosen.slot < 0 || points[size_t(chosen.slot)].index < 0) return;
    int taken = 0;
    takeFromSlot(chosen, taken);
    vertexCount--;
    markStale(uint32_t(chosen.slot));
}

// The group is found by halving the slot range alone, without touching
// the boxes.
void SnapTree::markStale(uint32_t slot) {
    uint32_t begin = 0, end = uint32_t(points.size());
    size_t group = 0;
    for (int depth = 0; depth < staleLevel; depth++) {
        uint32_t mid = begin + (end - begin) / 2;
        group = 2 * group + (slot < mid ? 0 : 1);
        if (slot < mid)
            end = mid;
        else
            begin = mid;
    }
    staleGroups[group / 64] |= uint64_t(1) << (group % 64);
    stale = true;
    staleCount++;
}

bool SnapTree::anyStale(size_t first, size_t count) const {
    for (size_t group = first; group < first + count;) {
        if (group % 64 == 0 && first + count - group >= 64) {
            if (staleGroups[group / 64] != 0) return true;
            group += 64;
            continue;
        }
        if (staleGroups[group / 64] >> (group % 64) & 1) return true;
        group++;
    }
    return false;
}

// Counts afresh the boxes of the subtree that hold a stale group; true when
// it changed any.
bool SnapTree::refreshBox(uint32_t node, uint32_t begin, uint32_t end, int depth) {
    size_t span = size_t(1) << (staleLevel - depth);
    size_t first = (size_t(node) + 1) * span - (size_t(1) << staleLevel);
    if (!anyStale(first, span)) return false;
    if (nodes[node].leafEnd != 0) {
        countLeaf(node, begin);
        return true;
    }
    if (depth == staleLevel) {
        countLive(node, begin, end);
        return true;
    }
    uint32_t mid = begin + (end - begin) / 2;
    refreshBox(2 * node + 1, begin, mid, depth + 1);
    refreshBox(2 * node + 2, mid, end, depth + 1);
    joinChildren(node);
    return true;
}

// Many removals: the subtrees a few levels down are shared out, the levels
// above them joined after. A few: their paths on the calling thread.
void SnapTree::refreshBoxes(const SnapParallel& parallel) {
    if (!stale) return;
    if (staleCount < snapTuning::staleSharedFrom) {
        refreshBox(0, 0, uint32_t(points.size()), 0);
        std::fill(staleGroups.begin(), staleGroups.end(), 0);
        stale = false;
        staleCount = 0;
        return;
    }
    const int sharedLevel = std::min(staleLevel, snapTuning::staleSharedLevel);
    struct Subtree {
        uint32_t node, begin, end;
        int depth;
    };
    std::vector<Subtree> subtrees, above;
    std::vector<Subtree> pending(1, Subtree{0, 0, uint32_t(points.size()), 0});
    while (!pending.empty()) {
        Subtree t = pending.back();
        pending.pop_back();
        if (t.depth == sharedLevel || nodes[t.node].leafEnd != 0) {
            subtrees.push_back(t);
            continue;
        }
        above.push_back(t);
        uint32_t mid = t.begin + (t.end - t.begin) / 2;
        pending.push_back(Subtree{2 * t.node + 1, t.begin, mid, t.depth + 1});
        pending.push_back(Subtree{2 * t.node + 2, mid, t.end, t.depth + 1});
    }
    parallel.forEachPart(
        subtrees.size(),
        [&](size_t first, size_t last) {
            for (size_t k = first; k < last; k++)
                refreshBox(subtrees[k].node, subtrees[k].begin, subtrees[k].end, subtrees[k].depth);
        },
        points.size());
    // Parents after their children: `above` was filled parents first.
    for (size_t k = above.size(); k-- > 0;) joinChildren(above[k].node);
    std::fill(staleGroups.begin(), staleGroups.end(), 0);
    stale = false;
    staleCount = 0;
}

// Copies each take a slot again; the build merges them anew. The vertices
// left are counted and copied out in slot order, stretch by stretch on all
// threads: the tree is built afresh several times a run.
bool SnapTree::shrink(const SnapParallel& parallel) {
    if (liveCount == 0 || snapTuning::shrinkLeftShare * vertexCount >= builtVertices) return false;
    const size_t n = points.size();
    const size_t stretches =
        std::max<size_t>(1, std::min(n / snapTuning::leastShrinkStretch,
                                     size_t(parallel.partsFor(n)) * snapTuning::blocksPerThread));
    // In 64 bits: n * stretch wraps a 32-bit size_t from some 30 million vertices on.
    auto slotsOf = [&](size_t stretch) { return size_t(uint64_t(n) * stretch / stretches); };
    // Counted and placed in locals: the stretches' counters share cache lines.
    auto countHeld = [&](size_t stretch, uint32_t* held) {
        uint32_t count = 0;
        for (size_t slot = slotsOf(stretch); slot < slotsOf(stretch + 1); slot++)
            if (points[slot].index >= 0) count += runs.empty() ? 1 : runs[slot].high - runs[slot].low;
        *held += count;
    };
    SnapScatter scatter(stretches, 1);
    SnapPoints left(scatter.count(parallel, n, countHeld));
    scatter.place(parallel, n, [&](size_t stretch, uint32_t* next) {
        uint32_t at = *next;
        for (size_t slot = slotsOf(stretch); slot < slotsOf(stretch + 1); slot++) {
            const SnapPoint& p = points[slot];
            if (p.index < 0) continue;
            if (runs.empty()) {
                left[at++] = p;
                continue;
            }
            for (uint32_t m = runs[slot].low; m < runs[slot].high; m++)
                left[at++] = SnapPoint{p.x, p.y, p.z, members[m]};
        }
    });
    points = std::move(left);
    Runs().swap(runs);
    Members().swap(members);
    leaves.clear();
    stale = false;
    staleCount = 0;
    buildTree(parallel);
    return true;
}

// Leaf by leaf on all threads, then the nodes' counts afresh; for a tree
// without copies.
size_t SnapTree::removeUnavailable(const unsigned char* available, const SnapParallel& parallel) {
    if (!removable || !runs.empty()) return 0;
    std::atomic<size_t> removed{0};
    parallel.forEachPart(
        leaves.size(),
        [&](size_t first, size_t last) {
            size_t here = 0;
            for (size_t k = first; k < last; k++)
                for (uint32_t slot = leaves[k].begin; slot < nodes[leaves[k].node].leafEnd; slot++) {
                    SnapPoint& p = points[slot];
                    if (p.index < 0 || available[p.index]) continue;
                    p.index = -1;
                    here++;
                }
            removed += here;
        },
        points.size());
    if (removed.load() > 0) liveCount = countLive(0, 0, uint32_t(points.size()));
    vertexCount -= removed.load();
    return removed.load();
}

// --- The order of queries --------------------------------------------------

// By the boxes of one level: its upper levels stay in cache.
SnapOrder SnapTree::orderInRounds(const SnapPoints& queries, size_t round,
                                  const SnapParallel& parallel) const {
    SnapRounds rounds(queries.size(), round, parallel);
    int level = 0;
    while (level < treeDepth && level < snapTuning::deepestOrderLevel &&
           (size_t(2) << level) <= rounds.placesWanted())
        level++;
    // The boxes are looked up once, kept for the second pass.
    std::vector<uint16_t> boxOf(queries.size());
    auto placeOf = [&](size_t j) {
        boxOf[j] = uint16_t(boxAtLevel(queries[j], level));
        return size_t(boxOf[j]);
    };
    return rounds.order(size_t(1) << level, parallel, placeOf, [&](size_t j) { return size_t(boxOf[j]); });
}
