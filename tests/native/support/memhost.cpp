/*
 * Implements the host's vertex functions over MemObject arrays, counting reads and writes in the
 * object and calls from the wrong thread in a global. A handle is simply the MemObject's address,
 * so the object must stay alive and in place while the handle is in use. installMemoryHost() must
 * run first: it sets both the function pointers and the thread that noteThread() compares with.
 */
#include "memhost.h"

#include <thread>

std::atomic<long> hostCallsOffTheCallingThread{0};

namespace {

std::thread::id callingThread;

// The host's functions may be called on its user-interface thread only.
void noteThread() {
    // The call is counted but still carried out; the counter is atomic because these increments
    // come from other threads.
    if (std::this_thread::get_id() != callingThread) hostCallsOffTheCallingThread++;
}

MemObject* objectOf(MQObject obj) { return reinterpret_cast<MemObject*>(obj); }

bool validVertex(const MemObject* object, int vertex) { return vertex >= 0 && vertex < object->size(); }

int MQAPI memGetVertexCount(MQObject obj) {
    noteThread();
    return objectOf(obj)->size();
}

int MQAPI memGetVertexRefCount(MQObject obj, int vertex) {
    noteThread();
    MemObject* object = objectOf(obj);
    return validVertex(object, vertex) ? object->refCounts[vertex] : 0;
}

void MQAPI memGetVertex(MQObject obj, int vertex, MQPoint* position) {
    noteThread();
    MemObject* object = objectOf(obj);
    // Counted before the range check: a read out of range adds to the total but to no vertex, and
    // leaves *position unwritten.
    object->getVertexCalls++;
    if (!validVertex(object, vertex)) return;
    object->readsPerVertex[vertex]++;
    *position = object->positions[vertex];
}

void MQAPI memSetVertex(MQObject obj, int vertex, MQPoint* position) {
    MemObject* object = objectOf(obj);
    noteThread();
    object->setVertexCalls++;
    // An index out of range is recorded too, though nothing is stored for it.
    object->writeOrder.push_back(vertex);
    if (validVertex(object, vertex)) object->positions[vertex] = *position;
}

}  // namespace

int MemObject::add(float x, float y, float z, int refCount) {
    positions.push_back(MQPoint{x, y, z});
    refCounts.push_back(refCount);
    readsPerVertex.push_back(0);
    return size() - 1;
}

void MemObject::resetCounters() {
    readsPerVertex.assign(positions.size(), 0);
    getVertexCalls = 0;
    setVertexCalls = 0;
    writeOrder.clear();
}

void installMemoryHost() {
    callingThread = std::this_thread::get_id();
    hostCallsOffTheCallingThread = 0;
    MQObj_GetVertexCount = memGetVertexCount;
    MQObj_GetVertexRefCount = memGetVertexRefCount;
    MQObj_GetVertex = memGetVertex;
    MQObj_SetVertex = memSetVertex;
}
