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

// An object as the engine's source: its arrays, read where they are.
static_assert(sizeof(MQPoint) == 3 * sizeof(float), "positions are packed floats");
inline SnapArraySource sourceOf(const MemObject& object) {
    return SnapArraySource(reinterpret_cast<const float*>(object.positions.data()), object.positions.size(),
                           3, object.refCounts.data());
}
