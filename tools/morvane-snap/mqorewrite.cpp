/*
 * Splices the texts of base coordinates into a copy of the document and looks up base vertices by
 * exact position. rewriteMqo works out the final length first, then makes one forward pass that
 * alternates untouched stretches with replacement texts. BasePositions fills a hash table once in
 * its constructor, and find follows the same probe sequence through it. The table holds indices
 * into the base object's positions, which it reads by reference, so that object must outlive it
 * and stay unchanged.
 */
#include "mqorewrite.h"

#include <cstdint>
#include <cstring>

void rewriteMqo(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
                const std::vector<MqoMove>& moves, std::string& out) {
    // Unsigned arithmetic still comes out right where a text shrinks: 100 bytes with a 6-byte text
    // replaced by a 3-byte one give 100 + 3 - 6 = 97.
    size_t length = size;
    for (const MqoMove& m : moves)
        for (int axis = 0; axis < 3; axis++)
            length = length + coordinateLength(base.texts[size_t(m.baseVertex)], axis) -
                     coordinateLength(target.texts[size_t(m.vertex)], axis);
    out.resize(length);
    char* to = &out[0];
    const char* from = data;
    auto copy = [&](const char* begin, size_t n) {
        std::memcpy(to, begin, n);
        to += n;
    };
    for (const MqoMove& m : moves) {
        const MqoVertexText& t = target.texts[size_t(m.vertex)];
        const MqoVertexText& b = base.texts[size_t(m.baseVertex)];
        for (int axis = 0; axis < 3; axis++) {
            const char* own = coordinateBegin(data, t, axis);
            // Needs each text to start at or after the end of the one before; a move out of text
            // order would make this length wrap to a huge size.
            copy(from, size_t(own - from));
            copy(coordinateBegin(data, b, axis), coordinateLength(b, axis));
            from = own + coordinateLength(t, axis);
        }
    }
    copy(from, size_t(data + size - from));
}

namespace {

size_t hashOf(const MQPoint& p) {
    uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    uint64_t h = (uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(bits[2]) * 0x165667B19E3779F9ull);
    return size_t(h ^ (h >> 29));
}

// Compares bits as the hash does, so 0 and -0 count as different positions.
bool sameBits(const MQPoint& a, const MQPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

BasePositions::BasePositions(const MqoObject& base) : base(base) {
    // A power of two, so that mask can wrap the index, and at least twice the positions, so that
    // an empty slot ends every probe: 20 positions take 64 slots.
    size_t capacity = 16;
    while (capacity < 2 * base.positions.size()) capacity *= 2;
    slots.assign(capacity, -1);
    mask = capacity - 1;
    for (size_t k = 0; k < base.positions.size(); k++) {
        if (base.refCounts[k] == 0) continue;
        const MQPoint& p = base.positions[k];
        for (size_t s = hashOf(p) & mask;; s = (s + 1) & mask) {
            if (slots[s] < 0) {
                slots[s] = int(k);
                break;
            }
            if (sameBits(base.positions[size_t(slots[s])], p)) break;  // a lower index holds it
        }
    }
}

int BasePositions::find(const MQPoint& position) const {
    for (size_t s = hashOf(position) & mask;; s = (s + 1) & mask) {
        if (slots[s] < 0) return -1;
        if (sameBits(base.positions[size_t(slots[s])], position)) return slots[s];
    }
}
