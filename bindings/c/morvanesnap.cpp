// The C interface over the engine's one entry: the caller's arrays as the
// engine's sources, its arguments checked before anything runs, the moves
// written out only once the run is done, and no exception let through.
#include "morvanesnap.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>

#include "snapengine.h"

namespace {

SnapArraySource sourceOf(const morvane_snap_points& points) {
    return SnapArraySource(points.positions, points.count, points.stride, points.referenced);
}

// The first thing wrong with one object's arrays, or DONE.
morvane_snap_status checkPoints(const morvane_snap_points* points) {
    if (points == nullptr || (points->positions == nullptr && points->count > 0))
        return MORVANE_SNAP_NULL_POINTER;
    if (points->stride < 3) return MORVANE_SNAP_SHORT_STRIDE;
    // Indices are int32 (the engine's and the result's), and the last
    // position must lie within what a pointer can reach.
    if (points->count > snapMostVertices) return MORVANE_SNAP_TOO_MANY_VERTICES;
    const size_t floatsAtMost = size_t(PTRDIFF_MAX) / sizeof(float);
    if (points->count > 0 && (points->count - 1) > (floatsAtMost - 3) / points->stride)
        return MORVANE_SNAP_TOO_MANY_VERTICES;
    return MORVANE_SNAP_DONE;
}

bool stopAsked(const volatile int* stop) {
    return stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0;
}

morvane_snap_status statusOf(SnapStatus status) {
    switch (status) {
        case SnapStatus::done:
            return MORVANE_SNAP_DONE;
        case SnapStatus::memoryShort:
            return MORVANE_SNAP_MEMORY_SHORT;
        case SnapStatus::threadsShort:
            return MORVANE_SNAP_THREADS_SHORT;
        case SnapStatus::stopped:
            return MORVANE_SNAP_STOPPED;
        case SnapStatus::tooManyVertices:
            return MORVANE_SNAP_TOO_MANY_VERTICES;
    }
    return MORVANE_SNAP_INTERNAL_FAULT;
}

}  // namespace

extern "C" morvane_snap_status morvane_snap(const morvane_snap_points* target,
                                            const morvane_snap_points* base, float range, int mode,
                                            const morvane_snap_options* options, int32_t* base_of,
                                            size_t* moved) {
    for (const morvane_snap_points* points : {target, base})
        if (morvane_snap_status bad = checkPoints(points)) return bad;
    if ((base_of == nullptr && target->count > 0) || moved == nullptr) return MORVANE_SNAP_NULL_POINTER;
    if (!(range > 0)) return MORVANE_SNAP_BAD_RANGE;
    if (mode != MORVANE_SNAP_NEAREST && mode != MORVANE_SNAP_ONE_TO_ONE) return MORVANE_SNAP_BAD_MODE;
    const morvane_snap_options none = {0, nullptr, nullptr, nullptr};
    const morvane_snap_options& o = options ? *options : none;
    if (stopAsked(o.stop)) return MORVANE_SNAP_STOPPED;

    try {
        // The engine's stop is its own atomic: the caller's int is looked at
        // each time the engine reports progress, before and after the
        // caller's callback (which may set it).
        std::atomic<bool> stopNow(false);
        SnapSettings settings;
        settings.squaredRange = range * range;
        settings.mode = mode == MORVANE_SNAP_ONE_TO_ONE ? SnapMode::oneToOne : SnapMode::nearest;
        settings.threads = o.threads;
        settings.stop = &stopNow;
        if (o.progress || o.stop)
            settings.progress = [&o, &stopNow](double done) {
                if (stopAsked(o.stop)) stopNow.store(true);
                if (o.progress) o.progress(done, o.user);
                if (stopAsked(o.stop)) stopNow.store(true);
            };
        // base_of is written only once the run is done: the first move (or
        // the end of a run that moves nothing) clears it.
        const size_t count = target->count;
        bool cleared = false;
        auto clear = [&] {
            for (size_t i = 0; i < count; i++) base_of[i] = -1;
            cleared = true;
        };
        SnapResult result = snapRun(sourceOf(*target), sourceOf(*base), settings, [&](const SnapMove& move) {
            if (!cleared) clear();
            base_of[move.vertex] = int32_t(move.baseVertex);
        });
        if (result.status != SnapStatus::done) return statusOf(result.status);
        if (!cleared) clear();
        *moved = result.moved;
        return MORVANE_SNAP_DONE;
    } catch (const std::bad_alloc&) {
        return MORVANE_SNAP_MEMORY_SHORT;
    } catch (...) {
        return MORVANE_SNAP_INTERNAL_FAULT;
    }
}

extern "C" const char* morvane_snap_status_text(int status) {
    switch (status) {
        case MORVANE_SNAP_DONE:
            return "done";
        case MORVANE_SNAP_MEMORY_SHORT:
            return "memory ran short; nothing moved";
        case MORVANE_SNAP_THREADS_SHORT:
            return "no thread could be started; nothing moved";
        case MORVANE_SNAP_STOPPED:
            return "stopped; nothing moved";
        case MORVANE_SNAP_NULL_POINTER:
            return "a pointer argument is NULL";
        case MORVANE_SNAP_SHORT_STRIDE:
            return "a stride is shorter than three floats";
        case MORVANE_SNAP_BAD_RANGE:
            return "the range is not a positive number";
        case MORVANE_SNAP_BAD_MODE:
            return "the mode is neither nearest nor one to one";
        case MORVANE_SNAP_TOO_MANY_VERTICES:
            return "more vertices than the indices or the address space hold";
        case MORVANE_SNAP_INTERNAL_FAULT:
            return "an internal fault of the library; nothing moved";
    }
    return "unknown status";
}

extern "C" const char* morvane_snap_version(void) { return MORVANE_SNAP_VERSION; }
