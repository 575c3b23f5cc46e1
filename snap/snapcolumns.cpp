// The column grid in four parts: building the columns, the exact query,
// removing taken vertices, and an order for queries whose order does not
// matter.
#include "snapcolumns.h"

#include "snapscatter.h"
#include "snapsearch.h"
#include "snapthreads.h"
#include "snaptuning.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

// --- Building --------------------------------------------------------------

// Columns serve when a query at full range looks at a few of them (checked
// before they are made) and a vertex's column holds few others (checked as
// they are counted): then no query costs more than a few dozen candidates.
// Otherwise (a range far wider than the cells the vertex count allows;
// clusters, stacks of copies or a stray vertex crowding the vertices into
// few columns) they do not.
bool SnapColumns::build(SnapPoints& scratch, bool onlyIfServing, const SnapParallel& parallel) {
    if (points.empty()) return true;
    chooseColumns(float(rlim), parallel);
    if (onlyIfServing && !(rangeHalf * inverseCellSize <= snapTuning::widestColumnReach)) return false;
    if (!sortIntoColumns(scratch, onlyIfServing, parallel)) return false;
    liveCount = points.size();
    return true;
}

// Columns about the range wide keep typical queries to a few columns. A cap
// from the point density keeps a range larger than the model from putting
// everything into a few columns, and there are never more columns than
// candidates.
void SnapColumns::chooseColumns(float squaredRange, const SnapParallel& parallel) {
    double low[3], high[3];
    boundsOf(points, parallel, low, high);
    double extent[3];
    for (int axis = 0; axis < 3; axis++) extent[axis] = high[axis] - low[axis];
    alongAxis = 0;
    for (int axis = 1; axis < 3; axis++)
        if (extent[axis] < extent[alongAxis]) alongAxis = axis;
    sideAxis[0] = alongAxis == 0 ? 1 : 0;
    sideAxis[1] = alongAxis == 2 ? 1 : 2;
    // Rows of columns are shared out among threads: the more rows the better.
    if (extent[sideAxis[1]] > extent[sideAxis[0]]) std::swap(sideAxis[0], sideAxis[1]);
    double across[2] = {extent[sideAxis[0]], extent[sideAxis[1]]};
    for (int side = 0; side < 2; side++) origin[side] = low[sideAxis[side]];

    double n = double(points.size());
    double largest = std::max(extent[0], std::max(extent[1], extent[2]));
    double cellSize = 1;
    if (across[0] > 0 || across[1] > 0) {
        double area = 2 * (extent[0] * extent[1] + extent[1] * extent[2] + extent[2] * extent[0]);
        const double spacings = snapTuning::narrowestCellSpacings;
        double capSize = area > 0 ? spacings * std::sqrt(area / n) : spacings * largest / n;
        cellSize = std::sqrt(double(squaredRange));
        if (!(cellSize <= capSize)) cellSize = capSize;
        for (int widening = 0;; widening++) {  // until the columns are no more than the candidates
            double columns = (std::floor(across[0] / cellSize) + 1) * (std::floor(across[1] / cellSize) + 1);
            if (columns <= n) break;
            if (widening == snapTuning::mostCellWidenings) {  // a single column
                cellSize = 2 * largest;
                break;
            }
            cellSize *= std::sqrt(columns / n) * snapTuning::cellWidening;
        }
    }
    inverseCellSize = 1 / cellSize;
    for (int side = 0; side < 2; side++)
        dimension[side] = int(std::floor(across[side] * inverseCellSize)) + 1;
}

// Clamped to the grid before any conversion, so no NaN or out-of-range value
// ever becomes an integer.
int SnapColumns::columnCoordinate(double value, int side) const {
    double t = (value - origin[side]) * inverseCellSize;
    if (!(t > 0)) return 0;
    if (t >= double(dimension[side] - 1)) return dimension[side] - 1;
    return int(t);
}

size_t SnapColumns::columnOf(const SnapPoint& p) const {
    return size_t(columnCoordinate(coordinate(p, sideAxis[0]), 0)) * size_t(dimension[1]) +
           size_t(columnCoordinate(coordinate(p, sideAxis[1]), 1));
}

// Rows of columns taken together; a strip's columns lie one after another.
// Strip of row a: a * count / rows, so that every strip has at least one row
// (looked up: a 64-bit division is slow on 32-bit processors).
struct SnapColumns::Strips {
    Strips(size_t count, int rows) : count(count), rows(rows), stripOfRow(size_t(rows)) {
        uint64_t rowTimesCount = 0, nextStripTimesRows = uint64_t(rows);
        uint32_t strip = 0;
        for (int row = 0; row < rows; row++, rowTimesCount += count) {
            for (; nextStripTimesRows <= rowTimesCount; nextStripTimesRows += uint64_t(rows)) strip++;
            stripOfRow[size_t(row)] = strip;
        }
    }
    size_t of(int row) const { return stripOfRow[size_t(row)]; }
    int firstRow(size_t strip) const { return int((uint64_t(strip) * uint64_t(rows) + count - 1) / count); }

    size_t count;
    int rows;
    std::vector<uint32_t> stripOfRow;
};

// One strip per few rows when threads share the work (the more strips, the
// better they balance), else one.
SnapColumns::Strips SnapColumns::stripsFor(size_t items, const SnapParallel& parallel) const {
    unsigned threads = parallel.partsFor(items);
    return Strips(
        threads > 1 ? std::min(size_t(dimension[0]), size_t(threads) * snapTuning::stripsPerThread) : 1,
        dimension[0]);
}

// Copies the items into `scratch` strip by strip, chunks of them on each
// thread; returns where each strip begins (one more entry for the end).
std::vector<uint32_t> SnapColumns::groupByStrip(const SnapPoints& items, const Strips& strips,
                                                SnapPoint* scratch, const SnapParallel& parallel) const {
    size_t n = items.size();
    unsigned threads = parallel.partsFor(n);
    size_t chunks = threads > 1 ? size_t(threads) * snapTuning::chunksPerThread : 1;
    auto stripOf = [&](size_t i) {
        return strips.of(columnCoordinate(coordinate(items[i], sideAxis[0]), 0));
    };
    std::vector<uint32_t> stripStart;
    scatterByKey(
        n, strips.count, chunks, parallel, stripOf, stripOf,
        [&](size_t i, uint32_t slot) { scratch[slot] = items[i]; }, &stripStart);
    return stripStart;
}

// Puts the items in column order and fills `start` with where each column
// begins (one more entry for the end). Shared out among threads in two
// steps: chunks of items are copied out by strip of rows into a scratch
// array, then each strip's columns are counted, the strip copied back by
// column and its columns sorted. With `onlyIfServing`, says whether the
// columns serve; once a column too long for them is counted the strips left
// are not sorted, and the items are all put back, grouped by strip.
bool SnapColumns::groupByColumn(SnapPoints& items, SnapArray<uint32_t>& start, SnapPoints& scratch,
                                bool onlyIfServing, const SnapParallel& parallel) const {
    size_t n = items.size();
    size_t columnCount = size_t(dimension[0]) * size_t(dimension[1]);
    // However they fall, the counts' squares add up to n * n / columnCount
    // at least: with that many items a column, the crowding checked below is
    // too high before they are moved.
    if (onlyIfServing && n > snapTuning::mostColumnCrowding * columnCount) return false;
    start.allocate(columnCount + 1);
    Strips strips = stripsFor(n, parallel);
    scratch.resize(n);
    std::vector<uint32_t> stripStart = groupByStrip(items, strips, scratch.data(), parallel);

    // Each column's start counts its items, then moves up while it is filled
    // (ending on the next column's start) and is moved back.
    std::atomic<uint64_t> crowding{0};
    std::atomic<bool> tooLong{false};
    parallel.forEachPart(
        strips.count,
        [&](size_t first, size_t last) {
            uint64_t here = 0;
            for (size_t strip = first; strip < last; strip++) {
                size_t begin = size_t(strips.firstRow(strip)) * size_t(dimension[1]);
                size_t end = size_t(strips.firstRow(strip + 1)) * size_t(dimension[1]);
                std::fill(&start[begin], &start[begin] + (end - begin), 0);
                for (uint32_t i = stripStart[strip]; i < stripStart[strip + 1]; i++)
                    start[columnOf(scratch[i])]++;
                uint32_t next = stripStart[strip];
                for (size_t c = begin; c < end; c++) {
                    uint32_t inColumn = start[c];
                    here += uint64_t(inColumn) * inColumn;
                    if (onlyIfServing && inColumn > snapTuning::longestColumn) tooLong.store(true);
                    start[c] = next;
                    next += inColumn;
                }
                if (tooLong.load(std::memory_order_relaxed)) continue;
                for (uint32_t i = stripStart[strip]; i < stripStart[strip + 1]; i++)
                    items[start[columnOf(scratch[i])]++] = scratch[i];
                for (size_t c = end - 1; c > begin; c--) start[c] = start[c - 1];
                start[begin] = stripStart[strip];
                sortColumns(items, start, begin, end, stripStart[strip + 1]);
            }
            crowding += here;
        },
        n);
    if (tooLong.load()) {
        parallel.forEachPart(n, [&](size_t begin, size_t end) {
            std::copy(scratch.begin() + begin, scratch.begin() + end, items.begin() + begin);
        });
        return false;
    }
    start[columnCount] = uint32_t(n);
    return !onlyIfServing || crowding.load() <= snapTuning::mostColumnCrowding * uint64_t(n);
}

// Along the column's axis first; then by the bits of the position and the
// index, so that copies of one position lie together in index order (+0 and
// -0 stay apart: a vertex moved onto one must get its very bits).
// Columns [first, last); the last one ends at `lastEnd` (the next one's
// start may not be known yet).
void SnapColumns::sortColumns(SnapPoints& items, const SnapArray<uint32_t>& start, size_t first, size_t last,
                              uint32_t lastEnd) const {
    int axis = alongAxis;
    for (size_t c = first; c < last; c++) {
        uint32_t end = c + 1 < last ? start[c + 1] : lastEnd;
        if (end - start[c] < 2) continue;
        std::sort(items.begin() + start[c], items.begin() + end,
                  [axis](const SnapPoint& p, const SnapPoint& q) {
                      double along = coordinate(p, axis), otherAlong = coordinate(q, axis);
                      if (along != otherAlong) return along < otherAlong;
                      return bitsThenIndexBefore(p, q);
                  });
    }
}

// Groups the candidates by column and sorts each column along its axis;
// with `onlyIfServing`, false (nothing changed) when columns would not serve.
bool SnapColumns::sortIntoColumns(SnapPoints& scratch, bool onlyIfServing, const SnapParallel& parallel) {
    SnapArray<uint32_t> start;
    if (!groupByColumn(points, start, scratch, onlyIfServing, parallel)) return false;
    mergeCoincident(start, parallel);
    columns.allocate(start.size() - 1);
    parallel.forEachPart(
        columns.size(),
        [&](size_t first, size_t last) {
            for (size_t c = first; c < last; c++) columns[c] = ColumnRange{start[c], start[c + 1], 0};
        },
        points.size());
    return true;
}

// Copies of one position lie next to each other inside a column once sorted.
bool SnapColumns::anyCopies(const SnapArray<uint32_t>& start, const SnapParallel& parallel) const {
    std::atomic<bool> copies{false};
    size_t columnCount = start.size() - 1;
    parallel.forEachPart(
        columnCount,
        [&](size_t first, size_t last) {
            for (size_t c = first; c < last && !copies.load(std::memory_order_relaxed); c++)
                for (uint32_t slot = start[c] + 1; slot < start[c + 1]; slot++)
                    if (samePosition(points[slot], points[slot - 1])) copies.store(true);
        },
        points.size());
    return copies.load();
}

// Closes up each column so that copies of one position take one slot, their
// indices going to `members`; `start` is moved along.
void SnapColumns::mergeCoincident(SnapArray<uint32_t>& start, const SnapParallel& parallel) {
    if (!anyCopies(start, parallel)) return;  // the usual case: no runs, no memory for them
    makeRoomForCopies(points.size(), parallel);
    uint32_t kept = 0;
    for (size_t c = 0; c + 1 < start.size(); c++) {
        uint32_t end = start[c + 1];
        uint32_t slot = start[c];
        start[c] = kept;
        while (slot < end) {
            uint32_t first = kept;
            points[kept] = points[slot];
            runs[kept].low = slot;
            for (; slot < end && samePosition(points[slot], points[first]); slot++)
                members[slot] = points[slot].index;
            runs[kept].high = slot;
            kept++;
        }
    }
    start[start.size() - 1] = kept;
    points.resize(kept);
    runs.resize(kept);
    points.shrink_to_fit();
    runs.shrink_to_fit();
}

// --- The exact query -------------------------------------------------------

bool SnapColumns::squareAround(const SnapPosition& q, double bound, Square& square) const {
    for (int side = 0; side < 2; side++) {
        double centre = coordinate(q, sideAxis[side]);
        double half = widenedHalfWidth(bound, centre, rlim, rangeHalf);
        double low = ((centre - half) - origin[side]) * inverseCellSize;
        double high = ((centre + half) - origin[side]) * inverseCellSize;
        if (high < 0 || low >= double(dimension[side])) return false;
        square.low[side] = low > 0 ? int(low) : 0;
        square.high[side] = high < double(dimension[side] - 1) ? int(high) : dimension[side] - 1;
    }
    return true;
}

SnapColumns::Window SnapColumns::windowAround(const SnapPosition& q, double bound) const {
    double centre = coordinate(q, alongAxis);
    double half = widenedHalfWidth(bound, centre, rlim, rangeHalf);
    return Window{centre - half, centre + half};
}

// The column's candidates lie sorted along `Axis`; in a long column only those
// inside the window can be within the bound.
template <int Axis>
void SnapColumns::considerColumnAlong(size_t column, const SnapPosition& q, const Window& window,
                                      SnapSearch& search) const {
    const SnapPoint* begin = points.data() + columns[column].start;
    const SnapPoint* end = points.data() + columns[column].end;
    search.steps++;
    if (end - begin <= ptrdiff_t(snapTuning::shortColumn)) {
        search.steps += uint64_t(end - begin);
        for (const SnapPoint* p = begin; p != end; ++p) {
            double d = squaredDistance(*p, q);
            if (d <= rlim && p->index >= 0) search.consider(d, *p, int(p - points.data()));
        }
        return;
    }
    const SnapPoint* p = std::lower_bound(begin, end, window.low, [](const SnapPoint& point, double low) {
        return coordinate(point, Axis) < low;
    });
    const SnapPoint* first = p;
    for (; p != end && coordinate(*p, Axis) <= window.high; ++p) {
        if (p->index < 0) continue;
        double d = squaredDistance(*p, q);
        if (d <= rlim) search.consider(d, *p, int(p - points.data()));
    }
    search.steps += uint64_t(p - first);
}

void SnapColumns::considerColumn(size_t column, const SnapPosition& q, const Window& window,
                                 SnapSearch& search) const {
    if (alongAxis == 0)
        considerColumnAlong<0>(column, q, window, search);
    else if (alongAxis == 1)
        considerColumnAlong<1>(column, q, window, search);
    else
        considerColumnAlong<2>(column, q, window, search);
}

SnapChoice SnapColumns::choose(const SnapPosition& q, float& best, const SnapFilter* filter,
                               uint64_t* steps) const {
    SnapSearch search(*this, filter);
    find(q, search);
    countWork(search.steps);
    if (steps) *steps = search.steps;
    return search.seen.winner(initialBest, best);
}

SnapCandidates SnapColumns::candidates(const SnapPosition& q, const SnapFilter* filter) const {
    SnapSearch search(*this, filter);
    find(q, search);
    countWork(search.steps);
    return search.seen;
}

// Visits the columns in square rings around q's column, narrowing the search
// as nearer candidates turn up. Each column is visited at most once and there
// are no more columns than candidates, so no query costs more than a look at
// every candidate.
void SnapColumns::find(const SnapPosition& q, SnapSearch& search) const {
    Square square;
    if (liveCount == 0 || !squareAround(q, rlim, square)) return;
    if (square.high[0] - square.low[0] < snapTuning::squareSide &&
        square.high[1] - square.low[1] < snapTuning::squareSide)
        return searchInSquare(q, square, search);
    int centre[2] = {columnCoordinate(coordinate(q, sideAxis[0]), 0),
                     columnCoordinate(coordinate(q, sideAxis[1]), 1)};
    double bound = rlim;
    Window window = windowAround(q, bound);
    for (int ring = 0;; ring++) {
        int low[2], high[2];
        for (int side = 0; side < 2; side++) {
            low[side] = std::max(square.low[side], centre[side] - ring);
            high[side] = std::min(square.high[side], centre[side] + ring);
        }
        for (int a = low[0]; a <= high[0]; a++) {
            bool onRingEdge = std::abs(a - centre[0]) == ring;
            int step = onRingEdge ? 1 : 2 * ring;
            for (int b = onRingEdge ? low[1] : centre[1] - ring; b <= high[1]; b += step) {
                if (b < low[1]) continue;
                size_t column = size_t(a) * size_t(dimension[1]) + size_t(b);
                considerColumn(column, q, window, search);
                if (search.bound(rlim) != bound) {
                    bound = search.bound(rlim);
                    window = windowAround(q, bound);
                }
            }
        }
        if (!squareAround(q, bound, square)) break;
        bool squareInsideRings = true;
        for (int side = 0; side < 2; side++) {
            if (square.low[side] < centre[side] - ring || square.high[side] > centre[side] + ring)
                squareInsideRings = false;
        }
        if (squareInsideRings) break;
    }
}

// The whole range covers only a few columns (columns are at least the range
// wide unless the model is dense for it): those are visited in turn.
void SnapColumns::searchInSquare(const SnapPosition& q, const Square& square, SnapSearch& search) const {
    double bound = rlim;
    Window window = windowAround(q, bound);
    for (int a = square.low[0]; a <= square.high[0]; a++) {
        size_t rowStart = size_t(a) * size_t(dimension[1]);
        // The row's columns lie one after another: a short stretch is looked
        // at in one go (slots between closed-up columns are marked removed).
        uint32_t begin = columns[rowStart + size_t(square.low[1])].start;
        uint32_t end = columns[rowStart + size_t(square.high[1])].end;
        if (end - begin <= snapTuning::shortStretch) {
            considerStretch(begin, end, q, search);
            continue;
        }
        for (int b = square.low[1]; b <= square.high[1]; b++) {
            considerColumn(rowStart + size_t(b), q, window, search);
            if (search.bound(rlim) != bound) {
                bound = search.bound(rlim);
                window = windowAround(q, bound);
            }
        }
    }
}

void SnapColumns::considerStretch(uint32_t begin, uint32_t end, const SnapPosition& q,
                                  SnapSearch& search) const {
    search.steps += end - begin;
    for (uint32_t slot = begin; slot < end; slot++) {
        const SnapPoint& p = points[slot];
        double d = squaredDistance(p, q);
        if (d <= rlim && p.index >= 0) search.consider(d, p, int(slot));
    }
}

SnapColumns::NeighbourRows SnapColumns::neighbourRows(const SnapPoint& p) const {
    int a = columnCoordinate(coordinate(p, sideAxis[0]), 0);
    int b = columnCoordinate(coordinate(p, sideAxis[1]), 1);
    size_t first = size_t(std::max(b - 1, 0)), last = size_t(std::min(b + 1, dimension[1] - 1));
    NeighbourRows rows;
    rows.count = 0;
    for (int row = std::max(a - 1, 0); row <= std::min(a + 1, dimension[0] - 1); row++, rows.count++) {
        size_t rowStart = size_t(row) * size_t(dimension[1]);
        rows.first[rows.count] = rowStart + first;
        rows.last[rows.count] = rowStart + last;
    }
    return rows;
}

// The fetches stay in the bodies of the functions asked for them: the
// compiler takes a helper that only reads and fetches for one without effect
// and drops the call, fetches and all.

// Both ends of the three neighbouring columns in each of three rows: with
// their 12-byte entries the three may straddle two cache lines.
void SnapColumns::prefetchColumns(const SnapPoint& p) const {
    if (columns.empty()) return;
    const NeighbourRows rows = neighbourRows(p);
    for (int r = 0; r < rows.count; r++) {
        __builtin_prefetch(&columns[rows.first[r]]);
        __builtin_prefetch(&columns[rows.last[r]]);
    }
}

// The stretch of candidates in each of the three rows, both its ends.
void SnapColumns::prefetchCandidates(const SnapPoint& p) const {
    if (columns.empty()) return;
    const NeighbourRows rows = neighbourRows(p);
    for (int r = 0; r < rows.count; r++) {
        uint32_t begin = columns[rows.first[r]].start, end = columns[rows.last[r]].end;
        if (begin < end) {
            __builtin_prefetch(&points[begin]);
            __builtin_prefetch(&points[end - 1]);
        }
    }
}

void SnapColumns::prefetchColumnOf(const SnapChoice& chosen) const {
    if (chosen.slot < 0 || columns.empty()) return;
    __builtin_prefetch(&columns[columnOf(points[size_t(chosen.slot)])]);
}

// --- Removal of taken vertices ---------------------------------------------

// A chosen copy leaves its run from the low or the high end (only those are
// ever chosen). Emptied slots stay in place, marked, until they are the larger
// part of their column; then the column is closed up, keeping its order.
void SnapColumns::remove(const SnapChoice& chosen) {
    if (!removable || chosen.slot < 0) return;
    SnapPoint& p = points[size_t(chosen.slot)];
    if (p.index < 0) return;
    int taken = 0;
    if (!takeFromSlot(chosen, taken)) return;
    size_t column = columnOf(p);
    ColumnRange& range = columns[column];
    range.dead++;
    if (range.dead > snapTuning::mostDeadInColumn * (range.end - range.start)) compactColumn(column);
}

size_t SnapColumns::removeUnavailable(const unsigned char* available, const SnapParallel& parallel) {
    if (!removable || !runs.empty()) return 0;
    std::atomic<size_t> removed{0};
    parallel.forEachPart(
        columns.size(),
        [&](size_t first, size_t last) {
            size_t here = 0;
            for (size_t column = first; column < last; column++) {
                ColumnRange& range = columns[column];
                for (uint32_t slot = range.start; slot < range.end; slot++) {
                    SnapPoint& p = points[slot];
                    if (p.index < 0 || available[p.index]) continue;
                    p.index = -1;
                    range.dead++;
                    here++;
                }
                if (range.dead > snapTuning::mostDeadInColumn * (range.end - range.start))
                    compactColumn(column);
            }
            removed += here;
        },
        points.size());
    liveCount -= removed.load();
    return removed.load();
}

void SnapColumns::compactColumn(size_t column) {
    ColumnRange& range = columns[column];
    uint32_t kept = range.start;
    for (uint32_t slot = range.start; slot < range.end; slot++)
        if (points[slot].index >= 0) {
            points[kept] = points[slot];
            if (!runs.empty()) runs[kept] = runs[slot];
            kept++;
        }
    for (uint32_t slot = kept; slot < range.end; slot++) points[slot].index = -1;
    range.end = kept;
    range.dead = 0;
}

// --- The order of queries --------------------------------------------------

// By strip of rows: a strip's columns lie one after another.
SnapOrder SnapColumns::orderInRounds(const SnapPoints& queries, size_t round,
                                     const SnapParallel& parallel) const {
    SnapRounds rounds(queries.size(), round, parallel);
    size_t stripsWanted = std::min(stripsFor(queries.size(), parallel).count, rounds.placesWanted());
    Strips strips(points.empty() ? 1 : std::min(stripsWanted, size_t(dimension[0])), dimension[0]);
    auto placeOf = [&](size_t j) {
        return strips.of(columnCoordinate(coordinate(queries[j], sideAxis[0]), 0));
    };
    return rounds.order(strips.count, parallel, placeOf, placeOf);
}
