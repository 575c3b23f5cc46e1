/*
 * Answers the host's vertex calls from plain vectors and runs a brute-force snap through those
 * same calls. installBenchHost has to run first, because exhaustiveSnap reaches the vertices
 * through the function pointers it sets. sceneOf only stores the squared range in the scene; the
 * search reads the global rlim, which the caller must set beforehand.
 */
#include "benchhost.h"

#include <cstddef>
#include <utility>

#include "snap.h"

namespace {

// Undoes BenchObject::handle(), so obj must come from there.
BenchObject* objectOf(MQObject obj) { return reinterpret_cast<BenchObject*>(obj); }

int MQAPI benchGetVertexCount(MQObject obj) { return int(objectOf(obj)->positions.size()); }

int MQAPI benchGetVertexRefCount(MQObject obj, int vertex) {
    BenchObject* object = objectOf(obj);
    return vertex >= 0 && size_t(vertex) < object->refCounts.size() ? object->refCounts[size_t(vertex)] : 0;
}

void MQAPI benchGetVertex(MQObject obj, int vertex, MQPoint* position) {
    BenchObject* object = objectOf(obj);
    if (vertex >= 0 && size_t(vertex) < object->positions.size())
        *position = object->positions[size_t(vertex)];
}

void MQAPI benchSetVertex(MQObject obj, int vertex, MQPoint* position) {
    BenchObject* object = objectOf(obj);
    if (vertex >= 0 && size_t(vertex) < object->positions.size())
        object->positions[size_t(vertex)] = *position;
}

void fillObject(BenchObject& object, std::vector<MQPoint> points) {
    // Sized before the move below, after which points no longer has a dependable size.
    object.refCounts.assign(points.size(), 1);
    object.positions = std::move(points);
}

}  // namespace

void installBenchHost() {
    MQObj_GetVertexCount = benchGetVertexCount;
    MQObj_GetVertexRefCount = benchGetVertexRefCount;
    MQObj_GetVertex = benchGetVertex;
    MQObj_SetVertex = benchSetVertex;
}

BenchScene sceneOf(const MeshPair& meshes) {
    BenchScene scene;
    fillObject(scene.target, meshes.target);
    fillObject(scene.base, meshes.base);
    scene.targetStart = scene.target.positions;
    scene.rlim = meshes.range * meshes.range;
    return scene;
}

namespace {

double squaredDistance(const MQPoint& p, const MQPoint& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void exhaustiveSnap(MQObject target, MQObject base, bool one2one, int queries) {
    MQObject outer = one2one ? base : target;
    MQObject inner = one2one ? target : base;
    std::vector<unsigned char> available(size_t(MQObj_GetVertexCount(target)));
    for (size_t i = 0; i < available.size(); i++) available[i] = MQObj_GetVertexRefCount(target, int(i)) != 0;
    // The cap is on the index, so unreferenced vertices use up part of it.
    for (int i = 0; i < MQObj_GetVertexCount(outer) && i < queries; i++) {
        if (MQObj_GetVertexRefCount(outer, i) == 0) continue;
        MQPoint v;
        MQObj_GetVertex(outer, i, &v);
        // Starting above the limit lets d == rlim through: with rlim 4, best starts at 8 and d = 4
        // is taken.
        float best = 2 * rlim;
        int bestIndex = -1;
        MQPoint bestPosition = v;
        for (int k = 0; k < MQObj_GetVertexCount(inner); k++) {
            if (one2one ? !available[size_t(k)] : MQObj_GetVertexRefCount(inner, k) == 0) continue;
            MQPoint b;
            MQObj_GetVertex(inner, k, &b);
            double d = squaredDistance(v, b);
            if (d <= rlim && d < best) {
                // Rounded to single precision, so of two equal distances the later can win: 0.1 is
                // stored as about 0.1000000015, and another 0.1 is still below it.
                best = float(d);
                bestIndex = k;
                bestPosition = b;
            }
        }
        // An exact match (best 0) is neither written nor counted, and one to one its target stays
        // available.
        if (bestIndex < 0 || !(best > 0)) continue;
        ndot++;
        if (one2one) {
            MQObj_SetVertex(target, bestIndex, &v);
            available[size_t(bestIndex)] = 0;
        } else {
            MQObj_SetVertex(target, i, &bestPosition);
        }
    }
}
