// The stand-in host's in-memory document: object slots (an empty slot is a
// null object), each object with a name, visibility, a lock flag and
// vertices with positions and reference counts; the current object index;
// and the main window the plug-in's dialog is owned by. An object's vertices
// are either stored or computed from their index (see ComputedVertices).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "mqtypes.h"

// Vertices computed from their index, so that an object can declare any
// count up to 2,147,483,647 with nothing stored. Writes are not stored
// either: each is checked at once against where the run should put that
// vertex.
class ComputedVertices {
public:
    virtual ~ComputedVertices() = default;
    virtual MQPoint position(int index) const = 0;
    virtual int refCount(int index) const = 0;
    // Where a correct run writes the vertex; false when it leaves it alone.
    virtual bool expectedMove(int index, MQPoint& onto) const = 0;
};

// What the writes to a computed object came to.
struct WriteCheck {
    long long correct = 0;                // expected moves, each written once, bit for bit
    long long wrong = 0;                  // any other write
    std::vector<std::string> firstWrong;  // the first few wrong writes, described
    std::vector<bool> written;            // over the indices that may move
};

struct HostObject {
    std::string name;  // CP932 bytes
    bool visible = true;
    bool locked = false;
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;
    long getVertexCalls = 0;
    long setVertexCalls = 0;

    int addVertex(float x, float y, float z, int refCount = 1);

    // Makes the object's vertices computed: `count` of them, answered by
    // `vertices`; no vertex at or above `movableBelow` is expected to move.
    void compute(int count, std::shared_ptr<const ComputedVertices> vertices, int movableBelow);
    // Clears the call counts and the write check, for the next run.
    void resetCounts();
    int vertexCount() const { return computed ? computedCount : int(positions.size()); }

    std::shared_ptr<const ComputedVertices> computed;
    int computedCount = 0;
    WriteCheck writes;
    MQObject handle() { return reinterpret_cast<MQObject>(this); }
};

class HostDocument {
public:
    HostObject* addObject(const std::string& name);
    void addEmptySlot() { slots.push_back(nullptr); }
    HostObject* object(int slot) { return slots.at(slot).get(); }
    MQDocument handle() { return reinterpret_cast<MQDocument>(this); }

    std::vector<std::unique_ptr<HostObject>> slots;
    int currentObject = 0;
};

HostDocument* documentOf(MQDocument doc);
HostObject* objectOf(MQObject obj);

// The window MQ_GetWindowHandle answers with.
extern HWND hostMainWindow;

// While set, each of the eleven host functions the plug-in calls appends a
// line with its name and arguments (objects by name, positions in full), so
// a test can compare the calls of a run with those recorded before.
extern std::vector<std::string>* hostCallJournal;
// While set, the cursor shown at each vertex count asked for: the snap asks
// for counts while it works on the host's thread.
extern std::vector<HCURSOR>* hostCursorsWhileCounting;

// Names of the host functions the plug-in called that it should never call.
extern std::vector<std::string> hostStubCalls;
void recordStubCall(const char* name);
