// Device-context wrappers: the context handed to a control that draws its
// own item, with a table of what was selected into it.
#pragma once

#include <windows.h>

#include "ksObject.h"

// The selection slots of a context; the palette has a slot of its own
// because it is selected by another call.
enum WHICHOBJ {
    ksObjPen = 0,
    ksObjBrush = 1,
    ksObjFont = 2,
    ksObjBitmap = 3,
    ksObjRegion = 4,
    ksObjPalette = 5,
};

// A drawing object wrapping one GDI handle. The context needs only the
// handle and the virtual destructor.
class ksDrawObj : public ksObject {
public:
    explicit ksDrawObj(HGDIOBJ handle, const char* name = "ksDrawObj") : ksObject(name), hobj(handle) {}
    ~ksDrawObj() override {}

    HGDIOBJ handle() const { return hobj; }

    HGDIOBJ hobj;
};

class ksDevInfo : public ksObject {
public:
    // With own true the wrapper deletes the device context when destroyed.
    explicit ksDevInfo(HDC context, bool own = false);
    ~ksDevInfo() override;

    HDC hdc;
};

class ksDevContext : public ksDevInfo {
public:
    static const int slotCount = 6;

    // Wraps a context that belongs to someone else.
    explicit ksDevContext(HDC context);
    ~ksDevContext() override;

    void initTable();
    // Both return the object the selection displaced.
    HGDIOBJ select(WHICHOBJ which, void* handle, bool own);
    HGDIOBJ select(WHICHOBJ which, ksDrawObj* object, bool own);
    // One slot, or all of them for -1.
    void restoreSelection(int which);

    ksDrawObj* drawObj[slotCount];
    HGDIOBJ selected[slotCount];
    bool owned[slotCount];
    // What the first selection of each slot displaced: put back before an
    // owned object is deleted, so nothing is deleted while still selected.
    HGDIOBJ original[slotCount];

private:
    HGDIOBJ selectHandle(int which, HGDIOBJ handle);
    void restoreSlot(int which);
};
