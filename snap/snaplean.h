// The lean way of a snap run, for when the fast way cannot get its memory:
// the same result with no array larger than a tile of a million vertices and
// without storing the object that is not searched.
#pragma once

#include <cstddef>

#include "msif.h"
#include "snaptuning.h"

// Moves the target vertices as snapVertices does (rlim is the squared range,
// ndot counts the moves). Throws std::bad_alloc, having written nothing,
// when even this way cannot get its memory.
void snapVerticesLean(MQObject target, MQObject base, bool one2one,
                      size_t tileVertices = snapTuning::leanTileVertices);
