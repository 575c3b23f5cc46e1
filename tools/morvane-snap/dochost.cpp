/*
 * Runs the snap core over two objects of a read document by answering its host calls from the
 * document's arrays. checkObjects turns two names into slots; snapObjects wraps the chosen objects
 * in handles, points the host function pointers here, sets the globals rlim and ndot, and starts
 * the core. Reads come straight from the arrays, while writes change the target and are also
 * logged. The log is then turned into moves by looking up which base vertex holds each written
 * position.
 */
#include "dochost.h"

#include <algorithm>
#include <stdexcept>

#include "snap.h"

namespace {

// What an object handle stands for while the core runs.
struct HostedObject {
    MqoObject* object;
    std::vector<std::pair<int, MQPoint>>* written;  // null for the base, which the core never writes
};

// A handle is the address of a HostedObject local to snapObjects, so it is valid only until that
// call returns.
HostedObject& hosted(MQObject obj) { return *reinterpret_cast<HostedObject*>(obj); }

bool inside(const MqoObject& object, int vertex) {
    return vertex >= 0 && size_t(vertex) < object.positions.size();
}

int MQAPI docGetVertexCount(MQObject obj) { return int(hosted(obj).object->positions.size()); }

int MQAPI docGetVertexRefCount(MQObject obj, int vertex) {
    const MqoObject& object = *hosted(obj).object;
    return inside(object, vertex) ? object.refCounts[size_t(vertex)] : 0;
}

// An index out of range leaves *position as the caller had it.
void MQAPI docGetVertex(MQObject obj, int vertex, MQPoint* position) {
    const MqoObject& object = *hosted(obj).object;
    if (inside(object, vertex)) *position = object.positions[size_t(vertex)];
}

// The position changes at once, so a later read of this vertex sees the moved place. A null log
// makes the object read-only.
void MQAPI docSetVertex(MQObject obj, int vertex, MQPoint* position) {
    HostedObject& h = hosted(obj);
    if (!inside(*h.object, vertex) || !h.written) return;
    h.object->positions[size_t(vertex)] = *position;
    h.written->emplace_back(vertex, *position);
}

void installDocumentHost() {
    MQObj_GetVertexCount = docGetVertexCount;
    MQObj_GetVertexRefCount = docGetVertexRefCount;
    MQObj_GetVertex = docGetVertex;
    MQObj_SetVertex = docSetVertex;
}

}  // namespace

int findObject(const MqoDocument& document, const std::string& name) {
    for (size_t slot = 0; slot < document.objects.size(); slot++)
        if (document.objects[slot].name == name) return int(slot);
    return -1;
}

// baseSlot is assigned only once the target has been found unlocked; before that the caller's
// value stays.
SnapCheck checkObjects(const MqoDocument& document, const std::string* targetName,
                       const std::string* baseName, int& targetSlot, int& baseSlot) {
    targetSlot = targetName ? findObject(document, *targetName) : -1;
    if (targetSlot < 0) return SnapCheck::targetMissing;
    if (document.objects[size_t(targetSlot)].locked) return SnapCheck::targetLocked;
    baseSlot = baseName ? findObject(document, *baseName) : -1;
    if (baseSlot < 0) return SnapCheck::baseMissing;
    if (baseSlot == targetSlot) return SnapCheck::sameObject;
    return SnapCheck::passed;
}

SnapOutcome snapObjects(MqoObject& target, MqoObject& base, float range, bool one2one) {
    SnapOutcome outcome;
    std::vector<std::pair<int, MQPoint>> written;
    written.reserve(target.positions.size());
    HostedObject targetHandle{&target, &written};
    HostedObject baseHandle{&base, nullptr};
    installDocumentHost();
    ndot = 0;
    // The limit is squared: a range of 0.5 gives 0.25.
    rlim = range * range;
    outcome.ran = snapVertices(reinterpret_cast<MQObject>(&targetHandle),
                               reinterpret_cast<MQObject>(&baseHandle), one2one);
    outcome.moved = ndot;
    if (!outcome.ran || written.empty()) return outcome;
    // The core writes each move once, in vertex order; the rewrite relies on both.
    auto byVertex = [](const std::pair<int, MQPoint>& a, const std::pair<int, MQPoint>& b) {
        return a.first < b.first;
    };
    // A stable sort keeps two writes to one vertex in the order they were made, so the later one
    // wins in the loop below.
    if (!std::is_sorted(written.begin(), written.end(), byVertex))
        std::stable_sort(written.begin(), written.end(), byVertex);
    BasePositions onBase(base);
    outcome.moves.reserve(written.size());
    for (size_t i = 0; i < written.size(); i++) {
        if (i + 16 < written.size()) onBase.prefetch(written[i + 16].second);
        const auto& w = written[i];
        int k = onBase.findAfter(outcome.moves.empty() ? -1 : outcome.moves.back().baseVertex, w.second);
        if (k < 0) throw std::logic_error("the snap moved a vertex to a position no base vertex holds");
        // Writes (5, p) then (5, q) leave one move for vertex 5, with q's base vertex.
        if (!outcome.moves.empty() && outcome.moves.back().vertex == w.first)
            outcome.moves.back().baseVertex = k;
        else
            outcome.moves.push_back(MqoMove{w.first, k});
    }
    return outcome;
}
