// The lean way of a snap run, for when the fast way cannot get its memory:
// the same result with no array larger than a tile of a million vertices and
// without storing the object that is not searched.
#pragma once

#include <cstddef>

#include "msif.h"

// Vertices of the searched object a tile holds at most, unless they share
// one narrow slab of space.
const size_t kLeanTileVertices = size_t(1) << 20;

// Moves the target vertices as snapVertices does (rlim is the squared range,
// ndot counts the moves). Throws std::bad_alloc, having written nothing,
// when even this way cannot get its memory.
void snapVerticesLean(MQObject target, MQObject base, bool one2one, size_t tileVertices = kLeanTileVertices);
