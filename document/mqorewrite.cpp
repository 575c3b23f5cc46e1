/*
 * Copies the input through block by block, with base texts in place of the moved vertices'
 * coordinate texts. The constructor settles the final length; next then fills the caller's buffer,
 * taking a whole move at once where it fits and otherwise asking nextPiece, which alternates
 * between stretches of input and base texts. Both routes advance the same cursor (from, move,
 * axis, atBaseText). It only goes forward, so moves must follow the order of the target vertices
 * in the text.
 */
#include "mqorewrite.h"

#include <cstdint>
#include <cstring>

MqoRewrite::MqoRewrite(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
                       const std::vector<MqoMove>& moves)
    : data(data), inputSize(size), target(target), base(base), moves(moves), length(size), from(data) {
    // Adding before subtracting keeps the unsigned length from dipping below zero. A target text
    // 1.5 that becomes -10.25 adds 6 - 3 = 3 bytes.
    for (const MqoMove& m : moves)
        for (int a = 0; a < 3; a++)
            length = length + coordinateLength(base.texts[size_t(m.baseVertex)], a) -
                     coordinateLength(target.texts[size_t(m.vertex)], a);
}

bool MqoRewrite::nextPiece() {
    if (move == moves.size()) {
        // After the last move the rest of the input is one piece; the call after that finds
        // nothing left and returns false.
        piece = from;
        pieceLeft = size_t(data + inputSize - from);
        from = data + inputSize;
        return pieceLeft > 0;
    }
    const MqoMove& m = moves[move];
    if (atBaseText) {
        const MqoVertexText& b = base.texts[size_t(m.baseVertex)];
        piece = coordinateBegin(data, b, axis);
        pieceLeft = coordinateLength(b, axis);
        from = coordinateBegin(data, target.texts[size_t(m.vertex)], axis) +
               coordinateLength(target.texts[size_t(m.vertex)], axis);
        if (++axis == 3) {
            axis = 0;
            move++;
        }
    } else {
        const char* own = coordinateBegin(data, target.texts[size_t(m.vertex)], axis);
        // May be empty, when the coordinate begins right where the input stands; next then copies
        // nothing and asks again.
        piece = from;
        pieceLeft = size_t(own - from);
    }
    atBaseText = !atBaseText;
    return true;
}

namespace {

// Most pieces are a few bytes: a number, the blank between two.
inline char* put(char* to, const char* from, size_t n) {
    if (n <= 16) {
        for (size_t i = 0; i < n; i++) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
    return to + n;
}

}  // namespace

size_t MqoRewrite::next(char* buffer, size_t capacity) {
    size_t filled = 0;
    while (filled < capacity) {
        // A whole move at once where it fits: the input up to its line's x,
        // then the base texts with the line's own blanks between them.
        if (pieceLeft == 0 && !atBaseText && axis == 0 && move < moves.size()) {
            const MqoVertexText& t = target.texts[size_t(moves[move].vertex)];
            const MqoVertexText& b = base.texts[size_t(moves[move].baseVertex)];
            const char* x = coordinateBegin(data, t, 0);
            size_t gap = size_t(x - from), blank1 = size_t(t.offsets[2] - t.offsets[1]),
                   blank2 = size_t(t.offsets[4] - t.offsets[3]);
            // With 40 bytes before x, one-byte blanks and base texts 1.5, 0 and -2, need is 40 + 1
            // + 1 + 3 + 1 + 2 = 48. With less room the move goes piece by piece below.
            size_t need = gap + blank1 + blank2 + coordinateLength(b, 0) + coordinateLength(b, 1) +
                          coordinateLength(b, 2);
            if (need <= capacity - filled) {
                char* to = put(buffer + filled, from, gap);
                to = put(to, coordinateBegin(data, b, 0), coordinateLength(b, 0));
                to = put(to, x + t.offsets[1], blank1);
                to = put(to, coordinateBegin(data, b, 1), coordinateLength(b, 1));
                to = put(to, x + t.offsets[3], blank2);
                to = put(to, coordinateBegin(data, b, 2), coordinateLength(b, 2));
                filled += need;
                // Just past z, where nextPiece would leave it too; axis and atBaseText are still 0
                // and false, ready for the next move.
                from = x + t.offsets[5];
                move++;
                continue;
            }
        }
        if (pieceLeft == 0 && !nextPiece()) break;
        size_t n = pieceLeft < capacity - filled ? pieceLeft : capacity - filled;
        put(buffer + filled, piece, n);
        filled += n;
        piece += n;
        pieceLeft -= n;
    }
    return filled;
}

void rewriteMqo(const char* data, size_t size, const MqoObject& target, const MqoObject& base,
                const std::vector<MqoMove>& moves, std::string& out) {
    MqoRewrite rewrite(data, size, target, base, moves);
    out.resize(rewrite.size());
    size_t got = out.empty() ? 0 : rewrite.next(&out[0], out.size());
    out.resize(got);
}
