#include "ksDlg2.h"

#include "ksDlg1.h"
#include "ksModule.h"

ksDialogModeless::ksDialogModeless(ksWin* parentObject, const char* dialogTemplate)
    : ksDialog(parentObject, dialogTemplate) {}

ksDialogModeless::~ksDialogModeless() {}

bool ksDialogModeless::create() {
    HINSTANCE instance = Module ? Module->handle() : nullptr;
    HWND owner = parent ? parent->hwnd : nullptr;
    LPARAM param = reinterpret_cast<LPARAM>(createParam);
    // A set-up that fails here is this dialog's affair, not that of a modal
    // dialog whose caller reads the flag when it ends.
    const bool modalSetUpOutOfMemory = ksSetUpOutOfMemory;
    NewDialog = this;
    HWND window = templateData ? CreateDialogIndirectParamA(instance, templateData, owner, ksDlgProc, param)
                               : CreateDialogParamA(instance, templateName, owner, ksDlgProc, param);
    // WM_INITDIALOG takes the object out of NewDialog and ties it; one it
    // could not tie is handed back there. A tied object belongs to its
    // window from then on.
    bool taken = NewDialog != this;
    NewDialog = nullptr;
    ksSetUpOutOfMemory = modalSetUpOutOfMemory;
    if (taken) return true;
    errorCode = -1;
    if (window) DestroyWindow(window);
    return false;
}

int ksDialogModeless::destroy() { return hwnd ? DestroyWindow(hwnd) : FALSE; }

bool ksDialogModeless::isDialogMessage(MSG& message) {
    return hwnd && IsDialogMessageA(hwnd, &message) != FALSE;
}
