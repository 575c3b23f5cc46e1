// The lean way of a snap run, for when the fast way cannot get its memory:
// the same result with no array larger than a tile of a million vertices
// (but for one byte per target vertex one to one, which it can do without)
// and without storing the object that is not searched.
#pragma once

#include "snapfound.h"
#include "snapwatch.h"

// The moves as the fast way finds them. Throws std::bad_alloc, having
// changed nothing, when even this way cannot get its memory;
// SnapTooManyVertices, before any vertex is read, for an object the indices
// cannot count; SnapStopped when `watch` saw a stop.
SnapFound snapLean(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapWaySettings& settings, SnapWatch& watch);
