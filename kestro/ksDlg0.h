// The dialog object: a dialog box from a template, whose control map binds
// controls to program variables. It asks before closing when something was
// changed and writes the changes back on OK.
#pragma once

#include <windows.h>

#include "ksControl.h"
#include "ksWin.h"

class ksDialog : public ksWin {
public:
    ksDialog(ksWin* parentObject, const char* dialogTemplate);
    ~ksDialog() override;

    bool queryClose() override;
    using ksWin::command;
    // Id 1 is OK, id 2 cancel; every other id is left to the caller.
    bool command(int commandId, int code) override;

    virtual bool isModified();
    virtual bool queryOk();
    virtual void okProc();

    // The control-map walks.
    bool isModifiedMapData();
    void linkMapObject();
    void updateScreen();
    bool initialProc();

    const char* templateName;
    const DLGTEMPLATE* templateData;
    ksCtrlMap* ctrlMap;
    int result;

private:
    ksControl* controlOf(const ksCtrlMap& entry);
};
