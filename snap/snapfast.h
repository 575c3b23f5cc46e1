// The fast way of a snap run: both objects in arrays, a grid over one of
// them, the work shared among the workers.
#pragma once

#include "snapengine.h"
#include "snapwatch.h"

// Throws std::bad_alloc, having changed nothing, when it cannot get its
// memory; SnapStopped when `watch` saw a stop.
SnapResult snapFast(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                    const SnapSettings& settings, SnapWatch& watch);
