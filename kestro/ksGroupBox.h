// A group box and the radio buttons whose ids follow it, bound as one
// control to the index of the checked button (-1 for none). Button i has
// the id group id + 1 + i.
#pragma once

#include <windows.h>

#include "ksControl.h"

class ksGroupBox : public ksControl {
public:
    ksGroupBox(ksWin* parentObject, int childId, int buttonCount);
    ~ksGroupBox() override;

    bool enable(bool enable) override;
    void linkMapObject(ksCtrlMap* entry) override;
    // Gives every button of the group a window object.
    void joinPartner() override;
    void updateObject() override;
    void updateScreen() override;
    bool isModified() override;

    using ksControl::linkObject;
    bool linkObject(int* variable, int buttonCount);
    int getSel();
    // Checks the button with the index and unchecks the others; -1
    // unchecks all of them.
    bool setSel(int index);

private:
    int groupId();
    HWND buttonWindow(int index);
};

// The object the group gives to each of its radio buttons.
class ksRadioBox : public ksControl {
public:
    ksRadioBox(ksWin* parentObject, int childId);
    ~ksRadioBox() override;
};
