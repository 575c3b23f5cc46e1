// The scan: tiles of points against tiles of queries, both in the
// first-level cache. A tile holds up to tileSize points as floats and as
// doubles; a query asks a whole tile whether any pair can beat its best so
// far, first in floats four at a time (mayBeWithin), then in doubles two at
// a time as the rule rounds (anyWithin), and only then takes the tile's
// pairs one by one (takeTile, addTile).
//
// The rule, restated so that it can be split: of the candidates within the
// squared range, the plain loop ends on the one with the smallest squared
// distance rounded to a float; among those rounding to it, on the highest
// index of those lying exactly below it, or when none lies below, on the
// lowest index. That is one order over the candidates (rankedFirst), so the
// answer over any set is its first candidate in that order, and one to one
// the answer over the free targets is the first free one of a query's
// list. The scan walks candidates in index order all the same: a later one
// can then rank first only by lying within the best's float.
#include "snapscan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "snapthreads.h"
#include "snaptuning.h"

namespace {

using snapTuning::pairsPerPiece;
using snapTuning::queryGroup;
using snapTuning::queryTile;
using snapTuning::queryTilesPerThread;
using snapTuning::scanRound;
using snapTuning::tileSize;

using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));
using Quad = float __attribute__((vector_size(16)));
using QuadMask = int32_t __attribute__((vector_size(16)));

// The coordinates twice: as floats for a first look, four at a time, and
// as doubles for the rule's arithmetic, two at a time.
struct Tile {
    alignas(16) float fx[tileSize], fy[tileSize], fz[tileSize];
    alignas(16) double x[tileSize], y[tileSize], z[tileSize];
    int32_t index[tileSize];
    size_t count = 0;   // the points
    size_t padded = 0;  // count rounded up to a whole register of floats, the rest not numbers
};

bool isFinite(const SnapPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The points [begin, end) that `keep` passes and whose coordinates are
// finite.
template <class Keep>
void fillTile(Tile& tile, const SnapPoint* points, size_t begin, size_t end, Keep keep) {
    size_t n = 0;
    for (size_t k = begin; k < end; k++) {
        const SnapPoint& p = points[k];
        if (!isFinite(p) || !keep(p)) continue;
        tile.fx[n] = p.x;
        tile.fy[n] = p.y;
        tile.fz[n] = p.z;
        tile.index[n] = p.index;
        n++;
    }
    tile.count = n;
    for (tile.padded = n; tile.padded % 4; tile.padded++)
        tile.fx[tile.padded] = tile.fy[tile.padded] = tile.fz[tile.padded] = std::nanf("");
    for (size_t k = 0; k < tile.padded; k++) {
        tile.x[k] = tile.fx[k];
        tile.y[k] = tile.fy[k];
        tile.z[k] = tile.fz[k];
    }
}

struct Query {
    double x, y, z;
    float fx, fy, fz;
};

Query queryAt(const SnapPoint& p) { return Query{p.x, p.y, p.z, p.x, p.y, p.z}; }

// The next float above a finite one that is not negative, and the double
// below a float that is not negative (infinity's is the largest double),
// by their bits: the library's calls cost more than a tile's pairs.
float oneFloatUp(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits++;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double oneDoubleDown(float best) {
    if (best == 0) return -1;
    double v = best;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits--;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The squared distances a candidate must not pass to be looked at (`exact`,
// as the rule forms them), and a float a little above it that the first
// look compares with: formed in floats, a squared distance is off by a few
// parts in 2^24 of itself, or by a few of the least floats, never more.
struct Limit {
    double exact;
    float loose;
};

Limit limitOf(double exact) {
    const float unbounded = std::numeric_limits<float>::infinity();
    if (exact < 0) return Limit{exact, -1};  // nothing is within
    if (!(exact < 1e38)) return Limit{exact, unbounded};
    const double widened = exact * (1 + std::ldexp(1.0, -20)) + std::ldexp(1.0, -140);
    float loose = float(widened);
    if (double(loose) < widened) loose = oneFloatUp(loose);
    return Limit{exact, loose};
}

template <class Lanes>
Lanes load(const void* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

// Whether some point of the tile may lie within the limit, formed in floats
// four at a time: never false where anyWithin is true.
bool mayBeWithin(const Tile& tile, const Query& q, const Limit& limit) {
    const Quad qx = {q.fx, q.fx, q.fx, q.fx}, qy = {q.fy, q.fy, q.fy, q.fy}, qz = {q.fz, q.fz, q.fz, q.fz};
    const Quad within = {limit.loose, limit.loose, limit.loose, limit.loose};
    QuadMask any = {0, 0, 0, 0};
    for (size_t k = 0; k < tile.padded; k += 4) {
        Quad dx = qx - load<Quad>(tile.fx + k), dy = qy - load<Quad>(tile.fy + k),
             dz = qz - load<Quad>(tile.fz + k);
        any |= dx * dx + dy * dy + dz * dz <= within;
    }
    return (any[0] | any[1] | any[2] | any[3]) != 0;
}

// Whether some point of the tile lies within the limit, with the squared
// distances in `d`: the same operations in the same order as the rule's
// (squaredDistance), two at a time.
bool anyWithin(const Tile& tile, const Query& q, const Limit& limit, double* d) {
    const Pair qx = {q.x, q.x}, qy = {q.y, q.y}, qz = {q.z, q.z}, within = {limit.exact, limit.exact};
    PairMask any = {0, 0};
    for (size_t k = 0; k < tile.padded; k += 2) {
        Pair dx = qx - load<Pair>(tile.x + k), dy = qy - load<Pair>(tile.y + k),
             dz = qz - load<Pair>(tile.z + k);
        Pair squared = dx * dx + dy * dy + dz * dz;
        std::memcpy(d + k, &squared, sizeof squared);
        any |= squared <= within;
    }
    return (any[0] | any[1]) != 0;
}

// Whether the tile has a point within a query's limit. The look in floats
// comes first while it spares the look in doubles; where it keeps passing
// tiles that have none (every candidate a hair from the limit), the query
// stops taking it (snapTuning::mostVainLooks).
using snapTuning::mostVainLooks;
bool tileHasAny(const Tile& tile, const Query& q, const Limit& limit, int& vainLooks, double* d) {
    if (vainLooks < mostVainLooks && !mayBeWithin(tile, q, limit)) return false;
    bool any = anyWithin(tile, q, limit, d);
    if (!any) vainLooks++;
    return any;
}

// A candidate as the rule ranks it: its squared distance rounded to a
// float, whether the distance lies below that float, its index.
struct Candidate {
    float best;
    bool below;
    int32_t index;
};

Candidate candidateAt(double d, int32_t index) {
    float best = float(d);
    return Candidate{best, d < best, index};
}

bool rankedFirst(const Candidate& a, const Candidate& b) {
    if (a.best != b.best) return a.best < b.best;
    if (a.below != b.below) return a.below;
    return a.below ? a.index > b.index : a.index < b.index;
}

// The squared distances of later candidates that can rank before one whose
// distance rounds to `best`: those that lie below it, as the rule itself
// compares. (Candidates come in index order: a later one that rounds to
// `best` but does not lie below it ranks after.)
Limit limitBelow(float best, double rlim) { return limitOf(std::min(rlim, oneDoubleDown(best))); }

bool stopped(const SnapScanControl& control) {
    return control.stop && control.stop->load(std::memory_order_relaxed);
}

void reportProgress(const SnapScanControl& control, double done) {
    if (control.progress) control.progress(std::min(1.0, done));
}

// Whether the points' indices rise strictly, from 0 up and below `end`.
bool ascending(const SnapPoint* points, size_t count, size_t end) {
    if (count && !points) return false;
    int64_t last = -1;
    for (size_t k = 0; k < count; k++) {
        if (points[k].index <= last || size_t(points[k].index) >= end) return false;
        last = points[k].index;
    }
    return true;
}

bool validInput(const SnapScanInput& in, const void* perTarget) {
    const size_t noEnd = size_t(std::numeric_limits<int32_t>::max()) + 1;
    return ascending(in.targets, in.targetCount, std::min(in.targetVertices, noEnd)) &&
           ascending(in.bases, in.baseCount, noEnd) && (in.targetCount == 0 || perTarget);
}

SnapScanResult refused() {
    SnapScanResult result;
    result.status = SnapScanStatus::refused;
    return result;
}

size_t roundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// Nearest mode: a query's best so far.
struct Best {
    Candidate chosen{0, false, -1};
    bool found;
    Limit limit;  // squared distances that can still win
    int vainLooks;
};

// The tile's pairs one by one (their squared distances `d`) in the rule's
// own loop, the limit set once after it: where base vertices come nearer
// and nearer, every pair is a new best.
void takeTile(Best& best, const Tile& tile, const double* d, double rlim) {
    for (size_t k = 0; k < tile.count; k++) {
        if (best.found ? !(d[k] < best.chosen.best) : !(d[k] <= rlim)) continue;
        best.chosen = candidateAt(d[k], tile.index[k]);
        best.found = true;
    }
    if (best.found) best.limit = limitBelow(best.chosen.best, rlim);
}

// Query tiles [firstTile, lastTile) of the slice from `first`, against the
// base vertices [baseBegin, baseEnd).
void scanQueryTiles(const SnapScanInput& in, size_t first, size_t sliceCount, size_t firstTile,
                    size_t lastTile, size_t baseBegin, size_t baseEnd, double rlim, Best* bests,
                    const SnapScanControl& control) {
    Tile tile;
    alignas(16) double d[tileSize];
    for (size_t t = firstTile; t < lastTile; t++) {
        size_t qBegin = t * queryTile, qEnd = std::min(sliceCount, qBegin + queryTile);
        for (size_t b = baseBegin; b < baseEnd; b += tileSize) {
            if (stopped(control)) return;
            fillTile(tile, in.bases, b, std::min(baseEnd, b + tileSize),
                     [](const SnapPoint&) { return true; });
            for (size_t s = qBegin; s < qEnd; s++) {
                const SnapPoint& p = in.targets[first + s];
                if (!isFinite(p)) continue;
                Query q = queryAt(p);
                if (tileHasAny(tile, q, bests[s].limit, bests[s].vainLooks, d))
                    takeTile(bests[s], tile, d, rlim);
            }
        }
    }
}

// One to one: a base vertex's list of the first candidates among the
// targets free when its round began. It keeps at least `keep` of them, as
// many as the base vertices before it in the round can take, so that one
// is still free at its turn; it has room for twice that, and once full it
// keeps the first `keep` and takes only what ranks before the last of them.
struct List {
    Candidate* entries;
    size_t count, keep;
    bool full;
    Candidate last;  // once full, the last one kept
    Limit limit;
    int vainLooks;
};

void addTile(List& list, const Tile& tile, const double* d) {
    for (size_t k = 0; k < tile.count; k++) {
        if (!(d[k] <= list.limit.exact)) continue;
        Candidate c = candidateAt(d[k], tile.index[k]);
        if (list.full && !rankedFirst(c, list.last)) continue;
        list.entries[list.count++] = c;
        if (list.count < 2 * list.keep) continue;
        std::nth_element(list.entries, list.entries + list.keep - 1, list.entries + list.count, rankedFirst);
        list.count = list.keep;
        list.last = list.entries[list.keep - 1];
        list.full = true;
    }
}

// The list's limit once full: what can rank before its last.
void narrow(List& list, double rlim) {
    if (list.full) list.limit = limitBelow(list.last.best, rlim);
}

// Base vertices [groupBegin, groupEnd) of the round from `first` (their
// lists), against the free targets [targetBegin, targetEnd).
void listGroups(const SnapScanInput& in, const unsigned char* available, size_t first, size_t groupBegin,
                size_t groupEnd, size_t targetBegin, size_t targetEnd, double rlim, List* lists,
                const SnapScanControl& control) {
    Tile tile;
    alignas(16) double d[tileSize];
    auto isFree = [available](const SnapPoint& p) { return available[p.index] != 0; };
    for (size_t t = targetBegin; t < targetEnd; t += tileSize) {
        if (stopped(control)) return;
        fillTile(tile, in.targets, t, std::min(targetEnd, t + tileSize), isFree);
        if (tile.count == 0) continue;
        for (size_t r = groupBegin; r < groupEnd; r++) {
            const SnapPoint& p = in.bases[first + r];
            if (!isFinite(p)) continue;
            Query q = queryAt(p);
            if (!tileHasAny(tile, q, lists[r].limit, lists[r].vainLooks, d)) continue;
            addTile(lists[r], tile, d);
            narrow(lists[r], rlim);
        }
    }
}

// The list's first candidate still free; false when none is.
bool firstFree(const List& list, const unsigned char* available, Candidate& chosen) {
    bool found = false;
    for (size_t k = 0; k < list.count; k++) {
        const Candidate& c = list.entries[k];
        if (!available[c.index] || (found && !rankedFirst(c, chosen))) continue;
        chosen = c;
        found = true;
    }
    return found;
}

}  // namespace

SnapScanResult snapScanNearest(const SnapScanInput& in, float squaredRange, int32_t* moves,
                               const SnapParallel& parallel, const SnapScanControl& control) {
    if (!validInput(in, moves)) return refused();
    SnapScanResult result;
    if (!(squaredRange > 0) || in.targetCount == 0 || in.baseCount == 0) return result;
    const double rlim = squaredRange;
    const size_t threads = parallel.partsFor(std::numeric_limits<size_t>::max());
    const size_t slice = std::min(in.targetCount, queryTile * queryTilesPerThread * threads);
    const size_t chunk = roundUp(
        std::max<size_t>(tileSize, size_t(pairsPerPiece * double(threads) / double(slice))), tileSize);
    const double total = double(in.targetCount) * double(in.baseCount);
    double done = 0;
    std::vector<Best> bests(slice);
    for (size_t first = 0; first < in.targetCount; first += slice) {
        const size_t n = std::min(slice, in.targetCount - first);
        std::fill(bests.begin(), bests.end(), Best{Candidate{0, false, -1}, false, limitOf(rlim), 0});
        for (size_t b = 0; b < in.baseCount; b += chunk) {
            const size_t bEnd = std::min(in.baseCount, b + chunk);
            const double pairs = double(n) * double(bEnd - b);
            parallel.forEachPart((n + queryTile - 1) / queryTile,
                                 [&](size_t t0, size_t t1) {
                                     scanQueryTiles(in, first, n, t0, t1, b, bEnd, rlim, bests.data(),
                                                    control);
                                 },
                                 size_t(pairs / 64));
            if (stopped(control)) {
                result.status = SnapScanStatus::stopped;
                return result;
            }
            done += pairs;
            reportProgress(control, done / total);
        }
        for (size_t s = 0; s < n; s++) {
            const Best& best = bests[s];
            if (!best.found || !(best.chosen.best > 0)) continue;
            moves[in.targets[first + s].index] = best.chosen.index;
            result.moved++;
        }
    }
    reportProgress(control, 1);
    return result;
}

SnapScanResult snapScanOneToOne(const SnapScanInput& in, float squaredRange, unsigned char* available,
                                int32_t* moves, const SnapParallel& parallel,
                                const SnapScanControl& control) {
    if (!validInput(in, moves) || (in.targetCount && !available)) return refused();
    SnapScanResult result;
    if (!(squaredRange > 0)) return result;
    const double rlim = squaredRange;
    size_t freeLeft = 0;
    for (size_t k = 0; k < in.targetCount; k++)
        freeLeft += available[in.targets[k].index] != 0 && isFinite(in.targets[k]);
    const size_t threads = parallel.partsFor(std::numeric_limits<size_t>::max());
    const size_t chunk = roundUp(
        std::max<size_t>(tileSize, size_t(pairsPerPiece * double(threads) / double(scanRound))), tileSize);
    // Room for the lists of a round: twice as many candidates as each keeps.
    std::vector<Candidate> room(scanRound * (scanRound + 1));
    std::vector<List> lists(scanRound);
    for (size_t first = 0; first < in.baseCount && freeLeft > 0; first += scanRound) {
        const size_t round = std::min(scanRound, in.baseCount - first);
        for (size_t r = 0; r < round; r++)
            lists[r] =
                List{room.data() + r * (r + 1), 0, r + 1, false, Candidate{0, false, -1}, limitOf(rlim), 0};
        const size_t groups = (round + queryGroup - 1) / queryGroup;
        for (size_t t = 0; t < in.targetCount; t += chunk) {
            const size_t tEnd = std::min(in.targetCount, t + chunk);
            parallel.forEachPart(
                groups,
                [&](size_t g0, size_t g1) {
                    listGroups(in, available, first, g0 * queryGroup, std::min(round, g1 * queryGroup), t,
                               tEnd, rlim, lists.data(), control);
                },
                size_t(double(round) * double(tEnd - t) / 64));
            if (stopped(control)) {
                result.status = SnapScanStatus::stopped;
                return result;
            }
        }
        for (size_t r = 0; r < round; r++) {
            Candidate chosen{0, false, -1};
            if (!firstFree(lists[r], available, chosen) || !(chosen.best > 0)) continue;
            available[chosen.index] = 0;
            moves[chosen.index] = in.bases[first + r].index;
            result.moved++;
            freeLeft--;
        }
        reportProgress(control, double(first + round) / double(in.baseCount));
    }
    reportProgress(control, 1);
    return result;
}
