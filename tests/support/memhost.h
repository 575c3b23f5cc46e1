// The in-memory objects (memobject.h) behind the host's four vertex
// functions, so the plug-in's snap runs natively exactly as inside the host,
// and as the engine's sources, so the engine runs on them directly.
#pragma once

#include <atomic>

#include "memobject.h"
#include "msif.h"
#include "snapengine.h"

// Points the host function globals at the in-memory objects, watching: every
// call is counted in its object, and the calling thread is then the only one
// allowed to call them.
void installMemoryHost();
// The same counting nothing, so that the host costs as little as it can
// (for the benchmarks).
void installPlainMemoryHost();

// Host calls made on any other thread since installMemoryHost().
extern std::atomic<long> hostCallsOffTheCallingThread;

// An object as the engine's source.
class MemSource : public SnapSource {
public:
    explicit MemSource(const MemObject& object) : object(object) {}
    size_t count() const override { return object.positions.size(); }
    bool referenced(size_t vertex) const override { return object.refCounts[vertex] != 0; }
    SnapPosition position(size_t vertex) const override {
        const MQPoint& p = object.positions[vertex];
        return SnapPosition{p.x, p.y, p.z};
    }

private:
    const MemObject& object;
};
