// What a search relies on about positions: which take part, and how far
// a search's reach is widened against rounding.
#pragma once

#include <cmath>

#include "snapengine.h"

// A half width `half` around `centre` made wide enough that no candidate
// within it falls outside for the rounding of a squared distance and of the
// subtraction from the centre: the margin is far more than either.
inline double widenedAround(double half, double centre) {
    const double margin = 0x1p-40;
    return half + half * margin + std::fabs(centre) * margin;
}

// Whether every coordinate is finite: others are never within range, and an
// index takes finite positions only.
inline bool isFinitePosition(const SnapPosition& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
