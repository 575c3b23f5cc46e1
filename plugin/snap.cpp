#include "snap.h"

#include <memory>
#include <vector>

#include "ksSetBuffer.h"
#include "snapgrid.h"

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

// The order of the targets does not change the outcome, so they are taken
// in the grid's column order, which keeps the search in neighbouring memory.
void snapNearest(MQObject target, MQObject base) {
    SnapGrid grid(readReferencedVertices(base), rlim, false);
    if (grid.empty()) return;
    std::vector<SnapPoint> targets = readReferencedVertices(target);
    grid.orderForQueries(targets);
    for (const SnapPoint& t : targets) {
        float best = 0;
        SnapChoice chosen = grid.choose(MQPoint{t.x, t.y, t.z}, best);
        if (chosen.slot < 0 || !(best > 0)) continue;
        const SnapPoint& b = grid.point(chosen.slot);
        MQPoint onto = {b.x, b.y, b.z};
        ndot++;
        MQObj_SetVertex(target, t.index, &onto);
    }
}

// Greedy in base order: each base vertex takes the target vertex the plain
// search would pick among those still free, and that one leaves the grid.
// The base vertices are read first so that the grid memory of the queries a
// little ahead can be fetched while the current one runs.
void snapOneToOneThroughGrid(MQObject target, MQObject base, unsigned char* available, int count) {
    SnapGrid grid(readAvailableVertices(target, available, count), rlim, true);
    if (grid.empty()) return;
    std::vector<SnapPoint> bases = readReferencedVertices(base);
    const size_t lookAhead = 8;
    for (size_t j = 0; j < bases.size() && !grid.empty(); j++) {
        if (j + 2 * lookAhead < bases.size()) grid.prefetchColumns(bases[j + 2 * lookAhead]);
        if (j + lookAhead < bases.size()) grid.prefetchCandidates(bases[j + lookAhead]);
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
    if (one2one)
        snapOneToOne(target, base);
    else
        snapNearest(target, base);
}
