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
// Where the tiles cannot prune, their work is held to the scan's as in the
// fast way: past what the scan would have spent on the queries answered and
// a margin, the tiles go, the searched object is read again in pieces of a
// tile's size in index order, and the queries left go to the scan (nearest:
// the targets not asked, against each piece in turn; one to one, where the
// targets fit in one piece, the base vertices not yet walked).
// A run holds about 16 bytes per searched vertex and 4 per target vertex,
// with no array larger than a tile's but one: one to one, a byte per target
// vertex says which are still free (asked for without throwing; when it
// cannot be had, the choices are made in turn without it). Worker threads
// help where they can be started; the sources are called on the calling
// thread only.
#include "snaplean.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "snapgrid.h"
#include "snaplookahead.h"
#include "snapscan.h"
#include "snapthreads.h"
#include "snaptuning.h"

namespace {

// The share of a run at which its queries start, the tiles made.
const double queriesFrom = 0.3;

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
    int get(size_t target) const {
        return blocks[target / snapTuning::leanMoveBlock][target % snapTuning::leanMoveBlock];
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
        held = usable;
        parallel.stretch(queriesFrom, 1);
    }

    bool empty() const { return grids.empty(); }
    // The vertices the tiles hold.
    size_t size() const { return held; }

    // The steps the tiles' queries took (candidates and boxes), each
    // query's counted once it took `countedFrom` or more.
    void countWorkFrom(uint64_t countedFrom) {
        for (std::unique_ptr<SnapGrid>& grid : grids) grid->limitWork(UINT64_MAX, countedFrom);
    }
    uint64_t workCounted() const {
        uint64_t steps = 0;
        for (const std::unique_ptr<SnapGrid>& grid : grids) steps += grid->workCounted();
        return steps;
    }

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
    size_t bins = 1, held = 0;
    double origin = 0, scale = 0, halfRange = 0;
    std::vector<uint32_t> firstTileOfBin, lastTileOfBin;
    std::vector<std::unique_ptr<SnapGrid>> grids;
};

SnapPosition positionOf(const SnapPoint& p) { return SnapPosition{p.x, p.y, p.z}; }

// The tiles' work against the scan's, as in the fast way: they may spend
// what the scan would have on the queries answered, and a margin besides,
// a step of theirs costing what snapTuning::scanPairsPerStep pairs of the
// scan do; then the queries left go to the scan. Asked on any thread.
class LeanBudget {
public:
    LeanBudget(LeanTiles& tiles, size_t queries, const SnapWaySettings& settings) : tiles(tiles) {
        tiles.countWorkFrom(settings.indexStepsCountedFrom);
        margin = settings.indexStepsPerScanPair * double(queries) * double(tiles.size());
        perQuery = double(tiles.size()) / snapTuning::scanPairsPerStep;
    }
    // With `extra` steps the tiles did not count.
    bool overAt(size_t answered, uint64_t extra = 0) const {
        return double(tiles.workCounted() + extra) > margin + perQuery * double(answered);
    }

private:
    const LeanTiles& tiles;
    double margin = 0, perQuery = 0;
};

// A target vertex the tiles did not ask once their work ran out.
const int32_t unasked = -2;

// Each of the base vertices, in index order, in pieces of at most
// `most`: the scan's arrays within the lean way's bound on any one array.
std::vector<SnapPoints> readInPieces(const SnapSource& obj, size_t most, const SnapParallel& parallel) {
    std::vector<SnapPoints> pieces;
    forEachTakingPart(obj, obj.count(), parallel, [&](int i, const SnapPosition& p) {
        if (pieces.empty() || pieces.back().size() == most) {
            pieces.emplace_back();
            pieces.back().reserve(most);
        }
        pieces.back().push_back(SnapPoint{p.x, p.y, p.z, i});
    });
    return pieces;
}

// Where a candidate of the scan ranks in the rule's order (SnapShortList).
SnapShortList::Entry rankOf(const SnapPoint& target, const SnapPoint& base) {
    double dx = double(base.x) - double(target.x), dy = double(base.y) - double(target.y),
           dz = double(base.z) - double(target.z);
    double d = dx * dx + dy * dy + dz * dz;
    float rounded = float(d);
    return SnapShortList::Entry{0, base.index, rounded, d < double(rounded), false};
}

// An order of positions in which equal ones (+0 and -0 alike) lie together.
bool positionBefore(const SnapPoint& a, const SnapPoint& b) {
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
}

// Marks in `stays` the targets of `left` (in the order `byPosition` sorts
// them) that lie at a base vertex of `piece`: a candidate at distance 0
// ranks first and moves nothing, whatever the other pieces hold.
void markCoinciding(const SnapPoints& left, const std::vector<uint32_t>& byPosition, const SnapPoints& piece,
                    std::vector<unsigned char>& stays, const SnapParallel& parallel) {
    for (size_t j = 0; j < piece.size(); j++) {
        if (j % snapTuning::stepsBetweenShares == 0) parallel.tick();
        auto at =
            std::lower_bound(byPosition.begin(), byPosition.end(), piece[j],
                             [&](uint32_t k, const SnapPoint& p) { return positionBefore(left[k], p); });
        for (; at != byPosition.end() && !positionBefore(piece[j], left[*at]); ++at) stays[*at] = 1;
    }
}

// The target vertices marked unasked, by the scan: a batch of them at a
// time against each piece of the base, a piece's answer taking a target's
// place where it ranks first (the pieces' candidates are disjoint, so the
// first of their answers is the answer over all, but for a target at a
// base vertex, which the scan reports as staying: markCoinciding). Each
// batch's targets are numbered afresh for the scan, whose moves then need
// no more room than the batch.
void scanUnasked(const SnapSource& target, const std::vector<SnapPoints>& pieces, float squaredRange,
                 LeanMoves& moves, const SnapWaySettings& settings, const SnapParallel& parallel) {
    BatchReader reader(target, parallel);
    SnapPoints batch, left;
    std::vector<int32_t> indexOf, scanned;
    std::vector<uint32_t> byPosition;
    std::vector<unsigned char> stays;
    std::vector<SnapShortList::Entry> best;
    SnapScanControl control;
    control.stop = settings.stop;
    for (double before = 0; reader.next(batch); before = reader.share()) {
        const double after = reader.share();
        parallel.at(before, before);
        left.clear();
        indexOf.clear();
        for (const SnapPoint& t : batch)
            if (moves.get(size_t(t.index)) == unasked) {
                left.push_back(SnapPoint{t.x, t.y, t.z, int(left.size())});
                indexOf.push_back(t.index);
            }
        best.assign(left.size(), SnapShortList::Entry{0, -1, 0, false, false});
        scanned.resize(left.size());
        stays.assign(left.size(), 0);
        if (pieces.size() > 1) {
            byPosition.resize(left.size());
            for (size_t k = 0; k < left.size(); k++) byPosition[k] = uint32_t(k);
            std::sort(byPosition.begin(), byPosition.end(),
                      [&](uint32_t a, uint32_t b) { return positionBefore(left[a], left[b]); });
        }
        for (size_t p = 0; p < pieces.size(); p++) {
            const SnapPoints& piece = pieces[p];
            const double share = (after - before) / double(pieces.size());
            control.progress = [&parallel, from = before + double(p) * share, share](double done) {
                parallel.at(from + done * share, from + done * share);
            };
            if (pieces.size() > 1) markCoinciding(left, byPosition, piece, stays, parallel);
            std::fill(scanned.begin(), scanned.end(), -1);
            SnapScanInput in = {left.data(), left.size(), piece.data(), piece.size(), left.size()};
            SnapScanResult result = snapScanNearest(in, squaredRange, scanned.data(), parallel, control);
            if (result.status == SnapScanStatus::stopped) throw SnapStopped();
            if (result.status != SnapScanStatus::done) throw std::logic_error("the scan refused a piece");
            for (size_t k = 0; k < left.size(); k++) {
                if (scanned[k] < 0) continue;
                const SnapPoint* onto =
                    std::lower_bound(piece.data(), piece.data() + piece.size(), scanned[k],
                                     [](const SnapPoint& p, int32_t index) { return p.index < index; });
                SnapShortList::Entry rank = rankOf(left[k], *onto);
                if (best[k].index < 0 || rankedBefore(rank, best[k])) best[k] = rank;
            }
        }
        for (size_t k = 0; k < left.size(); k++) moves.set(size_t(indexOf[k]), stays[k] ? -1 : best[k].index);
    }
}

// Each target vertex goes to its nearest base vertex: a batch's queries are
// shared out among the workers while the next batch is read. Once the
// tiles' work runs out, the targets not asked are marked; then the tiles
// go, the base is read again in pieces and the marked targets are
// answered by the scan.
void nearestLean(const SnapSource& target, const SnapSource& base, float squaredRange, LeanMoves& moves,
                 const SnapWaySettings& settings, const SnapParallel& parallel) {
    std::unique_ptr<LeanTiles> tiles(new LeanTiles(base, squaredRange, false, settings.leanTileVertices,
                                                   moves.bytes(), settings.layout, parallel));
    if (tiles->empty()) return;
    const LeanBudget budget(*tiles, target.count(), settings);
    std::atomic<size_t> answered{0};
    std::atomic<bool> fell{false};
    double reached = 0;  // the share of the queries reported
    {
        BatchReader reader(target, parallel);
        SnapPoints batches[2];
        for (SnapPoints& batch : batches) batch.reserve(snapTuning::leanBatch);
        SnapBackgroundScope waiting(parallel);
        const LeanTiles& asked = *tiles;
        for (int now = 0; reader.next(batches[now]); now ^= 1) {
            // Once the work ran out the batches left are only marked.
            if (!fell) reached = reader.share();
            parallel.at(reached, reached);
            // The batch's own pointer: the vector beside it grows meanwhile.
            const SnapPoint* targets = batches[now].data();
            parallel.startInBackground(batches[now].size(), [&, targets](size_t begin, size_t end) {
                size_t mine = 0;
                walkLookingAhead(
                    begin, end, [&](size_t t) { asked.prefetchColumns(targets[t]); },
                    [&](size_t t) { asked.prefetchCandidates(targets[t]); },
                    [&](size_t t) {
                        // A block's queries tell the count now and then.
                        if (++mine == 256 || t == begin) {
                            answered.fetch_add(mine, std::memory_order_relaxed);
                            mine = 0;
                            if (budget.overAt(answered.load(std::memory_order_relaxed))) fell = true;
                        }
                        if (fell.load(std::memory_order_relaxed)) {
                            for (; t < end; t++) moves.set(size_t(targets[t].index), unasked);
                            return false;
                        }
                        float best = 0;
                        SnapChoice chosen = asked.choose(positionOf(targets[t]), best);
                        if (chosen.slot >= 0 && best > 0) moves.set(size_t(targets[t].index), chosen.index);
                        return true;
                    });
                answered.fetch_add(mine, std::memory_order_relaxed);
            });
        }
        parallel.finishBackground();
    }
    if (!fell) return;
    tiles.reset();
    // The rest of the run: a tenth for reading the base again, then the scan.
    const double at = queriesFrom + (1 - queriesFrom) * reached, read = at + (1 - at) / 10;
    parallel.stretch(at, read);
    std::vector<SnapPoints> pieces = readInPieces(base, settings.leanTileVertices, parallel);
    parallel.stretch(read, 1);
    scanUnasked(target, pieces, squaredRange, moves, settings, parallel);
}

// One to one by the scan from base vertex `from` of `batch` on, then
// `next` (read already) and the batches the reader has left, the targets'
// flags as the walk left them: the targets, which fit in one piece, read
// again for it. Moves are kept for the pieces' time in one array over the
// targets, no larger than a piece's.
void scanBasesLeft(const SnapSource& target, const SnapPoints& batch, size_t from, SnapPoints& next,
                   BatchReader& reader, float squaredRange, unsigned char* available, LeanMoves& moves,
                   const SnapWaySettings& settings, const SnapParallel& parallel) {
    const double at = queriesFrom + (1 - queriesFrom) * reader.share(), read = at + (1 - at) / 10;
    parallel.stretch(at, read);
    std::vector<SnapPoints> pieces = readInPieces(target, settings.leanTileVertices, parallel);
    parallel.stretch(read, 1);
    if (pieces.empty()) return;
    const SnapPoints& targets = pieces[0];
    std::vector<int32_t> scanned(target.count(), -1);
    SnapScanControl control;
    control.stop = settings.stop;
    // The share of the base left when the walk stopped, which the scan's
    // progress spans, a batch of it at a time.
    const double first = reader.share(), span = 1 - first;
    auto scan = [&](const SnapPoint* bases, size_t count, double from, double to) {
        control.progress = [&parallel, from, to](double done) {
            parallel.at(from + done * (to - from), from + done * (to - from));
        };
        SnapScanInput in = {targets.data(), targets.size(), bases, count, target.count()};
        SnapScanResult result =
            snapScanOneToOne(in, squaredRange, available, scanned.data(), parallel, control);
        if (result.status == SnapScanStatus::stopped) throw SnapStopped();
        if (result.status != SnapScanStatus::done) throw std::logic_error("the scan refused a batch");
    };
    auto shareOf = [&](double read) { return span > 0 ? (read - first) / span : 1; };
    scan(batch.data() + from, batch.size() - from, 0, 0);
    for (double before = 0; !next.empty(); reader.next(next)) {
        double after = shareOf(reader.share());
        scan(next.data(), next.size(), before, after);
        before = after;
    }
    for (size_t i = 0; i < scanned.size(); i++)
        if (scanned[i] >= 0) moves.set(i, scanned[i]);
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
    // Where the targets fit in one piece, the tiles' work is held to the
    // scan's (LeanBudget): the steps the walk takes on the calling thread
    // alone weigh as many as the threads.
    std::unique_ptr<LeanBudget> budget;
    if (target.count() <= settings.leanTileVertices)
        budget.reset(new LeanBudget(tiles, base.count(), settings));
    const uint64_t aloneWeight = parallel.partsFor(snapTuning::leanBatch) - 1;
    std::atomic<bool> fell{false};
    size_t settled = 0;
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
        const LeanBudget* limit = budget.get();
        parallel.startInBackground(batch.size(), [&, limit, bases](size_t begin, size_t end) {
            walkLookingAhead(
                begin, end, [&](size_t k) { tiles.prefetchColumns(bases[k]); },
                [&](size_t k) { tiles.prefetchCandidates(bases[k]); },
                [&](size_t k) {
                    if (limit && (k - begin) % 256 == 0 && limit->overAt(settled)) fell = true;
                    if (fell.load(std::memory_order_relaxed)) return false;
                    ahead[k].chosen = tiles.choose(positionOf(bases[k]), ahead[k].best, &passTaken);
                    return true;
                });
        });
        reader.next(batches[now ^ 1]);
        parallel.finishBackground();
        const uint64_t walkFrom = tiles.workCounted();
        for (size_t k = 0; k < batch.size(); k++, settled++) {
            if (k % snapTuning::stepsBetweenShares == 0) parallel.tick();
            if (budget && (fell || (k % 256 == 0 && budget->overAt(settled, (tiles.workCounted() - walkFrom) *
                                                                                aloneWeight)))) {
                fell = true;
                scanBasesLeft(target, batch, k, batches[now ^ 1], reader, squaredRange, available.get(),
                              moves, settings, parallel);
                return;
            }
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
