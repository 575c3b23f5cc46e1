// Device-context wrappers.
#include "ksGdi.h"

ksDevInfo::ksDevInfo(HDC context, bool own) : ksObject("ksDevInfo"), hdc(context) { ownsHandle = own; }

ksDevInfo::~ksDevInfo() {
    if (ownsHandle && hdc) DeleteDC(hdc);
    hdc = nullptr;
}

ksDevContext::ksDevContext(HDC context) : ksDevInfo(context, false) { initTable(); }

// Runs before the base destructor clears hdc, so the slots are restored while the context can
// still be used.
ksDevContext::~ksDevContext() { restoreSelection(-1); }

void ksDevContext::initTable() {
    for (int slot = 0; slot < slotCount; ++slot) {
        drawObj[slot] = nullptr;
        selected[slot] = nullptr;
        owned[slot] = false;
        original[slot] = nullptr;
    }
}

HGDIOBJ ksDevContext::selectHandle(int which, HGDIOBJ handle) {
    if (which == ksObjPalette) return SelectPalette(hdc, static_cast<HPALETTE>(handle), FALSE);
    return SelectObject(hdc, handle);
}

HGDIOBJ ksDevContext::select(WHICHOBJ which, void* handle, bool own) {
    if (which < 0 || which >= slotCount) {
        ksAssertFailed("which < slotCount", "ksGdi");
        return nullptr;
    }
    bool firstInSlot = !selected[which] && !drawObj[which];
    // The new object goes in first: GDI does not delete an object that is still selected, so the
    // old one must be displaced before it is released.
    HGDIOBJ displaced = selectHandle(which, handle);

    // An owned wrapper is deleted as a C++ object, an owned bare handle through DeleteObject; a
    // slot holding a wrapper never takes the second path.
    if (drawObj[which]) {
        if (owned[which]) delete drawObj[which];
        drawObj[which] = nullptr;
    } else if (owned[which]) {
        DeleteObject(selected[which]);
    }

    // Only the first selection records what it displaced. With pen A in the context, selecting B
    // and then C keeps A as the original, although C displaced B.
    if (firstInSlot) original[which] = displaced;
    selected[which] = handle;
    owned[which] = own;
    return displaced;
}

HGDIOBJ ksDevContext::select(WHICHOBJ which, ksDrawObj* object, bool own) {
    HGDIOBJ displaced = select(which, object ? object->handle() : nullptr, own);
    // The handle overload clears drawObj after dealing with the previous wrapper, so the new one
    // can be stored only afterwards.
    if (which >= 0 && which < slotCount) drawObj[which] = object;
    return displaced;
}

void ksDevContext::restoreSelection(int which) {
    if (which == -1) {
        for (int slot = 0; slot < slotCount; ++slot) restoreSlot(slot);
        return;
    }
    if (which < 0 || which >= slotCount) {
        ksAssertFailed("which < slotCount", "ksGdi");
        return;
    }
    restoreSlot(which);
}

void ksDevContext::restoreSlot(int which) {
    // Put back what was there before the first selection, so an owned object
    // is no longer selected when it is deleted.
    if (selected[which]) selectHandle(which, original[which]);
    if (drawObj[which]) {
        if (owned[which]) delete drawObj[which];
    } else if (owned[which] && selected[which]) {
        DeleteObject(selected[which]);
    }
    selected[which] = nullptr;
    drawObj[which] = nullptr;
    original[which] = nullptr;
}
