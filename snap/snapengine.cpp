// A run: the fast way, and the lean way when the fast way runs short of
// memory. Only shortage (std::bad_alloc) falls back; any other failure is a
// fault and passes. A stop, seen by the run's watch, unwinds either way.
#include "snapengine.h"

#include <new>

#include "snapfast.h"
#include "snaplean.h"
#include "snapthreads.h"
#include "snapwatch.h"

void SnapSource::read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const {
    for (size_t k = 0; k < n; k++) {
        referenced[k] = this->referenced(first + k);
        if (referenced[k]) positions[k] = position(first + k);
    }
}

SnapResult::SnapResult() = default;
SnapResult::SnapResult(SnapResult&&) noexcept = default;
SnapResult& SnapResult::operator=(SnapResult&&) noexcept = default;
SnapResult::~SnapResult() = default;

namespace {

// Runs one way; a shortage becomes the result's status. (A size that
// cannot exist is turned into std::bad_alloc where it arises.)
template <class Way>
SnapResult shortageAsStatus(Way way) {
    SnapResult shortResult;
    try {
        return way();
    } catch (const std::bad_alloc&) {
        shortResult.status = SnapStatus::memoryShort;
    }
    return shortResult;
}

SnapResult withStatus(SnapStatus status) {
    SnapResult result;
    result.status = status;
    return result;
}

// The run itself; SnapStopped passes.
SnapResult runWays(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapSettings& settings, SnapWatch& watch) {
    // The fast way hands nothing over until it has all it needs, so when it
    // fails the lean way starts afresh (its share of the run from where the
    // fast way's got to: the share never goes back).
    if (settings.ways != SnapWays::leanOnly) {
        SnapResult fast =
            shortageAsStatus([&] { return snapFast(target, base, squaredRange, oneToOne, settings, watch); });
        if (fast.status == SnapStatus::done || settings.ways == SnapWays::fastOnly) return fast;
    }
    return shortageAsStatus([&] { return snapLean(target, base, squaredRange, oneToOne, settings, watch); });
}

}  // namespace

// A stop seen at any point, the last report's callback included, drops
// whatever the run found.
SnapResult snapRun(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapSettings& settings) {
    // No squared distance is both within such a range and above 0.
    if (!(squaredRange > 0)) return SnapResult();
    SnapWatch watch(settings.progress, settings.stop, settings.reportEvery);
    watch.report();
    if (watch.stopRequested()) return withStatus(SnapStatus::stopped);
    SnapResult result;
    try {
        result = runWays(target, base, squaredRange, oneToOne, settings, watch);
    } catch (const SnapStopped&) {
        return withStatus(SnapStatus::stopped);
    }
    watch.stretch(1, 1);
    watch.report();
    if (watch.stopRequested()) return withStatus(SnapStatus::stopped);
    return result;
}
