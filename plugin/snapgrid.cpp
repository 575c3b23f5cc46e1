#include "snapgrid.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

const uint64_t kNoKey = ~uint64_t(0);
const int kCellBits = 21;
const int kMostCellsPerAxis = 1 << 20;
const size_t kNoSlot = ~size_t(0);

double squaredDistance(const SnapPoint& p, const MQPoint& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

double coordinate(const MQPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
double coordinate(const SnapPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

bool isFinitePosition(const MQPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Follows the exhaustive search without visiting candidates in index order.
// That search keeps the best as min(initial, rounded distances seen so far),
// so its final best is the smallest rounded distance M, and it ends on the
// last candidate that lowered the best: the lowest index among those rounding
// to M (it lowers the best from above M), or a later one of them whose exact
// distance lies below M. Candidates rounding above M never decide anything.
class SnapGrid::Choice {
public:
    explicit Choice(float initialBest) : initialBest(initialBest) {}

    void consider(double d, const SnapPoint& p, int slot) {
        float rounded = float(d);
        if (found && rounded > best) return;
        if (!found || rounded < best) {
            found = true;
            best = rounded;
            lowest = -1;
            lastBelow = -1;
        }
        if (lowest < 0 || p.index < lowestIndex) {
            lowest = slot;
            lowestIndex = p.index;
        }
        if (d < double(best) && (lastBelow < 0 || p.index > lastBelowIndex)) {
            lastBelow = slot;
            lastBelowIndex = p.index;
        }
    }

    // Candidates farther than this can no longer change the outcome.
    double bound(double rlim) const {
        if (!found) return rlim;
        double next = std::nextafter(best, std::numeric_limits<float>::infinity());
        return next < rlim ? next : rlim;
    }

    int winner(float& bestOut) const {
        if (!found) return -1;
        int slot = -1;
        int index = -1;
        if (best < initialBest) {  // otherwise the lowest one never lowered it
            slot = lowest;
            index = lowestIndex;
        }
        if (lastBelow >= 0 && lastBelowIndex > index) slot = lastBelow;
        if (slot >= 0) bestOut = best;
        return slot;
    }

private:
    float initialBest;
    bool found = false;
    float best = 0;
    int lowest = -1, lowestIndex = 0;
    int lastBelow = -1, lastBelowIndex = 0;
};

SnapGrid::SnapGrid(std::vector<SnapPoint> candidates, float squaredRange)
    : points(std::move(candidates)), rlim(squaredRange), initialBest(2 * squaredRange) {
    liveCount = points.size();
    if (points.empty()) return;
    chooseCellSize(squaredRange);
    groupByCell();
}

// Cells about the range wide keep typical queries to a few cells; a cap from
// the point density keeps a range larger than the model from putting
// everything into one cell, and a floor keeps cell coordinates in 21 bits.
void SnapGrid::chooseCellSize(float squaredRange) {
    double low[3], high[3];
    for (int axis = 0; axis < 3; axis++) low[axis] = high[axis] = coordinate(points[0], axis);
    for (const SnapPoint& p : points) {
        for (int axis = 0; axis < 3; axis++) {
            double v = coordinate(p, axis);
            if (v < low[axis]) low[axis] = v;
            if (v > high[axis]) high[axis] = v;
        }
    }
    double extent[3], largest = 0;
    for (int axis = 0; axis < 3; axis++) {
        origin[axis] = low[axis];
        extent[axis] = high[axis] - low[axis];
        if (extent[axis] > largest) largest = extent[axis];
    }
    double cellSize = 1;
    if (largest > 0) {
        double n = double(points.size());
        double floorSize = largest / kMostCellsPerAxis;
        double area = 2 * (extent[0] * extent[1] + extent[1] * extent[2] + extent[2] * extent[0]);
        double capSize = area > 0 ? 2 * std::sqrt(area / n) : 2 * largest / n;
        if (capSize < floorSize) capSize = floorSize;
        cellSize = std::sqrt(double(squaredRange));
        if (!(cellSize <= capSize)) cellSize = capSize;
        if (cellSize < floorSize) cellSize = floorSize;
    }
    inverseCellSize = 1 / cellSize;
    for (int axis = 0; axis < 3; axis++) {
        double cellsAcross = std::floor(extent[axis] * inverseCellSize);
        dimension[axis] = (cellsAcross < kMostCellsPerAxis ? int(cellsAcross) : kMostCellsPerAxis) + 1;
    }
}

// Clamped to the grid before any conversion, so no NaN or out-of-range value
// ever becomes an integer.
int SnapGrid::cellCoordinate(double value, int axis) const {
    double t = (value - origin[axis]) * inverseCellSize;
    if (!(t > 0)) return 0;
    if (t >= double(dimension[axis] - 1)) return dimension[axis] - 1;
    return int(t);
}

uint64_t SnapGrid::keyOf(const int cell[3]) const {
    return uint64_t(cell[0]) | uint64_t(cell[1]) << kCellBits | uint64_t(cell[2]) << (2 * kCellBits);
}

// Neighbours along x land in neighbouring slots, so a query's cells share
// cache lines.
size_t SnapGrid::slotOf(const int cell[3]) const {
    uint64_t row = uint64_t(cell[1]) * 0x9E3779B97F4A7C15ull ^ uint64_t(cell[2]) * 0xC2B2AE3D27D4EB4Full;
    row ^= row >> 29;
    return size_t(row + uint64_t(cell[0])) & mask;
}

size_t SnapGrid::findOrAdd(const SnapPoint& p) {
    int cell[3] = {cellCoordinate(p.x, 0), cellCoordinate(p.y, 1), cellCoordinate(p.z, 2)};
    uint64_t key = keyOf(cell);
    size_t slot = slotOf(cell);
    while (cells[slot].key != key && cells[slot].key != kNoKey) slot = (slot + 1) & mask;
    cells[slot].key = key;
    return slot;
}

size_t SnapGrid::findSlot(const int cell[3]) const {
    uint64_t key = keyOf(cell);
    size_t slot = slotOf(cell);
    while (cells[slot].key != key) {
        if (cells[slot].key == kNoKey) return kNoSlot;
        slot = (slot + 1) & mask;
    }
    return slot;
}

// Counts the candidates of every cell, then permutes them in place so that
// each cell's candidates lie together.
void SnapGrid::groupByCell() {
    size_t capacity = 4;
    while (capacity < points.size() + points.size() / 2) capacity *= 2;
    cells.assign(capacity, Cell{kNoKey, 0, 0});
    mask = capacity - 1;
    for (const SnapPoint& p : points) cells[findOrAdd(p)].count++;

    std::vector<uint32_t> next(capacity);
    uint32_t start = 0;
    for (size_t slot = 0; slot < capacity; slot++) {
        cells[slot].start = start;
        next[slot] = start;
        start += cells[slot].count;
    }
    for (size_t slot = 0; slot < capacity; slot++) {
        uint32_t end = cells[slot].start + cells[slot].count;
        while (next[slot] < end) {
            size_t home = findOrAdd(points[next[slot]]);
            if (home == slot)
                next[slot]++;
            else
                std::swap(points[next[slot]], points[next[home]++]);
        }
    }
}

// The cells that can hold a candidate whose squared distance from q is at
// most `bound`; false when there are none. The half-width is widened by far
// more than the rounding of the distance and of the subtraction, so no such
// candidate falls outside.
bool SnapGrid::boxAround(const MQPoint& q, double bound, CellBox& box) const {
    double half = std::sqrt(bound);
    for (int axis = 0; axis < 3; axis++) {
        double centre = coordinate(q, axis);
        double widened = half + half * 0x1p-40 + std::fabs(centre) * 0x1p-40;
        double low = ((centre - widened) - origin[axis]) * inverseCellSize;
        double high = ((centre + widened) - origin[axis]) * inverseCellSize;
        if (high < 0 || low >= double(dimension[axis])) return false;
        box.low[axis] = low > 0 ? int(low) : 0;
        box.high[axis] = high < double(dimension[axis] - 1) ? int(high) : dimension[axis] - 1;
    }
    return true;
}

void SnapGrid::considerCell(const Cell& cell, const MQPoint& q, Choice& choice) const {
    uint32_t end = cell.start + cell.count;
    for (uint32_t slot = cell.start; slot < end; slot++) {
        double d = squaredDistance(points[slot], q);
        if (d <= rlim) choice.consider(d, points[slot], int(slot));
    }
}

void SnapGrid::considerAll(const MQPoint& q, Choice& choice) const {
    for (size_t slot = 0; slot < points.size(); slot++) {
        if (points[slot].index < 0) continue;
        double d = squaredDistance(points[slot], q);
        if (d <= rlim) choice.consider(d, points[slot], int(slot));
    }
}

// Visits the cells in rings around q's cell, shrinking the box as nearer
// candidates turn up. When the rings would cost more than looking at every
// candidate, it looks at every candidate instead.
int SnapGrid::choose(const MQPoint& q, float& best) const {
    Choice choice(initialBest);
    CellBox box;
    if (liveCount == 0 || !boxAround(q, rlim, box)) return -1;
    int centre[3] = {cellCoordinate(q.x, 0), cellCoordinate(q.y, 1), cellCoordinate(q.z, 2)};
    size_t cellsVisited = 0;
    size_t budget = 2 * points.size() + 64;
    for (int ring = 0;; ring++) {
        int low[3], high[3];
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = box.low[axis] > centre[axis] - ring ? box.low[axis] : centre[axis] - ring;
            high[axis] = box.high[axis] < centre[axis] + ring ? box.high[axis] : centre[axis] + ring;
        }
        for (int z = low[2]; z <= high[2]; z++) {
            for (int y = low[1]; y <= high[1]; y++) {
                bool onRingFace = std::abs(z - centre[2]) == ring || std::abs(y - centre[1]) == ring;
                int step = onRingFace ? 1 : 2 * ring;
                for (int x = onRingFace ? low[0] : centre[0] - ring; x <= high[0]; x += step) {
                    if (x < low[0]) continue;
                    if (++cellsVisited > budget) {
                        considerAll(q, choice);
                        return choice.winner(best);
                    }
                    int cell[3] = {x, y, z};
                    size_t slot = findSlot(cell);
                    if (slot != kNoSlot) considerCell(cells[slot], q, choice);
                }
            }
        }
        if (!boxAround(q, choice.bound(rlim), box)) break;
        bool boxInsideRings = true;
        for (int axis = 0; axis < 3; axis++) {
            if (box.low[axis] < centre[axis] - ring || box.high[axis] > centre[axis] + ring)
                boxInsideRings = false;
        }
        if (boxInsideRings) break;
    }
    return choice.winner(best);
}

void SnapGrid::remove(int slot) {
    SnapPoint& p = points[size_t(slot)];
    int cell[3] = {cellCoordinate(p.x, 0), cellCoordinate(p.y, 1), cellCoordinate(p.z, 2)};
    size_t ownerSlot = findSlot(cell);
    if (ownerSlot == kNoSlot || cells[ownerSlot].count == 0) return;
    Cell* owner = &cells[ownerSlot];
    uint32_t last = owner->start + owner->count - 1;
    std::swap(p, points[last]);
    points[last].index = -1;
    owner->count--;
    liveCount--;
}
