#include "ksDlg1.h"

#include <new>

#include "ksTrace.h"
#include "ksGuard.h"
#include "ksModule.h"

ksDialog* NewDialog = nullptr;
int resultx = 0;
bool ksSetUpOutOfMemory = false;

ksDialogModal::ksDialogModal(ksWin* parentObject, const char* dialogTemplate)
    : ksDialog(parentObject, dialogTemplate) {}

ksDialogModal::~ksDialogModal() {}

int ksDialogModal::destroy() { return EndDialog(hwnd, result); }

// Touches no member after create: a dialog that ran has deleted itself.
int ksDialogModal::run() {
    create();
    return resultx;
}

bool ksDialogModal::create() {
    HINSTANCE instance = Module ? Module->handle() : nullptr;
    HWND owner = parent ? parent->hwnd : nullptr;
    LPARAM param = reinterpret_cast<LPARAM>(createParam);
    NewDialog = this;
    ksSetUpOutOfMemory = false;
    if (templateData)
        resultx = static_cast<int>(DialogBoxIndirectParamA(instance, templateData, owner, ksDlgProc, param));
    else
        resultx = static_cast<int>(DialogBoxParamA(instance, templateName, owner, ksDlgProc, param));
    // WM_INITDIALOG takes the object out of NewDialog. When it has, the
    // window was made and the object is gone, even if a subclass ended the
    // dialog with -1.
    bool taken = NewDialog != this;
    NewDialog = nullptr;
    if (taken) return true;
    // No window took the object: it still exists and belongs to the caller.
    errorCode = -1;
    if (resultx != -1) {  // the window was made but could not be tied to the object
        resultx = -1;
        return false;
    }
    if (templateData)
        dbout("<<ksDialogModal:生成に失敗しました。 [%x]>>\n", reinterpret_cast<unsigned>(templateData));
    else
        dbout("<<ksDialogModal:生成に失敗しました。 [%s]>>\n", templateName);
    return false;
}

BOOL CALLBACK ksDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler that throws leaves its message to the dialog manager.
    BOOL result = FALSE;
    ksGuard("ksDlgProc", [&] {
        if (message == WM_INITDIALOG) {
            ksDialog* dialog = NewDialog;
            NewDialog = nullptr;
            if (!dialog) return;
            // A dialog whose set-up failed half way has no sound state to
            // work in: it ends at once, as if cancelled. One that could not
            // be tied to its window goes back to its caller.
            bool ready = ksGuard("ksDlgProc(WM_INITDIALOG)", [&] {
                try {
                    dialog->linkWin(window);
                    result = dialog->initialProc();
                } catch (const std::bad_alloc&) {
                    ksSetUpOutOfMemory = true;
                    throw;
                }
            });
            if (ready) return;
            if (!dialog->linked) NewDialog = dialog;
            EndDialog(window, IDCANCEL);
            return;
        }
        if (message == WM_MEASUREITEM) {
            // An owner-drawn item is measured while the dialog is still being built.
            if (NewDialog) {
                MEASUREITEMSTRUCT* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                ksPoint size = NewDialog->measureItem(item);
                item->itemWidth = static_cast<UINT>(size.x);
                item->itemHeight = static_cast<UINT>(size.y);
            }
            result = TRUE;
            return;
        }
        ksWin* object = ksWin::GetWin(window);
        if (!object) return;
        ksEvent event = {message, wParam, lParam, 0};
        result = object->dispatchEvent(event) ? TRUE : FALSE;
    });
    return result;
}
