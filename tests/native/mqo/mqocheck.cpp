/*
 * Reads arbitrary bytes as a document, snaps the first object onto the second, rewrites the text
 * and reads the result again, returning the first mismatch found. The parsed document doubles as
 * the expectation: the moves are applied to it in memory, then it is compared with the second
 * read. Input with fewer than two objects, or whose snap does not run, ends early as a pass.
 */
#include "mqocheck.h"

#include <algorithm>
#include <cstring>

#include "docsnap.h"
#include "mqoread.h"
#include "mqorewrite.h"

namespace {

// Compares bytes rather than values, so a NaN would match itself while 0.0 and -0.0 would differ.
// The empty case skips memcmp, since data() may then be null.
bool sameBits(const std::vector<MqoPoint>& a, const std::vector<MqoPoint>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

}  // namespace

std::string checkMqoRewrite(const char* data, size_t size) {
    MqoDocument document;
    MqoError error;
    if (!readMqo(data, size, document, error)) {
        // One more than the newlines, so an unterminated last line counts too: a single newline
        // between two words gives 2.
        size_t lines = size_t(std::count(data, data + size, '\n')) + 1;
        if (error.why.empty()) return "refused without a reason";
        if (error.line > lines)
            return "refused at line " + std::to_string(error.line) + " of " + std::to_string(lines);
        return "";
    }
    if (document.objects.size() < 2) return "";
    MqoDocument original = document;
    MqoObject& target = document.objects[0];
    MqoObject& base = document.objects[1];
    // The parity of the input's size picks the last argument, so inputs cover both settings and
    // each one repeats its own.
    SnapOutcome snapped = snapObjects(target, base, 1.0f, size % 2 == 1);
    if (!snapped.ran) return "";
    if (size_t(snapped.moved) != snapped.moves.size()) return "the moves and the count differ";
    std::string out;
    rewriteMqo(data, size, original.objects[0], original.objects[1], snapped.moves, out);
    // Where the rewrite must put the moved vertices: on their base vertices,
    // whose texts they take (the snap leaves the document as it is).
    for (const MqoMove& m : snapped.moves)
        target.positions[size_t(m.vertex)] = base.positions[size_t(m.baseVertex)];
    if (snapped.moves.empty() && out != std::string(data, size))
        return "nothing moved, yet the output differs";
    MqoDocument again;
    if (!readMqo(out.data(), out.size(), again, error))
        return "the rewrite does not read: line " + std::to_string(error.line) + ": " + error.why;
    if (again.objects.size() != document.objects.size()) return "the rewrite holds another number of objects";
    for (size_t i = 0; i < again.objects.size(); i++) {
        const MqoObject& a = again.objects[i];
        const MqoObject& b = document.objects[i];
        if (a.name != b.name || a.visible != b.visible || a.locked != b.locked || a.refCounts != b.refCounts)
            return "object " + std::to_string(i) + " reads back otherwise";
        if (!sameBits(a.positions, b.positions))
            return "object " + std::to_string(i) + "'s vertices read back elsewhere than the snap put them";
    }
    return "";
}
