// The stand-in host's in-memory document: object slots (an empty slot is a
// null object), each object with a name, visibility, a lock flag and
// vertices with positions and reference counts; the current object index;
// and the main window the plug-in's dialog is owned by.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "mqtypes.h"

struct HostObject {
    std::string name;  // CP932 bytes
    bool visible = true;
    bool locked = false;
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;
    long getVertexCalls = 0;
    long setVertexCalls = 0;

    int addVertex(float x, float y, float z, int refCount = 1);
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

// Names of the host functions the plug-in called that it should never call.
extern std::vector<std::string> hostStubCalls;
void recordStubCall(const char* name);
