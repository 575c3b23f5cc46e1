/*
 * Treats a row of radio buttons as one integer. The buttons are siblings of the group box, so they
 * are looked up by id in its parent window. linkObject stores the variable and the button count,
 * gives the buttons window objects and shows the value; updateScreen then copies the variable to
 * the buttons and updateObject copies the checked index back.
 */
#include "ksGroupBox.h"

#include "ksTrace.h"

ksGroupBox::ksGroupBox(ksWin* parentObject, int childId, int buttonCount)
    : ksControl(parentObject, "Button", childId, BS_GROUPBOX) {
    objectSize = buttonCount;
}

ksGroupBox::~ksGroupBox() {}

int ksGroupBox::groupId() { return controlId(); }

// The button's item among the children of the group box's parent window.
HWND ksGroupBox::buttonWindow(int index) {
    HWND dialog = hwnd ? GetParent(hwnd) : nullptr;
    if (!dialog) return nullptr;
    // With group id 100, index 0 is item 101 and index 2 is item 103; index -1 yields 100, the
    // group box itself.
    return GetDlgItem(dialog, groupId() + 1 + index);
}

void ksGroupBox::joinPartner() {
    HWND dialog = hwnd ? GetParent(hwnd) : nullptr;
    if (!dialog) {
        ksAssertFailed("GetParent(hwnd)", "ksGroupBox");
        return;
    }
    for (int i = 0; i < objectSize; ++i) {
        int buttonId = groupId() + 1 + i;
        HWND button = GetDlgItem(dialog, buttonId);
        if (!button) {
            dbout("not found Radio Button %d %d\n", i, buttonId);
            continue;
        }
        // A button that already has a window object keeps it, so joinPartner can run again without
        // making duplicates.
        if (GetWin(button)) continue;
        // The new object ties itself to the button and goes with its window;
        // one that found no window to tie to would never be deleted.
        ksRadioBox* radio = new ksRadioBox(parent, buttonId);
        if (!radio->hwnd) delete radio;
    }
}

int ksGroupBox::getSel() {
    if (!hwnd || !GetParent(hwnd)) return -1;
    for (int i = 0; i < objectSize; ++i) {
        HWND button = buttonWindow(i);
        if (button && SendMessageA(button, BM_GETCHECK, 0, 0) != 0) return i;
    }
    return -1;
}

bool ksGroupBox::setSel(int index) {
    if (objectSize <= 0 || index >= objectSize) return false;
    if (!hwnd || !GetParent(hwnd)) return false;
    // Index -1 names the group box itself, so it passes and unchecks all.
    if (!buttonWindow(index)) return false;
    for (int i = 0; i < objectSize; ++i) {
        HWND button = buttonWindow(i);
        if (button) SendMessageA(button, BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return true;
}

bool ksGroupBox::linkObject(int* variable, int buttonCount) {
    objectSize = buttonCount;
    object = variable;
    joinPartner();
    return variable ? setSel(*variable) : false;
}

void ksGroupBox::linkMapObject(ksCtrlMap* entry) {
    linkObject(static_cast<int*>(entry->object), entry->size);
}

void ksGroupBox::updateScreen() {
    if (object) setSel(*static_cast<int*>(object));
}

void ksGroupBox::updateObject() {
    // With no button checked, or no parent window, the variable receives -1.
    if (object) *static_cast<int*>(object) = getSel();
}

bool ksGroupBox::isModified() {
    // With a linked variable the answer comes from comparing it with the buttons; modifiedFlag
    // counts only without one.
    if (!object) return modifiedFlag;
    return getSel() != *static_cast<int*>(object);
}

bool ksGroupBox::enable(bool enable) {
    // EnableWindow returns nonzero when the window was disabled before, so the result tells the
    // previous state, not success.
    bool wasDisabled = EnableWindow(hwnd, enable) != 0;
    HWND dialog = parent ? parent->hwnd : nullptr;
    for (int i = 0; i < objectSize; ++i) {
        ksWin* button = dialog ? GetWin(GetDlgItem(dialog, groupId() + 1 + i)) : nullptr;
        if (button) button->enable(enable);
    }
    return wasDisabled;
}

ksRadioBox::ksRadioBox(ksWin* parentObject, int childId)
    : ksControl(parentObject, "Button", childId, BS_AUTORADIOBUTTON) {}

ksRadioBox::~ksRadioBox() {}
