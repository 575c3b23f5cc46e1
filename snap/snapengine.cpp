// A run: the fast way, and the lean way when the fast way runs short of
// memory. Only shortage falls back; any other failure is a fault and passes.
#include "snapengine.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "snapfast.h"
#include "snaplean.h"
#include "snapthreads.h"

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

// Runs one way; a shortage becomes the result's status. A size that cannot
// exist (std::length_error) is a shortage of memory too.
template <class Way>
SnapResult shortageAsStatus(Way way) {
    SnapResult shortResult;
    try {
        return way();
    } catch (const std::bad_alloc&) {
        shortResult.status = SnapStatus::memoryShort;
    } catch (const std::length_error&) {
        shortResult.status = SnapStatus::memoryShort;
    } catch (const std::system_error&) {
        shortResult.status = SnapStatus::threadsShort;
    }
    return shortResult;
}

}  // namespace

SnapResult snapRun(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapSettings& settings) {
    // No squared distance is both within such a range and above 0.
    if (!(squaredRange > 0)) return SnapResult();
    auto stopped = [&] { return settings.stop && settings.stop->load(std::memory_order_relaxed); };
    SnapResult stoppedResult;
    stoppedResult.status = SnapStatus::stopped;
    if (settings.progress) settings.progress(0);
    if (stopped()) return stoppedResult;
    // The fast way hands nothing over until it has all it needs, so when it
    // fails the lean way starts afresh.
    if (settings.ways != SnapWays::leanOnly) {
        SnapResult fast =
            shortageAsStatus([&] { return snapFast(target, base, squaredRange, oneToOne, settings); });
        if (stopped()) return stoppedResult;
        if (fast.status == SnapStatus::done || settings.ways == SnapWays::fastOnly) {
            if (settings.progress) settings.progress(1);
            return fast;
        }
    }
    SnapResult lean =
        shortageAsStatus([&] { return snapLean(target, base, squaredRange, oneToOne, settings); });
    if (stopped()) return stoppedResult;
    if (settings.progress) settings.progress(1);
    return lean;
}
