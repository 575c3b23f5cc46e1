// The fast way of a snap run: both objects in arrays, a grid over one of
// them, the work shared among the workers.
#pragma once

#include "snapfound.h"
#include "snapwatch.h"

// Throws std::bad_alloc, having changed nothing, when it cannot get its
// memory; SnapTooManyVertices, before any vertex is read, for an object the
// indices cannot count; SnapStopped when `watch` saw a stop.
SnapFound snapFast(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapWaySettings& settings, SnapWatch& watch);
