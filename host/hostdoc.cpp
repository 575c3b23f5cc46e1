// The eleven host functions the plug-in calls, over the in-memory document.
#include "hostdoc.h"

#include <cstring>

HWND hostMainWindow = nullptr;
std::vector<std::string> hostStubCalls;

void recordStubCall(const char* name) { hostStubCalls.push_back(name); }

int HostObject::addVertex(float x, float y, float z, int refCount) {
    positions.push_back(MQPoint{x, y, z});
    refCounts.push_back(refCount);
    return int(positions.size()) - 1;
}

HostObject* HostDocument::addObject(const std::string& name) {
    slots.push_back(std::make_unique<HostObject>());
    slots.back()->name = name;
    return slots.back().get();
}

HostDocument* documentOf(MQDocument doc) { return reinterpret_cast<HostDocument*>(doc); }

HostObject* objectOf(MQObject obj) { return reinterpret_cast<HostObject*>(obj); }

namespace {
bool validVertex(HostObject* object, int vertex) {
    return vertex >= 0 && vertex < int(object->positions.size());
}
}  // namespace

extern "C" {

__declspec(dllexport) HWND __stdcall MQ_GetWindowHandle(void) { return hostMainWindow; }

__declspec(dllexport) int __stdcall MQDoc_GetObjectCount(MQDocument doc) {
    return int(documentOf(doc)->slots.size());
}

__declspec(dllexport) MQObject __stdcall MQDoc_GetObject(MQDocument doc, int index) {
    HostDocument* document = documentOf(doc);
    if (index < 0 || index >= int(document->slots.size()) || !document->slots[index]) return nullptr;
    return document->slots[index]->handle();
}

__declspec(dllexport) int __stdcall MQDoc_GetCurrentObjectIndex(MQDocument doc) {
    return documentOf(doc)->currentObject;
}

__declspec(dllexport) void __stdcall MQObj_GetName(MQObject obj, char* buffer, int size) {
    if (size <= 0) return;
    const std::string& name = objectOf(obj)->name;
    size_t length = name.size() < size_t(size - 1) ? name.size() : size_t(size - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

__declspec(dllexport) DWORD __stdcall MQObj_GetVisible(MQObject obj) {
    return objectOf(obj)->visible ? 0xFFFFFFFF : 0;
}

__declspec(dllexport) int __stdcall MQObj_GetIntValue(MQObject obj, int type) {
    return type == MQOBJ_ID_LOCKING && objectOf(obj)->locked ? 1 : 0;
}

__declspec(dllexport) int __stdcall MQObj_GetVertexCount(MQObject obj) {
    return int(objectOf(obj)->positions.size());
}

__declspec(dllexport) int __stdcall MQObj_GetVertexRefCount(MQObject obj, int vertex) {
    HostObject* object = objectOf(obj);
    return validVertex(object, vertex) ? object->refCounts[vertex] : 0;
}

__declspec(dllexport) void __stdcall MQObj_GetVertex(MQObject obj, int vertex, MQPoint* position) {
    HostObject* object = objectOf(obj);
    object->getVertexCalls++;
    if (validVertex(object, vertex)) *position = object->positions[vertex];
}

__declspec(dllexport) void __stdcall MQObj_SetVertex(MQObject obj, int vertex, MQPoint* position) {
    HostObject* object = objectOf(obj);
    object->setVertexCalls++;
    if (validVertex(object, vertex)) object->positions[vertex] = *position;
}
}
