// Control objects: a window object tied to one dialog item (or a control
// window it creates), bound to one program variable through a fixed
// protocol, with a partner control that follows it, and the keyboard
// conventions of the library. Also the edit field and the check box.
#pragma once

#include <windows.h>

#include "ksWin.h"

class ksControl;
class ksDialog;

// One entry of a dialog's control map; a map ends with an entry whose
// newControl is null.
struct ksCtrlMap {
    // Makes the control object for the entry, tied to the dialog item id.
    ksControl* (*newControl)(ksDialog* dialog, int id);
    void* object;  // the bound program variable
    int id;        // dialog item id
    int size;      // size, limit or count; its meaning is the class's
    void* extra;   // class-specific extra data, or null
};

class ksControl : public ksWin {
public:
    ksControl(ksWin* parentObject, const char* windowClass, int childId, long styleBits);
    ksControl(HWND window, bool link);
    ~ksControl() override;

    bool kbd(ksEvent& event) override;
    bool show(int command) override;
    bool enable(bool enable) override;

    // The binding protocol a dialog drives over its control map.
    virtual void linkObject(void* variable, int size);
    virtual void linkMapObject(ksCtrlMap* entry);
    virtual void joinPartner();
    // Control to variable.
    virtual void updateObject();
    // Variable to control.
    virtual void updateScreen();
    virtual bool isModified();
    virtual void modified(bool flag);

    // Button messages; each answers the message's result.
    virtual int getCheck();
    virtual int setCheck(int state);
    virtual int getState();
    virtual int setState(int state);
    virtual int setStyle(int buttonStyle, bool redraw);
    virtual int click();

    // Ties the object to the parent's dialog item with its id, if there is one.
    bool tryLink();

    bool modifiedFlag;
    void* object;
    int objectSize;
    ksWin* partner;

protected:
    // The id the window has, or the stored one while there is no window.
    int controlId();
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void releasePartner();
    // True when partner is a wrapper this control made and must delete.
    bool ownsPartner;
};

// An edit field bound to a character buffer.
class ksEdit : public ksControl {
public:
    ksEdit(ksWin* parentObject, int childId, long styleBits);
    ~ksEdit() override;

    void linkMapObject(ksCtrlMap* entry) override;
    void updateObject() override;
    void updateScreen() override;
    bool isModified() override;
    virtual void setModified(bool flag);
};

// A check box bound to an int holding the check state (0, 1, or 2 for
// indeterminate).
class ksCheckBox : public ksControl {
public:
    ksCheckBox(ksWin* parentObject, int childId, long styleBits);
    ~ksCheckBox() override;

    void linkMapObject(ksCtrlMap* entry) override;
    void updateObject() override;
    void updateScreen() override;
    bool isModified() override;
};
