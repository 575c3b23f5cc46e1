// The fast way of a snap run: both objects in arrays, a grid over one of
// them, the work shared among the workers.
#pragma once

#include "snapengine.h"

// Throws std::bad_alloc (or std::length_error, for a size that cannot exist),
// having changed nothing, when it cannot get its memory.
SnapResult snapFast(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                    const SnapSettings& settings);
