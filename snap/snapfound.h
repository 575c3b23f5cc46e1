// What the fast and the lean way work with and hand back to the run, which
// gives the moves to the caller's sink.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "snapengine.h"
#include "snaptesthooks.h"

class SnapWorkers;

// The hooks, with the caller's threads (in threading.threads) and stop.
struct SnapWaySettings : SnapTestHooks {
    const std::atomic<bool>* stop = nullptr;
};

// Thrown where a way first reads the counts, when an object holds more
// vertices than the indices can; the run turns it into a status.
struct SnapTooManyVertices {};
inline void checkVertexCounts(size_t targetCount, size_t baseCount) {
    if (targetCount > snapMostVertices || baseCount > snapMostVertices) throw SnapTooManyVertices();
}

// A way's moves: per target vertex, the base vertex (-1: it stays) and, in
// the fast way, its position; the lean way keeps them in blocks of
// snapTuning::leanMoveBlock entries. While the fast way's workers live
// (`ending`), they end and free the run's memory beside the sink's work.
struct SnapFound {
    SnapWayTaken way = SnapWayTaken::none;
    size_t moved = 0;
    size_t targetCount = 0;
    struct FastMove {
        SnapPosition onto;
        int32_t baseVertex;
    };
    std::unique_ptr<FastMove[]> fastMoves;
    std::vector<std::unique_ptr<int32_t[]>> leanBlocks;
    std::unique_ptr<SnapWorkers> ending;

    SnapFound();
    SnapFound(SnapFound&&) noexcept;
    SnapFound& operator=(SnapFound&&) noexcept;
    ~SnapFound();
};
