// The rewrite: the document byte for byte, but for the coordinate texts of
// moved target vertices, which become the texts of the base vertex each
// moved onto. Read again, a moved vertex holds exactly that base position.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mqoread.h"

struct MqoMove {
    int vertex;      // of the target
    int baseVertex;  // whose coordinate texts it takes
};

// `moves` in increasing target vertex order, as the snap writes them.
void rewriteMqo(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
                const std::vector<MqoMove>& moves, std::string& out);

// Finds the base vertex a moved target vertex was put on from the position
// alone: the lowest-indexed referenced base vertex with exactly those bits
// (coincident copies hold the same values, so their texts read back alike).
class BasePositions {
public:
    explicit BasePositions(const MqoObject& base);
    int find(const MQPoint& position) const;  // -1 when no referenced base vertex is there

private:
    const MqoObject& base;
    std::vector<int> slots;  // open addressing, -1 empty
    size_t mask = 0;
};
