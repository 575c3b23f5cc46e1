// The plug-in's side of a snap: the host's objects as the engine's sources
// (read through the host's vertex functions, on this thread only), and the
// moves written through MQObj_SetVertex in vertex order, one count each.
#include "snap.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

float rlim = 0.0f;
int ndot = 0;

namespace {

// The host asked again for the count each time the engine needs it; an
// answer that differs from the first is a fault (the object changed under
// the run, which would make every index the engine holds wrong).
class HostObjectSource : public SnapSource {
public:
    explicit HostObjectSource(MQObject object) : object(object) {}
    size_t count() const override {
        if (first < 0)
            first = hostCount(object);
        else
            checkCount();
        return size_t(first);
    }
    bool referenced(size_t vertex) const override {
        return MQObj_GetVertexRefCount(object, int(vertex)) != 0;
    }
    SnapPosition position(size_t vertex) const override {
        MQPoint p = {0, 0, 0};
        MQObj_GetVertex(object, int(vertex), &p);
        return SnapPosition{p.x, p.y, p.z};
    }
    // The same calls as the default, without a virtual call per vertex.
    void read(size_t first, size_t n, unsigned char* referencedOut, SnapPosition* positions) const override {
        for (size_t k = 0; k < n; k++) {
            int vertex = int(first + k);
            referencedOut[k] = MQObj_GetVertexRefCount(object, vertex) != 0;
            if (!referencedOut[k]) continue;
            MQPoint p;
            MQObj_GetVertex(object, vertex, &p);
            positions[k] = SnapPosition{p.x, p.y, p.z};
        }
    }
    // Throws when the host now gives another count than the engine was
    // first given.
    void checkCount() const {
        if (first >= 0 && hostCount(object) != first)
            throw std::runtime_error("the host's vertex count changed during the run");
    }

private:
    static int hostCount(MQObject object) { return std::max(MQObj_GetVertexCount(object), 0); }

    MQObject object;
    mutable int first = -1;  // the count the engine was first given
};

SnapRunEnd endOf(SnapStatus status) {
    switch (status) {
        case SnapStatus::done:
            return SnapRunEnd::written;
        case SnapStatus::memoryShort:
            return SnapRunEnd::memoryShort;
        case SnapStatus::threadsShort:
            return SnapRunEnd::threadsShort;
        case SnapStatus::stopped:
            return SnapRunEnd::stopped;
        case SnapStatus::tooManyVertices:  // a host's counts are ints: not met
            break;
    }
    return SnapRunEnd::fault;
}

void describeFault(SnapRunOutcome& outcome, const char* what) {
    outcome.end = SnapRunEnd::fault;
    std::snprintf(outcome.fault, sizeof outcome.fault, "%s", what);
}

// Writes one move; nothing here can throw (it only counts and calls the
// host).
void writeMove(MQObject target, const SnapMove& move) noexcept {
    MQPoint position = {move.onto.x, move.onto.y, move.onto.z};
    ndot++;
    MQObj_SetVertex(target, int(move.vertex), &position);
}

}  // namespace

SnapRunOutcome runSnap(MQObject target, MQObject base, bool one2one, const SnapSettings& settings,
                       const SnapEntry& entry) noexcept {
    // Nothing escapes into the host: whatever the reading or the engine
    // throws ends the run here, before any vertex is written.
    SnapRunOutcome outcome;
    try {
        HostObjectSource targetSource(target), baseSource(base);
        // The host's thread may have run the host's own code while the run
        // pumped its messages: the moves are only written to the object
        // they were worked out for, checked before the first (the engine
        // reports no more once it gives moves).
        bool checked = false;
        auto checkCounts = [&] {
            targetSource.checkCount();
            baseSource.checkCount();
            checked = true;
        };
        SnapSettings run = settings;
        run.squaredRange = rlim;
        run.mode = one2one ? SnapMode::oneToOne : SnapMode::nearest;
        SnapResult result = entry(targetSource, baseSource, run, [&](const SnapMove& move) {
            if (!checked) checkCounts();
            writeMove(target, move);
        });
        outcome.end = endOf(result.status);
        if (outcome.end == SnapRunEnd::fault) describeFault(outcome, "more vertices than the engine holds");
        if (outcome.end == SnapRunEnd::written && !checked) checkCounts();
    } catch (const std::bad_alloc&) {
        outcome.end = SnapRunEnd::memoryShort;
    } catch (const std::system_error& error) {
        // The threads library tells a shortage this way (a lock or a
        // condition it could not make); any other code is a fault.
        if (error.code() == std::errc::not_enough_memory ||
            error.code() == std::errc::resource_unavailable_try_again)
            outcome.end = SnapRunEnd::memoryShort;
        else
            describeFault(outcome, error.what());
    } catch (const std::exception& error) {
        describeFault(outcome, error.what());
    } catch (...) {
        describeFault(outcome, "an exception of unknown type");
    }
    return outcome;
}

bool snapVertices(MQObject target, MQObject base, bool one2one, const SnapSettings& settings,
                  const SnapEntry& entry) {
    return runSnap(target, base, one2one, settings, entry).end == SnapRunEnd::written;
}
