// The snap operation at the plug-in's edge: target vertices within range of
// a base vertex move onto it, each to its nearest base vertex or, one to
// one, greedily in base vertex order. The engine (snap/) decides; this reads
// the host's objects into it and writes its moves back through the host.
#pragma once

#include <cstddef>
#include <functional>

#include "msif.h"
#include "snapengine.h"

extern float rlim;  // the squared range, set before every run
extern int ndot;    // vertices moved by the current run

// How a run ended. Only `written` wrote anything; every other end leaves the
// document and ndot as the run found them.
enum class SnapRunEnd {
    written,       // the moves are written, ndot counts them
    memoryShort,   // the run could not get the memory it needs
    threadsShort,  // the run could not get the threads it needs
    stopped,       // the settings' stop was set
    fault,         // anything else went wrong: a failing host, an engine fault
};

struct SnapRunOutcome {
    SnapRunEnd end = SnapRunEnd::fault;
    char fault[240] = "";  // for a fault, what it was (for the debug output)
};

// The engine's entry a run calls: snapRun, or a test's with its hooks set.
using SnapEntry =
    std::function<SnapResult(const SnapSource&, const SnapSource&, const SnapSettings&, const SnapSink&)>;

// Never throws. Reads both objects, runs the engine over rlim and the mode
// with `settings`' threads, progress and stop and, when it is done, writes
// the moves as the engine gives them; from the first write on nothing can
// fail. A shortage is std::bad_alloc, or a std::system_error saying that
// memory or other resources ran out. A worker thread that cannot start
// never makes a run fail. A host whose object changes its vertex count
// during the run is a fault.
SnapRunOutcome runSnap(MQObject target, MQObject base, bool one2one, const SnapSettings& settings,
                       const SnapEntry& entry = snapRun) noexcept;

// The same, true when the moves were written.
bool snapVertices(MQObject target, MQObject base, bool one2one, const SnapSettings& settings = SnapSettings(),
                  const SnapEntry& entry = snapRun);
