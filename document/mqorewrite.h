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

// The rewritten document, produced a block at a time so that a large one
// can be written without ever being held whole. `moves` in increasing target
// vertex order, as the snap writes them; everything given must outlive it.
class MqoRewrite {
public:
    MqoRewrite(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
               const std::vector<MqoMove>& moves);
    size_t size() const { return length; }
    // Puts the next bytes (at most `capacity`) into `buffer`; 0 at the end.
    size_t next(char* buffer, size_t capacity);

private:
    // The next piece: input up to the next moved coordinate, or its base text.
    bool nextPiece();

    const char* const data;
    const size_t inputSize;
    const MqoObject& target;
    const MqoObject& base;
    const std::vector<MqoMove>& moves;
    size_t length = 0;
    size_t move = 0;  // the move whose coordinate comes next
    int axis = 0;
    bool atBaseText = false;  // the next piece is the base text of (move, axis)
    const char* from;         // input not yet passed on
    const char* piece = nullptr;
    size_t pieceLeft = 0;
};

// The whole rewritten document in one string.
void rewriteMqo(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
                const std::vector<MqoMove>& moves, std::string& out);
