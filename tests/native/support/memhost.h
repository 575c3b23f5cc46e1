// An in-memory object behind the host's four vertex functions, so the snap
// operation runs natively exactly as it runs inside the host.
#pragma once

#include <atomic>
#include <vector>

#include "msif.h"

struct MemObject {
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;
    std::vector<int> readsPerVertex;  // MQObj_GetVertex calls, per index
    long getVertexCalls = 0;
    long setVertexCalls = 0;
    std::vector<int> writeOrder;  // the vertex of every MQObj_SetVertex call, in turn

    int add(float x, float y, float z, int refCount = 1);
    int size() const { return int(positions.size()); }
    MQObject handle() { return reinterpret_cast<MQObject>(this); }
    void resetCounters();
};

// Points the host function globals at the in-memory implementation; the
// calling thread is then the only one allowed to call them.
void installMemoryHost();

// Host calls made on any other thread since installMemoryHost().
extern std::atomic<long> hostCallsOffTheCallingThread;
