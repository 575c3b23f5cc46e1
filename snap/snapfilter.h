// The vertices a query passes over although they are still in its grid.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snaptuning.h"

// A few vertex indices, marked taken by one worker looking ahead.
class SnapTakenSet {
public:
    explicit SnapTakenSet(size_t most) {
        size_t size = snapTuning::leastTakenSlots;
        while (size < snapTuning::takenSlotsPerIndex * most) size *= 2;
        slots.assign(size, -1);
    }
    void clear() { std::fill(slots.begin(), slots.end(), -1); }
    void insert(int index) {
        size_t at = place(index);
        while (slots[at] >= 0 && slots[at] != index) at = (at + 1) & (slots.size() - 1);
        slots[at] = index;
    }
    bool contains(int index) const {
        for (size_t at = place(index); slots[at] >= 0; at = (at + 1) & (slots.size() - 1))
            if (slots[at] == index) return true;
        return false;
    }

private:
    size_t place(int index) const { return (uint32_t(index) * 2654435761u) & (slots.size() - 1); }
    std::vector<int> slots;
};

// Vertices a query passes over although they are still in the grid: those
// no longer available (their flag 0), and those in `alsoTaken`.
struct SnapFilter {
    const unsigned char* available;
    const SnapTakenSet* alsoTaken = nullptr;
    bool passes(int index) const { return available[index] && !(alsoTaken && alsoTaken->contains(index)); }
};
