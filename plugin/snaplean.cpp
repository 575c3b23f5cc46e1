// The lean way of a snap run. The searched object (the base in the nearest
// mode, the target one to one) is read three times through the host: for its
// bounds, for how its vertices spread along its longest axis, and into tiles:
// slabs across that axis of at most a set number of vertices, each a grid of
// its own. The other object is not stored: each of its vertices is read and
// asked, at once, of the tiles within range of it; the answers of several
// tiles merge exactly as one grid's columns do. What each target vertex moves
// onto is kept per target vertex, in blocks. Only when all that memory was
// had are the moves written, each base position read again from the host.
// A run holds about 16 bytes per searched vertex and 4 per target vertex,
// with no array larger than a tile; no worker threads are started.
#include "snaplean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "snap.h"
#include "snapgrid.h"

namespace {

// Bins along the longest axis that tiles are made of, at most.
const size_t kMostBins = size_t(1) << 16;
// Entries of one block of the moves: 1 MB, which fits between the pieces a
// crowded address space has left.
const size_t kMoveBlock = size_t(1) << 18;
// More than a process can hold: a run that needs it ends at once rather than
// after reading millions of vertices.
const uint64_t kMostBytes = std::numeric_limits<size_t>::max() / 2;

void needBytes(uint64_t bytes) {
    if (bytes > kMostBytes) throw std::bad_alloc();
}

size_t vertexCount(MQObject obj) { return size_t(std::max(MQObj_GetVertexCount(obj), 0)); }

double along(const MQPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Calls visit(index, position) for each vertex that takes part: referenced,
// and with a finite position (others are never within range).
template <class Visit>
void forEachTakingPart(MQObject obj, size_t count, Visit visit) {
    for (size_t i = 0; i < count; i++) {
        if (MQObj_GetVertexRefCount(obj, int(i)) == 0) continue;
        MQPoint p;
        MQObj_GetVertex(obj, int(i), &p);
        if (isFinitePosition(p)) visit(int(i), p);
    }
}

// For each target vertex, the base vertex it moves onto; in zeroed blocks,
// so that untouched pages of a large object cost nothing.
class LeanMoves {
public:
    explicit LeanMoves(size_t count) {
        needBytes(uint64_t(count) * sizeof(int32_t));
        size_t blockCount = (count + kMoveBlock - 1) / kMoveBlock;
        blocks.reserve(blockCount);
        for (size_t b = 0; b < blockCount; b++) {
            void* block = std::calloc(kMoveBlock, sizeof(int32_t));
            if (!block) throw std::bad_alloc();
            blocks.emplace_back(static_cast<int32_t*>(block));
        }
    }
    void set(size_t target, int base) { blocks[target / kMoveBlock][target % kMoveBlock] = base + 1; }
    // -1 when the target vertex stays.
    int onto(size_t target) const { return blocks[target / kMoveBlock][target % kMoveBlock] - 1; }
    uint64_t bytes() const { return uint64_t(blocks.size()) * kMoveBlock * sizeof(int32_t); }

private:
    struct Free {
        void operator()(int32_t* block) const { std::free(block); }
    };
    std::vector<std::unique_ptr<int32_t[], Free>> blocks;
};

// The searched object's vertices in slabs across its longest axis, each slab
// a grid; a query asks the slabs its range reaches.
class LeanTiles {
public:
    LeanTiles(MQObject obj, float squaredRange, bool removable, size_t tileVertices, uint64_t alsoHeld) {
        size_t count = vertexCount(obj);
        double low[3], high[3];
        std::fill(low, low + 3, std::numeric_limits<double>::infinity());
        std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
        size_t usable = 0;
        forEachTakingPart(obj, count, [&](int, const MQPoint& p) {
            for (int a = 0; a < 3; a++) {
                low[a] = std::min(low[a], along(p, a));
                high[a] = std::max(high[a], along(p, a));
            }
            usable++;
        });
        if (usable == 0) return;
        needBytes(uint64_t(usable) * sizeof(SnapPoint) + alsoHeld);
        for (int a = 1; a < 3; a++)
            if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
        origin = low[axis];
        double extent = high[axis] - low[axis];
        bins = std::min(kMostBins, usable);
        scale = extent > 0 ? double(bins) / extent : 0;

        std::vector<uint32_t> inBin(bins, 0);
        forEachTakingPart(obj, count, [&](int, const MQPoint& p) { inBin[binOf(along(p, axis))]++; });
        tileOfBin.resize(bins);
        std::vector<size_t> tileSizes(1, 0);
        for (size_t b = 0; b < bins; b++) {
            if (tileSizes.back() > 0 && tileSizes.back() + inBin[b] > tileVertices) tileSizes.push_back(0);
            tileOfBin[b] = uint32_t(tileSizes.size() - 1);
            tileSizes.back() += inBin[b];
        }

        std::vector<SnapPoints> tiles(tileSizes.size());
        for (size_t k = 0; k < tiles.size(); k++) tiles[k].reserve(tileSizes[k]);
        forEachTakingPart(obj, count, [&](int i, const MQPoint& p) {
            tiles[tileOfBin[binOf(along(p, axis))]].push_back(SnapPoint{p.x, p.y, p.z, i});
        });
        SnapPoints scratch(*std::max_element(tileSizes.begin(), tileSizes.end()));
        grids.reserve(tiles.size());
        for (SnapPoints& tile : tiles)
            grids.emplace_back(new SnapGrid(std::move(tile), squaredRange, removable, &scratch));
        halfRange = std::sqrt(double(squaredRange));
    }

    bool empty() const { return grids.empty(); }

    // What one grid over all the vertices would choose for q (finite).
    SnapChoice choose(const MQPoint& q, float& best) const {
        double centre = along(q, axis);
        double reach = halfRange + halfRange * 0x1p-40 + std::fabs(centre) * 0x1p-40;
        uint32_t first = tileOfBin[binOf(centre - reach)], last = tileOfBin[binOf(centre + reach)];
        SnapCandidates seen;
        for (uint32_t k = first; k <= last; k++) {
            SnapCandidates here = grids[k]->candidates(q);
            here.setPart(int(k));
            seen.merge(here);
        }
        return seen.winner(grids[0]->startingBest(), best);
    }

    void remove(const SnapChoice& chosen) { grids[size_t(chosen.part)]->remove(chosen); }

private:
    // Monotone in the value, so a range of values covers a range of bins.
    size_t binOf(double value) const {
        double t = (value - origin) * scale;
        if (!(t > 0)) return 0;
        if (t >= double(bins - 1)) return bins - 1;
        return size_t(t);
    }

    int axis = 0;
    size_t bins = 1;
    double origin = 0, scale = 0, halfRange = 0;
    std::vector<uint32_t> tileOfBin;
    std::vector<std::unique_ptr<SnapGrid>> grids;
};

void writeMoves(MQObject target, MQObject base, const LeanMoves& moves, size_t count) {
    for (size_t i = 0; i < count; i++) {
        int onto = moves.onto(i);
        if (onto < 0) continue;
        MQPoint position;
        MQObj_GetVertex(base, onto, &position);
        ndot++;
        MQObj_SetVertex(target, int(i), &position);
    }
}

}  // namespace

void snapVerticesLean(MQObject target, MQObject base, bool one2one, size_t tileVertices) {
    if (!(rlim > 0)) return;
    size_t count = vertexCount(target);
    LeanMoves moves(count);
    if (one2one) {
        // Greedy in base order: each base vertex takes the nearest free target
        // vertex, which leaves its tile.
        LeanTiles tiles(target, rlim, true, tileVertices, moves.bytes());
        if (tiles.empty()) return;
        forEachTakingPart(base, vertexCount(base), [&](int j, const MQPoint& q) {
            float best = 0;
            SnapChoice chosen = tiles.choose(q, best);
            if (chosen.slot < 0 || !(best > 0)) return;
            moves.set(size_t(chosen.index), j);
            tiles.remove(chosen);
        });
    } else {
        LeanTiles tiles(base, rlim, false, tileVertices, moves.bytes());
        if (tiles.empty()) return;
        forEachTakingPart(target, count, [&](int i, const MQPoint& v) {
            float best = 0;
            SnapChoice chosen = tiles.choose(v, best);
            if (chosen.slot >= 0 && best > 0) moves.set(size_t(i), chosen.index);
        });
    }
    writeMoves(target, base, moves, count);
}
