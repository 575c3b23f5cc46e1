// The snap engine: which target vertices lie within range of a base vertex,
// and which base vertex each moves onto, exactly as the search over every
// pair decides it (ties and rounding included). Positions in, moves out; no
// globals, no host, nothing written to the sources.
//
//   struct Mine : SnapSource { ... };              // the caller's objects
//   SnapResult result = snapRun(target, base, range * range, oneToOne, SnapSettings());
//   if (result.status != SnapStatus::done) ...     // memory ran short, or stopped: nothing moves
//   result.forEachMove([&](size_t vertex, size_t baseVertex, const SnapPosition& onto) { ... });
//
// The rules: a vertex takes part when it is referenced and its position is
// finite. A target vertex within the squared range of base vertices goes to
// the nearest (nearest mode), or, one to one, base vertices in index order
// each take their nearest free target vertex; one already on its choice
// stays. `snapRun` tries the fast way (everything in arrays; where its
// index would cost more than looking at every pair, it finishes by doing
// that), and when that cannot get its memory the lean way (tiles of a
// bounded size).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "snaptuning.h"

struct SnapPosition {
    float x, y, z;
};

// One object as the caller holds it. The engine calls it on the calling
// thread only, never from its workers.
class SnapSource {
public:
    virtual ~SnapSource() = default;
    virtual size_t count() const = 0;
    virtual bool referenced(size_t vertex) const = 0;
    virtual SnapPosition position(size_t vertex) const = 0;  // asked only of referenced vertices
    // Vertices [first, first + n): referenced[k] for vertex first + k, and
    // positions[k] where it is referenced. Override it where a batch reads
    // faster; it must ask in the order the default does.
    virtual void read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const;
};

// How many threads a run may use, from how many items on, and a test hook.
struct SnapThreading {
    // Threads a run uses at most, 0 for as many as the processor has; either
    // way never more than snapTuning::mostThreads.
    unsigned threads = 0;
    size_t minimumItems = snapTuning::leastItemsShared;  // fewer items are worked on the calling thread
    size_t shortestRound = snapTuning::shortestRound;    // one-to-one choices worked out ahead, at least
    size_t aheadBlock = snapTuning::aheadBlock;          // base vertices a worker walks in turn ahead
    // Candidates worked out ahead per base vertex: from 1 to snapTuning::aheadChoices
    // (the room of a list), a value outside taken as the nearer end.
    int aheadChoices = snapTuning::aheadChoices;
    int classLooks = snapTuning::classLooks;  // free indices looked at for a tie, at most; below 1 taken as 1
    // Called before worker k (1 upward) starts, on the thread that starts it;
    // a test returns false to make the start fail as a thread that cannot be
    // made would. It must not throw. The run goes on with fewer workers.
    std::function<bool(unsigned worker)> beforeStart;
};

enum class SnapWays { fastThenLean, fastOnly, leanOnly };
// The index a grid builds over its vertices: the one that suits them
// (columns where they keep queries short, else a tree of boxes), or one
// forced, so that tests drive both on any input.
enum class SnapLayout { suited, columns, tree };

struct SnapSettings {
    SnapThreading threading;
    SnapWays ways = SnapWays::fastThenLean;  // tests run one way alone
    SnapLayout layout = SnapLayout::suited;  // tests force one index
    size_t leanTileVertices = snapTuning::leanTileVertices;
    // Test hooks: called before each large array of a run is allocated (throw
    // std::bad_alloc to make that allocation fail), and inside the fast way
    // once its grid is built (a planted fault, which must not be absorbed).
    std::function<void()> beforeAllocation;
    std::function<void()> inFastWay;

    // A long run shows its progress and can be stopped. `progress` is called
    // on the calling thread only, never on a worker, at least every
    // snapTuning::progressPeriod of work, with the share of the run done
    // (0 to 1); it may pump the caller's messages. Setting `*stop` (from any
    // thread, the progress callback's included) ends the run soon after with
    // SnapStatus::stopped, and nothing moves.
    std::function<void(double done)> progress;
    const std::atomic<bool>* stop = nullptr;
    // Test hook: reports come no closer than this; 0 reports at every look
    // at the clock, so that a short run reports many times.
    std::chrono::microseconds reportEvery = snapTuning::reportEvery;
    // Test hooks: the index's work that makes the fast way drop it and
    // finish by the scan over every pair, in steps per pair of the scan,
    // and the steps from which a query's own work is counted; tests make
    // both small to take that way at any point of a run.
    double indexStepsPerScanPair = snapTuning::stepsPerScanPair;
    uint64_t indexStepsCountedFrom = snapTuning::workCountedFrom;
};

// threadsShort is never given by this engine: the rule is one loop on one
// thread, so a run whose workers cannot start goes on with fewer, down to
// the calling thread alone. It stays for callers that tell it apart.
enum class SnapStatus { done, memoryShort, threadsShort, stopped };
enum class SnapWayTaken { none, fast, lean };

class SnapWorkers;

// What a run found. Move-only; while it lives, the fast way's workers end
// and free the run's memory beside the caller's writing.
class SnapResult {
public:
    SnapStatus status = SnapStatus::done;
    SnapWayTaken way = SnapWayTaken::none;  // none: nothing could be in range, or the status is not done
    size_t moved = 0;                       // target vertices that move

    // visit(vertex, baseVertex, onto) for each moving target vertex, in vertex
    // order; `onto` is the base vertex's position (read again from the base
    // source by the lean way, which must still be there).
    template <class Visit>
    void forEachMove(Visit visit) const;

    SnapResult();
    SnapResult(SnapResult&&) noexcept;
    SnapResult& operator=(SnapResult&&) noexcept;
    ~SnapResult();

    // How the ways hand their moves over: per target vertex, the base vertex
    // (-1: it stays) and, in the fast way, its position.
    struct FastMove {
        SnapPosition onto;
        int32_t baseVertex;
    };
    std::unique_ptr<FastMove[]> fastMoves;
    std::vector<std::unique_ptr<int32_t[]>> leanBlocks;  // of snapTuning::leanMoveBlock entries
    size_t targetCount = 0;
    const SnapSource* base = nullptr;
    std::unique_ptr<SnapWorkers> ending;
};

// Never writes to the sources. Shortage of memory (std::bad_alloc, or a
// vertex count the indices cannot hold) is a status; anything else thrown on
// the way (a logic error, a source's failure, the progress callback's own)
// passes to the caller, nothing moved.
SnapResult snapRun(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapSettings& settings);

template <class Visit>
void SnapResult::forEachMove(Visit visit) const {
    if (fastMoves) {
        for (size_t i = 0; i < targetCount; i++)
            if (fastMoves[i].baseVertex >= 0) visit(i, size_t(fastMoves[i].baseVertex), fastMoves[i].onto);
        return;
    }
    for (size_t b = 0; b < leanBlocks.size(); b++) {
        const int32_t* block = leanBlocks[b].get();
        size_t first = b * snapTuning::leanMoveBlock;
        size_t n =
            targetCount - first < snapTuning::leanMoveBlock ? targetCount - first : snapTuning::leanMoveBlock;
        for (size_t k = 0; k < n; k++)
            if (block[k] >= 0) visit(first + k, size_t(block[k]), base->position(size_t(block[k])));
    }
}
