// One object's vertices in memory, as the tests and the benchmarks hold
// them: the data the exhaustive reference reads, that memhost.h puts behind
// the host's vertex functions and offers to the engine as a source.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "mqtypes.h"

struct MemObject {
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;

    // What the watching host saw (installMemoryHost); the plain one counts
    // nothing.
    std::vector<int> readsPerVertex;  // MQObj_GetVertex calls, per index
    long getVertexCalls = 0;
    long setVertexCalls = 0;
    std::vector<int> writeOrder;  // the vertex of every MQObj_SetVertex call, in turn

    MemObject() = default;
    MemObject(std::vector<MQPoint> positions, std::vector<int> refCounts)
        : positions(std::move(positions)),
          refCounts(std::move(refCounts)),
          readsPerVertex(this->positions.size()) {}

    int add(float x, float y, float z, int refCount = 1) {
        positions.push_back(MQPoint{x, y, z});
        refCounts.push_back(refCount);
        readsPerVertex.push_back(0);
        return int(positions.size()) - 1;
    }
    void resetCounters() {
        readsPerVertex.assign(positions.size(), 0);
        getVertexCalls = 0;
        setVertexCalls = 0;
        writeOrder.clear();
    }

    // As the exhaustive reference reads an object.
    size_t count() const { return positions.size(); }
    bool referenced(size_t vertex) const { return refCounts[vertex] != 0; }
    const MQPoint& position(size_t vertex) const { return positions[vertex]; }

    int size() const { return int(positions.size()); }
    MQObject handle() { return reinterpret_cast<MQObject>(this); }
};
