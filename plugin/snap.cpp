// The plug-in's side of a snap: the host's objects as the engine's sources
// (read through the host's vertex functions, on this thread only), and the
// moves written through MQObj_SetVertex in vertex order, one count each.
#include "snap.h"

#include <algorithm>

float rlim = 0.0f;
int ndot = 0;

namespace {

// The host asked again for the count each time the engine needs it.
class HostObjectSource : public SnapSource {
public:
    explicit HostObjectSource(MQObject object) : object(object) {}
    size_t count() const override { return size_t(std::max(MQObj_GetVertexCount(object), 0)); }
    bool referenced(size_t vertex) const override {
        return MQObj_GetVertexRefCount(object, int(vertex)) != 0;
    }
    SnapPosition position(size_t vertex) const override {
        MQPoint p = {0, 0, 0};
        MQObj_GetVertex(object, int(vertex), &p);
        return SnapPosition{p.x, p.y, p.z};
    }
    // The same calls as the default, without a virtual call per vertex.
    void read(size_t first, size_t n, unsigned char* referencedOut, SnapPosition* positions) const override {
        for (size_t k = 0; k < n; k++) {
            int vertex = int(first + k);
            referencedOut[k] = MQObj_GetVertexRefCount(object, vertex) != 0;
            if (!referencedOut[k]) continue;
            MQPoint p;
            MQObj_GetVertex(object, vertex, &p);
            positions[k] = SnapPosition{p.x, p.y, p.z};
        }
    }

private:
    MQObject object;
};

}  // namespace

bool snapVertices(MQObject target, MQObject base, bool one2one) {
    return snapVertices(target, base, one2one, SnapSettings());
}

bool snapVertices(MQObject target, MQObject base, bool one2one, const SnapSettings& settings) {
    // Nothing escapes into the host: a fault of the engine ends the run here,
    // before any vertex is written.
    try {
        HostObjectSource targetSource(target), baseSource(base);
        SnapResult result = snapRun(targetSource, baseSource, rlim, one2one, settings);
        if (result.status != SnapStatus::done) return false;
        result.forEachMove([target](size_t vertex, size_t, const SnapPosition& onto) {
            MQPoint position = {onto.x, onto.y, onto.z};
            ndot++;
            MQObj_SetVertex(target, int(vertex), &position);
        });
        return true;
    } catch (...) {
        return false;
    }
}
