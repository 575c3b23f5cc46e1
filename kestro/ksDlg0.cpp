/*
 * Runs a dialog's control map from set-up to closing. initialProc makes, binds and fills a control
 * object for each entry; later walks find those objects again through their dialog items. OK
 * writes changed controls back and ends the dialog, while cancel asks first if something changed.
 */
#include "ksDlg0.h"

ksDialog::ksDialog(ksWin* parentObject, const char* dialogTemplate)
    : ksWin(parentObject, "ksDialog", autoId),
      templateName(dialogTemplate),
      templateData(nullptr),
      ctrlMap(nullptr),
      result(IDCANCEL) {}

ksDialog::~ksDialog() {}

// The control object of a map entry, found again through its dialog item.
ksControl* ksDialog::controlOf(const ksCtrlMap& entry) {
    HWND item = GetDlgItem(hwnd, entry.id);
    if (!item) return nullptr;
    // Gives null when the item has no window object or one that is not a control; the walks skip
    // such entries.
    return dynamic_cast<ksControl*>(GetWin(item));
}

bool ksDialog::initialProc() {
    // The controls are bound and filled first, so onCreate can work with them.
    updateScreen();
    onCreate();
    return true;
}

void ksDialog::updateScreen() {
    if (!ctrlMap) return;
    for (ksCtrlMap* entry = ctrlMap; entry->newControl; ++entry) {
        ksControl* control = entry->newControl(this, entry->id);
        if (!control) {
            ksAssertFailed("newControl(this, id)", "ksDlg0");
            // An entry that yields no control is reported, and the rest are still bound.
            continue;
        }
        control->linkMapObject(entry);
        control->updateScreen();
    }
}

bool ksDialog::isModifiedMapData() {
    if (!ctrlMap) return false;
    for (ksCtrlMap* entry = ctrlMap; entry->newControl; ++entry) {
        ksControl* control = controlOf(*entry);
        if (control && control->isModified()) return true;
    }
    return false;
}

// Writes back only the controls the user changed.
void ksDialog::linkMapObject() {
    if (!ctrlMap) return;
    for (ksCtrlMap* entry = ctrlMap; entry->newControl; ++entry) {
        ksControl* control = controlOf(*entry);
        if (control && control->isModified()) control->updateObject();
    }
}

bool ksDialog::isModified() { return isModifiedMapData(); }

bool ksDialog::queryOk() { return true; }

void ksDialog::okProc() {
    if (isModified()) linkMapObject();
}

bool ksDialog::queryClose() {
    if (!isModified()) return true;
    return msgBox("変更を保存せずに終了してよろしいですか？", MB_YESNO, nullptr) == IDYES;
}

// A refused OK or cancel still counts as handled: the dialog stays as it is.
bool ksDialog::command(int commandId, int) {
    if (commandId == IDOK) {
        if (!queryOk()) return true;
        // Both steps must precede destroy: okProc reads the controls, and ksDialogModal::destroy
        // hands result to EndDialog.
        result = IDOK;
        okProc();
        destroy();
        return true;
    }
    if (commandId == IDCANCEL) {
        if (!queryClose()) return true;
        result = IDCANCEL;
        destroy();
        return true;
    }
    return false;
}
