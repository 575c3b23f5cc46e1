// The modal dialog: runs a dialog box and hands back the value it was ended
// with; the dialog procedure that ties the object to the dialog window.
#pragma once

#include <windows.h>

#include "ksDlg0.h"

class ksDialogModal : public ksDialog {
public:
    ksDialogModal(ksWin* parentObject, const char* dialogTemplate);
    ~ksDialogModal() override;

    // Ends the modal dialog with result.
    int destroy() override;
    // 1 after OK, 2 after cancel or close, -1 when the dialog could not be
    // made or could not be tied to its object. The object has deleted itself
    // unless the result is -1.
    virtual int run();
    virtual bool create();
};

// The dialog whose window is being created, until its WM_INITDIALOG.
extern ksDialog* NewDialog;
// What the last dialog box call returned.
extern int resultx;
// Whether the last dialog's set-up (its tie to the object, initialProc)
// failed for lack of memory; the dialog then ended as if cancelled.
extern bool ksSetUpOutOfMemory;

BOOL CALLBACK ksDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
