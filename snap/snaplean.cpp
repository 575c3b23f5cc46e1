// The lean way of a snap run. The searched object (the base in the nearest
// mode, the target one to one) is read three times from its source: for its
// bounds, for how its vertices spread along its longest axis, and into tiles:
// slabs across that axis of at most a set number of vertices (a slab too
// thin to cut further being cut by vertex index), each a grid of its own.
// The other object is not stored: each of its vertices is read and asked,
// at once, of the tiles within range of it; the answers of several tiles
// merge exactly as one grid's columns do. What each target vertex moves
// onto is kept per target vertex, in blocks. Only when all that memory was
// had are the moves handed over; the caller's walk reads each base position
// again from its source.
// A run holds about 16 bytes per searched vertex and 4 per target vertex,
// with no array larger than a tile's but one: one to one, a byte per target
// vertex says which are still free (asked for without throwing; when it
// cannot be had, the choices are made in turn without it). Worker threads
// help where they can be started; the sources are called on the calling
// thread only.
#include "snaplean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "snapgrid.h"
#include "snaplookahead.h"
#include "snapthreads.h"
#include "snaptuning.h"

namespace {

// More than a process can hold: a run that needs it ends at once rather than
// after reading millions of vertices.
const uint64_t kMostBytes = std::numeric_limits<size_t>::max() / 2;

void needBytes(uint64_t bytes) {
    if (bytes > kMostBytes) throw std::bad_alloc();
}

double along(const SnapPosition& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Whether vertex i takes part (referenced, and with a finite position:
// others are never within range), and where it is.
bool takesPart(const SnapSource& obj, int i, SnapPosition& p) {
    if (!obj.referenced(size_t(i))) return false;
    p = obj.position(size_t(i));
    return isFinitePosition(p);
}

// Visits the vertices that take part in index order, ticking the run's
// watch now and then (and at each when `eachAStep`, where a visit is a
// query) and telling it how far the walk is.
template <class Visit>
void forEachTakingPart(const SnapSource& obj, size_t count, const SnapParallel& parallel, Visit visit,
                       bool eachAStep = false) {
    SnapPosition p;
    for (size_t i = 0; i < count; i++) {
        if (eachAStep || i % snapTuning::stepsBetweenShares == 0) {
            if (i % snapTuning::stepsBetweenShares == 0) parallel.at(double(i) / double(count), 0);
            parallel.tick();
        }
        if (takesPart(obj, int(i), p)) visit(int(i), p);
    }
}

// Reads the vertices that take part a batch at a time, in index order.
class BatchReader {
public:
    BatchReader(const SnapSource& obj, const SnapParallel& parallel)
        : obj(obj), count(obj.count()), parallel(parallel) {}
    // Fills `points` with the next batch; false when none is left. Works on
    // locals: the workers read what lies beside this object meanwhile.
    bool next(SnapPoints& points) {
        points.resize(snapTuning::leanBatch);
        SnapPoint* room = points.data();
        size_t kept = 0, i = at;
        SnapPosition p;
        for (; i < count && kept < snapTuning::leanBatch; i++) {
            if (i % snapTuning::stepsBetweenShares == 0) parallel.tick();
            if (takesPart(obj, int(i), p)) room[kept++] = SnapPoint{p.x, p.y, p.z, int(i)};
        }
        at = i;
        points.resize(kept);
        return kept > 0;
    }
    // The share of the object read so far.
    double share() const { return count ? double(at) / double(count) : 1; }

private:
    const SnapSource& obj;
    size_t count, at = 0;
    SnapParallel parallel;
};

// For each target vertex, the base vertex it moves onto (-1: it stays), in
// blocks.
class LeanMoves {
public:
    explicit LeanMoves(size_t count) {
        needBytes(uint64_t(count) * sizeof(int32_t));
        size_t blockCount = (count + snapTuning::leanMoveBlock - 1) / snapTuning::leanMoveBlock;
        blocks.reserve(blockCount);
        for (size_t b = 0; b < blockCount; b++) {
            blocks.emplace_back(new int32_t[snapTuning::leanMoveBlock]);
            std::fill(blocks.back().get(), blocks.back().get() + snapTuning::leanMoveBlock, -1);
        }
    }
    void set(size_t target, int base) {
        blocks[target / snapTuning::leanMoveBlock][target % snapTuning::leanMoveBlock] = base;
    }
    uint64_t bytes() const { return uint64_t(blocks.size()) * snapTuning::leanMoveBlock * sizeof(int32_t); }
    // How many target vertices move.
    size_t moved() const {
        size_t count = 0;
        for (const std::unique_ptr<int32_t[]>& block : blocks)
            for (size_t k = 0; k < snapTuning::leanMoveBlock; k++) count += block[k] >= 0;
        return count;
    }

    std::vector<std::unique_ptr<int32_t[]>> blocks;
};

// The searched object's vertices in slabs across its longest axis, each slab
// a grid; a query asks the slabs its range reaches. A slab that would hold
// more than a tile's worth is cut into several by vertex index.
class LeanTiles {
public:
    LeanTiles(const SnapSource& obj, float squaredRange, bool removable, size_t tileVertices,
              uint64_t alsoHeld, SnapLayout layout, const SnapParallel& parallel) {
        size_t count = obj.count();
        double low[3], high[3];
        std::fill(low, low + 3, std::numeric_limits<double>::infinity());
        std::fill(high, high + 3, -std::numeric_limits<double>::infinity());
        size_t usable = 0;
        parallel.stretch(0, 0.1);
        forEachTakingPart(obj, count, parallel, [&](int, const SnapPosition& p) {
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
        bins = std::min(snapTuning::leanMostBins, usable);
        scale = extent > 0 ? double(bins) / extent : 0;

        std::vector<uint32_t> inBin(bins, 0);
        parallel.stretch(0.1, 0.2);
        forEachTakingPart(obj, count, parallel,
                          [&](int, const SnapPosition& p) { inBin[binOf(along(p, axis))]++; });
        std::vector<size_t> tileSizes = cutIntoTiles(inBin, tileVertices);

        // A bin cut into tiles counts its vertices again as they are placed.
        for (size_t b = 0; b < bins; b++)
            if (firstTileOfBin[b] != lastTileOfBin[b]) inBin[b] = 0;
        std::vector<SnapPoints> tiles(tileSizes.size());
        for (size_t k = 0; k < tiles.size(); k++) tiles[k].reserve(tileSizes[k]);
        parallel.stretch(0.2, 0.3);
        forEachTakingPart(obj, count, parallel, [&](int i, const SnapPosition& p) {
            size_t b = binOf(along(p, axis));
            size_t k = firstTileOfBin[b];
            if (lastTileOfBin[b] != k) k += inBin[b]++ / tileVertices;
            tiles[k].push_back(SnapPoint{p.x, p.y, p.z, i});
        });
        SnapPoints scratch(*std::max_element(tileSizes.begin(), tileSizes.end()));
        grids.reserve(tiles.size());
        for (SnapPoints& tile : tiles) {
            parallel.tick();
            grids.emplace_back(
                new SnapGrid(std::move(tile), squaredRange, removable, parallel, &scratch, layout));
        }
        halfRange = std::sqrt(double(squaredRange));
        parallel.stretch(0.3, 1);
    }

    bool empty() const { return grids.empty(); }

    // What one grid over all the vertices would choose for q (finite).
    SnapChoice choose(const SnapPosition& q, float& best, const SnapFilter* filter = nullptr) const {
        double centre = along(q, axis);
        double reach = widenedAround(halfRange, centre);
        uint32_t first = firstTileOfBin[binOf(centre - reach)], last = lastTileOfBin[binOf(centre + reach)];
        SnapCandidates seen;
        for (uint32_t k = first; k <= last; k++) {
            SnapCandidates here = grids[k]->candidates(q, filter);
            here.setPart(int(k));
            seen.merge(here);
        }
        return seen.winner(grids[0]->startingBest(), best);
    }

    // Hints that a query at p follows soon: first the columns around it in
    // its own tile, later their candidates.
    void prefetchColumns(const SnapPoint& p) const { tileAt(p).prefetchColumns(p); }
    void prefetchCandidates(const SnapPoint& p) const { tileAt(p).prefetchCandidates(p); }

    void remove(const SnapChoice& chosen) { grids[size_t(chosen.part)]->remove(chosen); }
    bool hasCopies() const {
        return std::any_of(grids.begin(), grids.end(),
                           [](const std::unique_ptr<SnapGrid>& grid) { return grid->hasCopies(); });
    }
    void removeUnavailable(const unsigned char* available, const SnapParallel& parallel) {
        for (std::unique_ptr<SnapGrid>& grid : grids) grid->removeUnavailable(available, parallel);
    }

private:
    // Tiles are runs of whole bins of at most `tileVertices` vertices, in bin
    // order; a bin holding more (copies of one position, a dense patch far
    // from a stray vertex) is cut by vertex index into tiles of its own, so
    // that no tile holds more whatever the shape. Fills the bins' first and
    // last tiles; returns the tiles' sizes.
    std::vector<size_t> cutIntoTiles(const std::vector<uint32_t>& inBin, size_t tileVertices) {
        firstTileOfBin.resize(bins);
        lastTileOfBin.resize(bins);
        std::vector<size_t> sizes(1, 0);
        for (size_t b = 0; b < bins; b++) {
            if (inBin[b] > tileVertices) {
                if (sizes.back() > 0) sizes.push_back(0);
                firstTileOfBin[b] = uint32_t(sizes.size() - 1);
                for (size_t left = inBin[b]; left > 0; left -= sizes.back()) {
                    if (sizes.back() > 0) sizes.push_back(0);
                    sizes.back() = std::min(left, tileVertices);
                }
                lastTileOfBin[b] = uint32_t(sizes.size() - 1);
                sizes.push_back(0);  // the next bins begin a tile of their own
                continue;
            }
            if (sizes.back() > 0 && sizes.back() + inBin[b] > tileVertices) sizes.push_back(0);
            firstTileOfBin[b] = lastTileOfBin[b] = uint32_t(sizes.size() - 1);
            sizes.back() += inBin[b];
        }
        // An empty last tile, after a cut bin: its bins hold nothing and go to the tile before.
        if (sizes.size() > 1 && sizes.back() == 0) {
            sizes.pop_back();
            uint32_t last = uint32_t(sizes.size() - 1);
            for (size_t b = 0; b < bins; b++) {
                firstTileOfBin[b] = std::min(firstTileOfBin[b], last);
                lastTileOfBin[b] = std::min(lastTileOfBin[b], last);
            }
        }
        return sizes;
    }

    const SnapGrid& tileAt(const SnapPoint& p) const {
        return *grids[firstTileOfBin[binOf(along(SnapPosition{p.x, p.y, p.z}, axis))]];
    }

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
    std::vector<uint32_t> firstTileOfBin, lastTileOfBin;
    std::vector<std::unique_ptr<SnapGrid>> grids;
};

SnapPosition positionOf(const SnapPoint& p) { return SnapPosition{p.x, p.y, p.z}; }

// Each target vertex goes to its nearest base vertex: a batch's queries are
// shared out among the workers while the next batch is read.
void nearestLean(const SnapSource& target, const SnapSource& base, float squaredRange, LeanMoves& moves,
                 const SnapWaySettings& settings, const SnapParallel& parallel) {
    LeanTiles tiles(base, squaredRange, false, settings.leanTileVertices, moves.bytes(), settings.layout,
                    parallel);
    if (tiles.empty()) return;
    BatchReader reader(target, parallel);
    SnapPoints batches[2];
    for (SnapPoints& batch : batches) batch.reserve(snapTuning::leanBatch);
    SnapBackgroundScope waiting(parallel);
    for (int now = 0; reader.next(batches[now]); now ^= 1) {
        parallel.at(reader.share(), reader.share());
        // The batch's own pointer: the vector beside it grows meanwhile.
        const SnapPoint* targets = batches[now].data();
        parallel.startInBackground(batches[now].size(), [&tiles, &moves, targets](size_t begin, size_t end) {
            walkLookingAhead(
                begin, end, [&](size_t t) { tiles.prefetchColumns(targets[t]); },
                [&](size_t t) { tiles.prefetchCandidates(targets[t]); },
                [&](size_t t) {
                    float best = 0;
                    SnapChoice chosen = tiles.choose(positionOf(targets[t]), best);
                    if (chosen.slot >= 0 && best > 0) moves.set(size_t(targets[t].index), chosen.index);
                });
        });
    }
    parallel.finishBackground();
}

// Greedy in base order: each base vertex takes the nearest free target
// vertex. A batch's choices are worked out ahead by the workers while the
// tiles stand still and the next batch is read, the taken vertices passed
// over; then walked in turn. A choice made ahead still holds when its vertex
// is free (taking others only removes candidates that did not win),
// otherwise it is asked again. Taken vertices leave their tiles between
// batches. Tiles with copies of one position cannot pass over vertices, so
// there each choice is made in turn.
void oneToOneLean(const SnapSource& target, const SnapSource& base, float squaredRange, LeanMoves& moves,
                  const SnapWaySettings& settings, const SnapParallel& parallel) {
    LeanTiles tiles(target, squaredRange, true, settings.leanTileVertices, moves.bytes(), settings.layout,
                    parallel);
    if (tiles.empty()) return;
    std::unique_ptr<unsigned char[]> available;
    if (!tiles.hasCopies()) available.reset(new (std::nothrow) unsigned char[target.count()]);
    if (!available) {
        forEachTakingPart(
            base, base.count(), parallel,
            [&](int j, const SnapPosition& q) {
                float best = 0;
                SnapChoice chosen = tiles.choose(q, best);
                if (chosen.slot < 0 || !(best > 0)) return;
                moves.set(size_t(chosen.index), j);
                tiles.remove(chosen);
            },
            true);
        return;
    }
    std::fill(available.get(), available.get() + target.count(), 1);
    const SnapFilter passTaken = {available.get()};
    std::vector<SnapAhead> ahead(snapTuning::leanBatch);
    BatchReader reader(base, parallel);
    SnapPoints batches[2];
    for (SnapPoints& batch : batches) batch.reserve(snapTuning::leanBatch);
    SnapBackgroundScope waiting(parallel);
    reader.next(batches[0]);
    for (int now = 0; !batches[now].empty(); now ^= 1) {
        const SnapPoints& batch = batches[now];
        parallel.at(reader.share(), reader.share());
        // The batch's own pointer: the vector beside it grows meanwhile.
        const SnapPoint* bases = batch.data();
        parallel.startInBackground(
            batch.size(), [&tiles, &ahead, &passTaken, bases](size_t begin, size_t end) {
                walkLookingAhead(
                    begin, end, [&](size_t k) { tiles.prefetchColumns(bases[k]); },
                    [&](size_t k) { tiles.prefetchCandidates(bases[k]); },
                    [&](size_t k) {
                        ahead[k].chosen = tiles.choose(positionOf(bases[k]), ahead[k].best, &passTaken);
                    });
            });
        reader.next(batches[now ^ 1]);
        parallel.finishBackground();
        for (size_t k = 0; k < batch.size(); k++) {
            if (k % snapTuning::stepsBetweenShares == 0) parallel.tick();
            SnapChoice chosen = ahead[k].chosen;
            float best = ahead[k].best;
            if (chosen.slot >= 0 && !available[size_t(chosen.index)]) {
                parallel.tick();
                chosen = tiles.choose(positionOf(bases[k]), best, &passTaken);
            }
            if (chosen.slot < 0 || !(best > 0)) continue;
            available[size_t(chosen.index)] = 0;
            moves.set(size_t(chosen.index), bases[k].index);
        }
        tiles.removeUnavailable(available.get(), parallel);
    }
}

}  // namespace

SnapFound snapLean(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapWaySettings& settings, SnapWatch& watch) {
    size_t count = target.count();
    checkVertexCounts(count, base.count());
    if (settings.beforeAllocation) settings.beforeAllocation();
    LeanMoves moves(count);
    {
        SnapWorkers workers(std::max(count, base.count()), settings.threading, &watch);
        const SnapParallel parallel(workers);
        if (oneToOne)
            oneToOneLean(target, base, squaredRange, moves, settings, parallel);
        else
            nearestLean(target, base, squaredRange, moves, settings, parallel);
    }
    SnapFound result;
    result.way = SnapWayTaken::lean;
    result.moved = moves.moved();
    result.targetCount = count;
    result.leanBlocks = std::move(moves.blocks);
    return result;
}
