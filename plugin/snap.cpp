#include "snap.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "ksSetBuffer.h"
#include "snapgrid.h"
#include "snapthreads.h"

float rlim = 0.0f;
int ndot = 0;

namespace {

const int kFixedFlags = 500;

// Room for every vertex at once saves copying while the vector grows.
void reserveFor(std::vector<SnapPoint>& vertices, int count) {
    if (count > 0) vertices.reserve(size_t(count));
}

// Reads each referenced vertex once; vertices with a non-finite coordinate
// are never within range, so they stay out of the grid.
std::vector<SnapPoint> readReferencedVertices(MQObject obj) {
    std::vector<SnapPoint> vertices;
    reserveFor(vertices, MQObj_GetVertexCount(obj));
    for (int i = 0; i < MQObj_GetVertexCount(obj); i++) {
        if (MQObj_GetVertexRefCount(obj, i) == 0) continue;
        MQPoint p;
        MQObj_GetVertex(obj, i, &p);
        if (isFinitePosition(p)) vertices.push_back(SnapPoint{p.x, p.y, p.z, i});
    }
    return vertices;
}

std::vector<SnapPoint> readAvailableVertices(MQObject obj, const unsigned char* available, int count) {
    std::vector<SnapPoint> vertices;
    reserveFor(vertices, count);
    for (int i = 0; i < MQObj_GetVertexCount(obj) && i < count; i++) {
        if (!available[i]) continue;
        MQPoint p;
        MQObj_GetVertex(obj, i, &p);
        if (isFinitePosition(p)) vertices.push_back(SnapPoint{p.x, p.y, p.z, i});
    }
    return vertices;
}

// The slot of the base vertex target t moves onto, or -1 when it stays.
int movingOnto(const SnapGrid& grid, const SnapPoint& t) {
    float best = 0;
    SnapChoice chosen = grid.choose(MQPoint{t.x, t.y, t.z}, best);
    return chosen.slot >= 0 && best > 0 ? chosen.slot : -1;
}

// The order of the targets does not change the outcome, so they are taken
// in the grid's column order, which keeps the search in neighbouring memory.
// The grid is only read by then, so the queries are shared out among threads;
// the moves are written afterwards, here, in that order.
void snapNearest(MQObject target, MQObject base) {
    SnapGrid grid(readReferencedVertices(base), rlim, false);
    if (grid.empty()) return;
    std::vector<SnapPoint> targets = readReferencedVertices(target);
    grid.orderForQueries(targets);
    std::vector<int> onto(targets.size());
    forEachPart(targets.size(), [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; t++) onto[t] = movingOnto(grid, targets[t]);
    });
    for (size_t t = 0; t < targets.size(); t++) {
        if (onto[t] < 0) continue;
        const SnapPoint& b = grid.point(onto[t]);
        MQPoint position = {b.x, b.y, b.z};
        ndot++;
        MQObj_SetVertex(target, targets[t].index, &position);
    }
}

// Greedy in base order: each base vertex takes the target vertex the plain
// search would pick among those still free, and that one leaves the grid.
// The grid memory of the queries a little ahead is fetched while the current
// one runs.
// Base vertices [first, last).
void snapOneToOneInTurn(MQObject target, SnapGrid& grid, const std::vector<SnapPoint>& bases, size_t first,
                        size_t last, unsigned char* available) {
    const size_t lookAhead = 8;
    for (size_t j = first; j < last && !grid.empty(); j++) {
        if (j + 2 * lookAhead < last) grid.prefetchColumns(bases[j + 2 * lookAhead]);
        if (j + lookAhead < last) grid.prefetchCandidates(bases[j + lookAhead]);
        MQPoint q = {bases[j].x, bases[j].y, bases[j].z};
        float best = 0;
        SnapChoice chosen = grid.choose(q, best);
        if (chosen.slot < 0 || !(best > 0)) continue;
        int taken = chosen.index;
        ndot++;
        MQObj_SetVertex(target, taken, &q);
        available[taken] = 0;
        grid.remove(chosen);
    }
}

struct Foresight {
    SnapChoice chosen;
    float best = 0;
};

// What base vertices [first, first + ahead.size()) would choose if no more
// target vertices were taken, worked out by several threads at once while
// the grid stands still.
void chooseAhead(const SnapGrid& grid, const std::vector<SnapPoint>& bases, size_t first,
                 std::vector<Foresight>& ahead) {
    forEachPart(ahead.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++) {
            const SnapPoint& q = bases[first + k];
            ahead[k].chosen = grid.choose(MQPoint{q.x, q.y, q.z}, ahead[k].best);
        }
    });
}

// The same greedy walk, a round of base vertices at a time, with their
// choices worked out ahead at the start of the round. Taking target vertices
// only removes candidates, and the search ends on the highest index among the
// lowest one rounding to the smallest rounded distance and the later ones
// lying exactly below it; taking others changes neither that distance nor
// that index. So a choice made ahead holds when nothing was in range or its
// vertex is still free; otherwise the grid is asked again. Short rounds keep
// such second asks few when the base order is shuffled. Where base vertices
// crowd round few targets most choices are lost: after a round that lost
// more than three quarters, the rest is walked in turn.
void snapOneToOneAhead(MQObject target, SnapGrid& grid, const std::vector<SnapPoint>& bases,
                       unsigned char* available) {
    const size_t round = std::max(bases.size() / 16, std::max(snapThreading().shortestRound, size_t(1)));
    std::vector<Foresight> ahead;
    for (size_t first = 0; first < bases.size() && !grid.empty(); first += round) {
        ahead.resize(std::min(round, bases.size() - first));
        size_t lost = 0;
        chooseAhead(grid, bases, first, ahead);
        const size_t lookAhead = 8;
        for (size_t k = 0; k < ahead.size() && !grid.empty(); k++) {
            if (k + 2 * lookAhead < ahead.size()) grid.prefetchSlot(ahead[k + 2 * lookAhead].chosen);
            if (k + lookAhead < ahead.size()) grid.prefetchColumnOf(ahead[k + lookAhead].chosen);
            MQPoint q = {bases[first + k].x, bases[first + k].y, bases[first + k].z};
            SnapChoice chosen = ahead[k].chosen;
            float best = ahead[k].best;
            bool stillHolds = chosen.slot < 0 || grid.holds(chosen);
            if (!stillHolds) {
                lost++;
                chosen = grid.choose(q, best);
            }
            if (chosen.slot < 0 || !(best > 0)) continue;
            int taken = chosen.index;
            ndot++;
            MQObj_SetVertex(target, taken, &q);
            available[taken] = 0;
            grid.remove(chosen);
        }
        if (4 * lost > 3 * ahead.size()) {
            snapOneToOneInTurn(target, grid, bases, first + ahead.size(), bases.size(), available);
            return;
        }
    }
}

// The base vertices are read first so that the grid memory of the queries a
// little ahead can be fetched, or their choices worked out ahead by threads.
void snapOneToOneThroughGrid(MQObject target, MQObject base, unsigned char* available, int count) {
    SnapGrid grid(readAvailableVertices(target, available, count), rlim, true);
    if (grid.empty()) return;
    std::vector<SnapPoint> bases = readReferencedVertices(base);
    if (snapPartsFor(bases.size()) > 1)
        snapOneToOneAhead(target, grid, bases, available);
    else
        snapOneToOneInTurn(target, grid, bases, 0, bases.size(), available);
}

void snapOneToOne(MQObject target, MQObject base) {
    unsigned char fixed[kFixedFlags];
    unsigned char* allocated = nullptr;
    int count = MQObj_GetVertexCount(target);
    unsigned char* available = ksSetBuffer(count, sizeof fixed, fixed, &allocated);
    std::unique_ptr<unsigned char[]> release(allocated);
    for (int i = 0; i < count; i++) available[i] = MQObj_GetVertexRefCount(target, i) != 0;
    snapOneToOneThroughGrid(target, base, available, count);
}

}  // namespace

void snapVertices(MQObject target, MQObject base, bool one2one) {
    // No squared distance is both within such a range and above 0.
    if (!(rlim > 0)) return;
    SnapWorkers workers;  // joined before returning
    if (one2one)
        snapOneToOne(target, base);
    else
        snapNearest(target, base);
}
