// The lowest-numbered referenced base vertex at each position moved onto,
// bit for bit: one to one, a base vertex takes a target vertex whatever
// lower copies of its position took, and a caller that keeps texts per
// vertex wants the first copy's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapengine.h"

class SnapLowestCopies {
public:
    // Room for `positions` distinct positions.
    explicit SnapLowestCopies(size_t positions);
    void want(const SnapPosition& p);
    // Reads the base once, in vertex order.
    void find(const SnapSource& base);
    // The lowest copy of the position of `baseVertex`, a wanted one.
    size_t of(const SnapPosition& p, size_t baseVertex) const;

private:
    struct Slot {
        uint32_t bits[3];
        int32_t lowest;  // -2: empty; -1: wanted, not yet met
    };
    size_t slotOf(const SnapPosition& p) const;
    std::vector<Slot> slots;
    size_t mask = 0;
};
