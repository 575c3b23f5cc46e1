/*
 * Finds the lowest referenced base vertex with exactly the same position bits as a wanted
 * position, using an open-addressed hash table. Positions are entered with want() first, then
 * find() scans the base in blocks, and of() looks up the result.
 */
#include "snapcopies.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "snaptuning.h"

namespace {

uint64_t hashOf(const uint32_t bits[3]) {
    uint64_t h = (uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(bits[2]) * 0x165667B19E3779F9ull);
    // The mask keeps only low bits, which are often zero for round coordinates, so high bits are
    // folded in.
    return h ^ (h >> 29);
}

}  // namespace

SnapLowestCopies::SnapLowestCopies(size_t positions) {
    // A table that cannot exist is a shortage, as everywhere in the run.
    if (positions > std::numeric_limits<size_t>::max() / 4 / sizeof(Slot)) throw std::bad_alloc();
    // A power of two, for the mask, and at least twice the positions (9 give 32), so probing ends
    // at an empty slot.
    size_t capacity = 16;
    while (capacity < 2 * positions) capacity *= 2;
    // -2 marks an empty slot, -1 a wanted position not yet met.
    slots.assign(capacity, Slot{{0, 0, 0}, -2});
    mask = capacity - 1;
}

// The slot that holds p's bits, or the empty one where they would go.
size_t SnapLowestCopies::slotOf(const SnapPosition& p) const {
    uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    for (size_t s = size_t(hashOf(bits)) & mask;; s = (s + 1) & mask)
        if (slots[s].lowest == -2 || std::memcmp(slots[s].bits, bits, sizeof bits) == 0) return s;
}

void SnapLowestCopies::want(const SnapPosition& p) {
    Slot& slot = slots[slotOf(p)];
    if (slot.lowest != -2) return;
    std::memcpy(slot.bits, &p, sizeof slot.bits);
    slot.lowest = -1;
}

void SnapLowestCopies::find(const SnapSource& base) {
    const size_t count = base.count(), block = snapTuning::copiesReadBlock;
    std::unique_ptr<unsigned char[]> referenced(new unsigned char[block]);
    std::unique_ptr<SnapPosition[]> positions(new SnapPosition[block]);
    for (size_t first = 0; first < count; first += block) {
        const size_t n = count - first < block ? count - first : block;
        base.read(first, n, referenced.get(), positions.get());
        for (size_t k = 0; k < n; k++) {
            if (!referenced[k]) continue;
            Slot& slot = slots[slotOf(positions[k])];
            // Indices ascend, so the first match is the lowest; unwanted positions reach a -2 slot
            // and change nothing.
            if (slot.lowest == -1) slot.lowest = int32_t(first + k);
        }
    }
}

size_t SnapLowestCopies::of(const SnapPosition& p, size_t baseVertex) const {
    const int32_t lowest = slots[slotOf(p)].lowest;
    // With lowest 7, baseVertex 9 gives 7, but 5 stays 5.
    return lowest >= 0 && size_t(lowest) < baseVertex ? size_t(lowest) : baseVertex;
}
