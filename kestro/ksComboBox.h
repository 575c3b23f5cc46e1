// A combo box bound either to the index of the selected item (drop-down
// list and simple box) or to a text buffer (drop-down box with an edit
// field); the box's own window style decides.
#pragma once

#include <windows.h>

#include "ksControl.h"

class ksComboBox : public ksControl {
public:
    // Text-mode write-back copies up to this many bytes, terminating zero
    // included, whatever limit was given: a bound buffer must hold them.
    static const int textBufferSize = 300;

    ksComboBox(ksWin* parentObject, int childId, long styleBits);
    ~ksComboBox() override;

    void linkMapObject(ksCtrlMap* entry) override;
    // The box has no partner.
    void joinPartner() override;
    void updateObject() override;
    void updateScreen() override;
    bool isModified() override;

    using ksControl::linkObject;
    // Binds the box; the variable is an int in list mode, a buffer of at
    // least textBufferSize bytes in text mode. items ends with a null
    // pointer and may itself be null; limit 0 sets no text limit.
    void linkObject(char* variable, int limit, char** items);

    bool create();
    void getEditSel(int& start, int& end);
    // The edit field inside the box, or null (a drop-down list has none).
    HWND getEditHwnd();
    // Position -1 means the current selection; a position outside the
    // items appends. Returns the new index or the box's error value.
    int insert(const char* text, int position);

    bool listMode;
};
