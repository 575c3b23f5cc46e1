// A run: the fast way, and the lean way when the fast way runs short of
// memory; then, once nothing can stop it any more, the moves to the sink.
// Only shortage (std::bad_alloc) falls back; any other failure is a fault
// and passes. A stop, seen by the run's watch, unwinds either way.
#include "snapengine.h"

#include <new>

#include "snapcopies.h"
#include "snapfast.h"
#include "snapfound.h"
#include "snaplean.h"
#include "snapthreads.h"
#include "snapwatch.h"

SnapFound::SnapFound() = default;
SnapFound::SnapFound(SnapFound&&) noexcept = default;
SnapFound& SnapFound::operator=(SnapFound&&) noexcept = default;
SnapFound::~SnapFound() = default;

namespace {

struct WaysOutcome {
    SnapStatus status = SnapStatus::done;
    SnapFound found;
};

// Runs one way; a shortage becomes the outcome's status. (A size that
// cannot exist is turned into std::bad_alloc where it arises.)
template <class Way>
WaysOutcome shortageAsStatus(Way way) {
    WaysOutcome outcome;
    try {
        outcome.found = way();
    } catch (const std::bad_alloc&) {
        outcome.status = SnapStatus::memoryShort;
    }
    return outcome;
}

// The run itself; SnapStopped and SnapTooManyVertices pass.
WaysOutcome runWays(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                    const SnapWaySettings& settings, SnapWatch& watch) {
    // The fast way hands nothing over until it has all it needs, so when it
    // fails the lean way starts afresh (its share of the run from where the
    // fast way's got to: the share never goes back).
    if (settings.ways != SnapWays::leanOnly) {
        WaysOutcome fast =
            shortageAsStatus([&] { return snapFast(target, base, squaredRange, oneToOne, settings, watch); });
        if (fast.status == SnapStatus::done || settings.ways == SnapWays::fastOnly) return fast;
    }
    return shortageAsStatus([&] { return snapLean(target, base, squaredRange, oneToOne, settings, watch); });
}

// visit(vertex, baseVertex, onto) per moving target vertex, in vertex order;
// the lean way kept no positions, so they are read again from the base.
template <class Visit>
void forEachMove(const SnapFound& found, const SnapSource& base, Visit visit) {
    if (found.fastMoves) {
        for (size_t i = 0; i < found.targetCount; i++)
            if (found.fastMoves[i].baseVertex >= 0)
                visit(i, size_t(found.fastMoves[i].baseVertex), found.fastMoves[i].onto);
        return;
    }
    const size_t block = snapTuning::leanMoveBlock;
    for (size_t b = 0; b < found.leanBlocks.size(); b++) {
        const int32_t* moves = found.leanBlocks[b].get();
        const size_t first = b * block;
        const size_t n = found.targetCount - first < block ? found.targetCount - first : block;
        for (size_t k = 0; k < n; k++)
            if (moves[k] >= 0) visit(first + k, size_t(moves[k]), base.position(size_t(moves[k])));
    }
}

// The moves to the sink, with their lowest copies where the caller asked
// for them (which needs memory: short of it, nothing is given).
SnapResult deliver(const SnapFound& found, const SnapSource& base, bool lowestCopies, const SnapSink& sink) {
    SnapResult result;
    result.way = found.way;
    result.moved = found.moved;
    if (found.moved == 0 || !sink) return result;
    if (!lowestCopies) {
        forEachMove(found, base, [&sink](size_t vertex, size_t baseVertex, const SnapPosition& onto) {
            sink(SnapMove{vertex, baseVertex, baseVertex, onto});
        });
        return result;
    }
    std::unique_ptr<SnapLowestCopies> copies;
    try {
        copies.reset(new SnapLowestCopies(found.moved));
        forEachMove(found, base, [&](size_t, size_t, const SnapPosition& onto) { copies->want(onto); });
        copies->find(base);
    } catch (const std::bad_alloc&) {
        SnapResult shortResult;
        shortResult.status = SnapStatus::memoryShort;
        return shortResult;
    }
    forEachMove(found, base, [&](size_t vertex, size_t baseVertex, const SnapPosition& onto) {
        sink(SnapMove{vertex, baseVertex, copies->of(onto, baseVertex), onto});
    });
    return result;
}

SnapResult withStatus(SnapStatus status) {
    SnapResult result;
    result.status = status;
    return result;
}

}  // namespace

// A stop seen at any point, the last report's callback included, drops
// whatever the run found; the sink hears of a run only once it is done.
SnapResult snapRunForTests(const SnapSource& target, const SnapSource& base, const SnapSettings& settings,
                           const SnapSink& sink, const SnapTestHooks& hooks) {
    // No squared distance is both within such a range and above 0.
    if (!(settings.squaredRange > 0)) return SnapResult();
    SnapWaySettings way;
    static_cast<SnapTestHooks&>(way) = hooks;
    way.threading.threads = settings.threads;
    way.stop = settings.stop;
    const bool oneToOne = settings.mode == SnapMode::oneToOne;
    SnapWatch watch(settings.progress, settings.stop, hooks.reportEvery);
    watch.report();
    if (watch.stopRequested()) return withStatus(SnapStatus::stopped);
    WaysOutcome outcome;
    try {
        outcome = runWays(target, base, settings.squaredRange, oneToOne, way, watch);
    } catch (const SnapStopped&) {
        return withStatus(SnapStatus::stopped);
    } catch (const SnapTooManyVertices&) {
        return withStatus(SnapStatus::tooManyVertices);
    }
    watch.stretch(1, 1);
    watch.report();
    if (watch.stopRequested()) return withStatus(SnapStatus::stopped);
    if (outcome.status != SnapStatus::done) return withStatus(outcome.status);
    return deliver(outcome.found, base, settings.findLowestCopies, sink);
}

SnapResult snapRun(const SnapSource& target, const SnapSource& base, const SnapSettings& settings,
                   const SnapSink& sink) {
    return snapRunForTests(target, base, settings, sink, SnapTestHooks());
}
