#include "snap.h"

#include "ksSetBuffer.h"

float rlim = 0.0f;
int ndot = 0;

namespace {

// Formed in double from the single-precision coordinates and compared
// unrounded; summed in x, y, z order.
double squaredDistance(const MQPoint& p, const MQPoint& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

void snapNearest(MQObject target, MQObject base) {
    for (int i = 0; i < MQObj_GetVertexCount(target); i++) {
        if (MQObj_GetVertexRefCount(target, i) == 0) continue;
        MQPoint v;
        MQObj_GetVertex(target, i, &v);
        float best = 2 * rlim;
        int bestIndex = -1;
        MQPoint bestPosition = v;
        for (int k = 0; k < MQObj_GetVertexCount(base); k++) {
            if (MQObj_GetVertexRefCount(base, k) == 0) continue;
            MQPoint b;
            MQObj_GetVertex(base, k, &b);
            double d = squaredDistance(v, b);
            if (d <= rlim && d < best) {
                best = float(d);
                bestIndex = k;
                bestPosition = b;
            }
        }
        if (bestIndex >= 0 && best > 0) {
            ndot++;
            MQObj_SetVertex(target, i, &bestPosition);
        }
    }
}

void snapOneToOne(MQObject target, MQObject base) {
    unsigned char fixed[500];
    unsigned char* allocated = nullptr;
    int count = MQObj_GetVertexCount(target);
    unsigned char* available = ksSetBuffer(count, sizeof fixed, fixed, &allocated);
    for (int i = 0; i < count; i++) available[i] = MQObj_GetVertexRefCount(target, i) != 0;

    for (int j = 0; j < MQObj_GetVertexCount(base); j++) {
        if (MQObj_GetVertexRefCount(base, j) == 0) continue;
        MQPoint q;
        MQObj_GetVertex(base, j, &q);
        float best = 2 * rlim;
        int bestIndex = -1;
        for (int i = 0; i < MQObj_GetVertexCount(target) && i < count; i++) {
            if (!available[i]) continue;
            MQPoint v;
            MQObj_GetVertex(target, i, &v);
            double d = squaredDistance(v, q);
            if (d <= rlim && d < best) {
                best = float(d);
                bestIndex = i;
            }
        }
        if (bestIndex >= 0 && best > 0) {
            ndot++;
            MQObj_SetVertex(target, bestIndex, &q);
            available[bestIndex] = 0;
        }
    }
    delete[] allocated;
}

}  // namespace

void snapVertices(MQObject target, MQObject base, bool one2one) {
    if (one2one)
        snapOneToOne(target, base);
    else
        snapNearest(target, base);
}
