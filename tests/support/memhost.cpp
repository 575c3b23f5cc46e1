/*
 * Offers two sets of host vertex functions over MemObject arrays: a plain one that only reads and
 * writes, and a watching one that also counts calls per object and calls from the wrong thread.
 * The two install functions choose between them by setting the global function pointers, so the
 * choice holds for all objects at once. A handle is the object's address, so the object must not
 * move or die while its handle is in use.
 */
#include "memhost.h"

#include <thread>

std::atomic<long> hostCallsOffTheCallingThread{0};

namespace {

MemObject* objectOf(MQObject obj) { return reinterpret_cast<MemObject*>(obj); }

bool validVertex(const MemObject* object, int vertex) { return vertex >= 0 && vertex < object->size(); }

// The plain host: the objects' arrays, nothing more.

int MQAPI plainGetVertexCount(MQObject obj) { return objectOf(obj)->size(); }

int MQAPI plainGetVertexRefCount(MQObject obj, int vertex) {
    MemObject* object = objectOf(obj);
    // An index out of range gets 0, the same answer as an unreferenced vertex.
    return validVertex(object, vertex) ? object->refCounts[size_t(vertex)] : 0;
}

void MQAPI plainGetVertex(MQObject obj, int vertex, MQPoint* position) {
    MemObject* object = objectOf(obj);
    // Out of range, *position keeps whatever the caller had in it.
    if (validVertex(object, vertex)) *position = object->positions[size_t(vertex)];
}

void MQAPI plainSetVertex(MQObject obj, int vertex, MQPoint* position) {
    MemObject* object = objectOf(obj);
    if (validVertex(object, vertex)) object->positions[size_t(vertex)] = *position;
}

// The watching host: the same, with every call counted.

std::thread::id callingThread;

// The host's functions may be called on its user-interface thread only.
void noteThread() {
    // Only counted, never refused, so a run goes on and its caller can check the total afterwards.
    if (std::this_thread::get_id() != callingThread) hostCallsOffTheCallingThread++;
}

int MQAPI watchedGetVertexCount(MQObject obj) {
    noteThread();
    return plainGetVertexCount(obj);
}

int MQAPI watchedGetVertexRefCount(MQObject obj, int vertex) {
    noteThread();
    return plainGetVertexRefCount(obj, vertex);
}

void MQAPI watchedGetVertex(MQObject obj, int vertex, MQPoint* position) {
    noteThread();
    MemObject* object = objectOf(obj);
    // The total includes reads out of range; readsPerVertex, further down, doesn't.
    object->getVertexCalls++;
    if (!validVertex(object, vertex)) return;
    // Objects filled without add() are counted from their first read.
    if (object->readsPerVertex.size() != object->positions.size())
        object->readsPerVertex.resize(object->positions.size());
    object->readsPerVertex[size_t(vertex)]++;
    *position = object->positions[size_t(vertex)];
}

void MQAPI watchedSetVertex(MQObject obj, int vertex, MQPoint* position) {
    noteThread();
    MemObject* object = objectOf(obj);
    object->setVertexCalls++;
    // Recorded before plainSetVertex() checks the index, so a write that stores nothing still
    // shows up here and in setVertexCalls.
    object->writeOrder.push_back(vertex);
    plainSetVertex(obj, vertex, position);
}

}  // namespace

void installMemoryHost() {
    // Must be set before the first watched call, or noteThread() would compare with an id that
    // belongs to no thread.
    callingThread = std::this_thread::get_id();
    hostCallsOffTheCallingThread = 0;
    MQObj_GetVertexCount = watchedGetVertexCount;
    MQObj_GetVertexRefCount = watchedGetVertexRefCount;
    MQObj_GetVertex = watchedGetVertex;
    MQObj_SetVertex = watchedSetVertex;
}

// Leaves callingThread and hostCallsOffTheCallingThread alone, so a count from an earlier
// installMemoryHost() stays as it was.
void installPlainMemoryHost() {
    MQObj_GetVertexCount = plainGetVertexCount;
    MQObj_GetVertexRefCount = plainGetVertexRefCount;
    MQObj_GetVertex = plainGetVertex;
    MQObj_SetVertex = plainSetVertex;
}
