// The eleven host functions the plug-in calls, over the in-memory document.
#include "hostdoc.h"

#include <cstdio>
#include <cstring>

HWND hostMainWindow = nullptr;
std::vector<std::string> hostStubCalls;
std::vector<std::string>* hostCallJournal = nullptr;
std::vector<HCURSOR>* hostCursorsWhileCounting = nullptr;

void recordStubCall(const char* name) { hostStubCalls.push_back(name); }

// Appends to both vectors so that one index serves positions and refCounts alike, and returns that
// index: the first vertex of an object gets 0.
int HostObject::addVertex(float x, float y, float z, int refCount) {
    positions.push_back(MQPoint{x, y, z});
    refCounts.push_back(refCount);
    return int(positions.size()) - 1;
}

void HostObject::compute(int count, std::shared_ptr<const ComputedVertices> vertices, int movableBelow) {
    // Stored vertices go away, since from here on vertexCount and the vertex functions answer from
    // `computed` while it is set.
    positions.clear();
    refCounts.clear();
    computed = std::move(vertices);
    computedCount = count;
    // One flag for each index that may move, not for each vertex, so an object that declares
    // 2,147,483,647 vertices of which the first 1,000 may move needs 1,000 flags.
    writes.written.assign(size_t(movableBelow > 0 ? movableBelow : 0), false);
    resetCounts();
}

void HostObject::resetCounts() {
    getVertexCalls = setVertexCalls = 0;
    writes.correct = writes.wrong = 0;
    writes.firstWrong.clear();
    // The flags are cleared but their number stays, because compute set it from movableBelow and a
    // later run on the same object still needs it.
    writes.written.assign(writes.written.size(), false);
}

HostObject* HostDocument::addObject(const std::string& name) {
    // Each object has its own allocation, so the pointer returned here, and the handle made from
    // it, stay valid when `slots` grows.
    slots.push_back(std::make_unique<HostObject>());
    slots.back()->name = name;
    return slots.back().get();
}

// A handle is the object's own address in another type, so there is no table to look it up in and
// nothing to detect a stale or foreign handle.
HostDocument* documentOf(MQDocument doc) { return reinterpret_cast<HostDocument*>(doc); }

HostObject* objectOf(MQObject obj) { return reinterpret_cast<HostObject*>(obj); }

namespace {
bool validVertex(HostObject* object, int vertex) { return vertex >= 0 && vertex < object->vertexCount(); }

std::string describe(const MQPoint& p) {
    char text[100];
    // Nine significant digits tell any two different floats apart, so two positions that differ in
    // the last bit also differ in the text.
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", p.x, p.y, p.z);
    return text;
}

std::string nameOf(MQObject obj) { return obj ? "'" + objectOf(obj)->name + "'" : "null"; }

// Called only while journalling: the arguments cost time to make.
template <class... Arguments>
void journal(const char* format, Arguments... arguments) {
    char line[1200];
    // snprintf cuts a longer line at 1,199 characters and still ends it with a null.
    std::snprintf(line, sizeof line, format, arguments...);
    hostCallJournal->push_back(line);
}

// The vertex functions' journal lines, out of line and cold: those functions
// run millions of times a snap, and the host's floor must not pay for this.
__attribute__((noinline, cold)) void journalVertex(const char* function, MQObject obj, int vertex,
                                                   const MQPoint* onto = nullptr) {
    if (onto)
        journal("%s(%s, %d, %s)", function, nameOf(obj).c_str(), vertex, describe(*onto).c_str());
    else
        journal("%s(%s, %d)", function, nameOf(obj).c_str(), vertex);
}

// Counts a write to a computed object as correct when it is an expected
// move, bit for bit, and the first write of that vertex.
void checkWrite(HostObject* object, int vertex, const MQPoint& position) {
    WriteCheck& writes = object->writes;
    MQPoint onto = {};
    std::string fault;
    // The order of the tests matters: expectedMove is asked about indices inside the object only,
    // and `written` is read only once the index is known to fit it. With 10 flags, a write to
    // vertex 12 is reported as one that should stay, whatever expectedMove says. The last test
    // compares bytes, so -0.0 in place of 0.0 is wrong although == would accept it.
    if (!validVertex(object, vertex))
        fault = "outside the object's " + std::to_string(object->vertexCount()) + " vertices";
    else if (!object->computed->expectedMove(vertex, onto) || size_t(vertex) >= writes.written.size())
        fault = "which should stay";
    else if (writes.written[size_t(vertex)])
        fault = "a second time";
    else if (std::memcmp(&onto, &position, sizeof onto) != 0)
        fault = "instead of " + describe(onto);
    if (fault.empty()) {
        // Only a correct write sets the flag. A vertex written wrongly and then rightly therefore
        // counts once in `wrong` and once in `correct`, while two right writes give one correct
        // and one "a second time".
        writes.written[size_t(vertex)] = true;
        writes.correct++;
        return;
    }
    writes.wrong++;
    // `wrong` counts them all, but only the first five get a text, so a run with millions of bad
    // writes doesn't fill the memory with strings.
    const size_t described = 5;
    if (writes.firstWrong.size() < described)
        writes.firstWrong.push_back("vertex " + std::to_string(vertex) + " written " + describe(position) +
                                    ", " + fault);
}
}  // namespace

extern "C" {

__declspec(dllexport) HWND __stdcall MQ_GetWindowHandle(void) {
    if (hostCallJournal) journal("MQ_GetWindowHandle()");
    return hostMainWindow;
}

__declspec(dllexport) int __stdcall MQDoc_GetObjectCount(MQDocument doc) {
    if (hostCallJournal) journal("MQDoc_GetObjectCount()");
    // Empty slots count too, so a caller that walks the indices must expect null from
    // MQDoc_GetObject.
    return int(documentOf(doc)->slots.size());
}

__declspec(dllexport) MQObject __stdcall MQDoc_GetObject(MQDocument doc, int index) {
    if (hostCallJournal) journal("MQDoc_GetObject(%d)", index);
    HostDocument* document = documentOf(doc);
    if (index < 0 || index >= int(document->slots.size()) || !document->slots[index]) return nullptr;
    return document->slots[index]->handle();
}

__declspec(dllexport) int __stdcall MQDoc_GetCurrentObjectIndex(MQDocument doc) {
    if (hostCallJournal) journal("MQDoc_GetCurrentObjectIndex()");
    return documentOf(doc)->currentObject;
}

__declspec(dllexport) void __stdcall MQObj_GetName(MQObject obj, char* buffer, int size) {
    if (hostCallJournal) journal("MQObj_GetName(%s, %d)", nameOf(obj).c_str(), size);
    // With a size of 0 there is no room even for the null, and size - 1 would turn into a huge
    // size_t below.
    if (size <= 0) return;
    const std::string& name = objectOf(obj)->name;
    // Leaves one byte for the null: a 10-byte name in a buffer of 8 is cut to 7 bytes. The cut
    // counts bytes, not characters.
    size_t length = name.size() < size_t(size - 1) ? name.size() : size_t(size - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
}

__declspec(dllexport) DWORD __stdcall MQObj_GetVisible(MQObject obj) {
    if (hostCallJournal) journal("MQObj_GetVisible(%s)", nameOf(obj).c_str());
    return objectOf(obj)->visible ? 0xFFFFFFFF : 0;
}

__declspec(dllexport) int __stdcall MQObj_GetIntValue(MQObject obj, int type) {
    if (hostCallJournal) journal("MQObj_GetIntValue(%s, %d)", nameOf(obj).c_str(), type);
    return type == MQOBJ_ID_LOCKING && objectOf(obj)->locked ? 1 : 0;
}

__declspec(dllexport) int __stdcall MQObj_GetVertexCount(MQObject obj) {
    if (hostCallJournal) journal("MQObj_GetVertexCount(%s)", nameOf(obj).c_str());
    if (hostCursorsWhileCounting) hostCursorsWhileCounting->push_back(GetCursor());
    return objectOf(obj)->vertexCount();
}

__declspec(dllexport) int __stdcall MQObj_GetVertexRefCount(MQObject obj, int vertex) {
    if (hostCallJournal) journalVertex("MQObj_GetVertexRefCount", obj, vertex);
    HostObject* object = objectOf(obj);
    if (!validVertex(object, vertex)) return 0;
    return object->computed ? object->computed->refCount(vertex) : object->refCounts[vertex];
}

__declspec(dllexport) void __stdcall MQObj_GetVertex(MQObject obj, int vertex, MQPoint* position) {
    if (hostCallJournal) journalVertex("MQObj_GetVertex", obj, vertex);
    HostObject* object = objectOf(obj);
    // Counted ahead of the range check, so a call with a bad index counts too; such a call leaves
    // *position as it was.
    object->getVertexCalls++;
    if (!validVertex(object, vertex)) return;
    *position = object->computed ? object->computed->position(vertex) : object->positions[vertex];
}

__declspec(dllexport) void __stdcall MQObj_SetVertex(MQObject obj, int vertex, MQPoint* position) {
    if (hostCallJournal) journalVertex("MQObj_SetVertex", obj, vertex, position);
    HostObject* object = objectOf(obj);
    object->setVertexCalls++;
    // A write to a computed object is checked but not kept, so MQObj_GetVertex goes on answering
    // the computed position. On a stored object, a write outside the vertices is dropped.
    if (object->computed)
        checkWrite(object, vertex, *position);
    else if (validVertex(object, vertex))
        object->positions[vertex] = *position;
}
}
