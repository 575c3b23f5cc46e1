/*
 * Ties window objects to dialog items and moves data between them and bound variables.
 * linkMapObject stores the variable, updateScreen fills the control from it, isModified tells
 * whether the user changed something and updateObject copies the contents back. The base class
 * leaves both transfers empty; the edit field and check box supply them. Showing and enabling pass
 * on to a partner control, and kbd turns Tab into focus moves and F1, Enter and Esc into commands
 * for the parent.
 */
#include "ksControl.h"

#include <cstring>

namespace {

// Command ids a control posts to its parent for F1 and Enter.
const int helpCommand = 20;
const int enterCommand = 21;

// The high byte tells whether the key is down; the low bit is only a toggle state and must not
// count.
bool shiftDown() { return (GetKeyState(VK_SHIFT) & 0xFF00) != 0; }

}  // namespace

ksControl::ksControl(ksWin* parentObject, const char* windowClass, int childId, long styleBits)
    : ksWin(parentObject, windowClass, childId),
      modifiedFlag(false),
      object(nullptr),
      objectSize(0),
      partner(nullptr),
      ownsPartner(false) {
    style |= static_cast<DWORD>(styleBits);
    // Links only if the parent window already exists and has an item with this id; otherwise the
    // object stays without a window and tryLink can be called again.
    tryLink();
}

ksControl::ksControl(HWND window, bool link)
    : ksWin(window, link),
      modifiedFlag(false),
      object(nullptr),
      objectSize(0),
      partner(nullptr),
      ownsPartner(false) {}

ksControl::~ksControl() { releasePartner(); }

// Deletes only a wrapper that joinPartner made. A partner found through GetWin belongs to someone
// else and is merely forgotten.
void ksControl::releasePartner() {
    if (ownsPartner) delete partner;
    partner = nullptr;
    ownsPartner = false;
}

bool ksControl::tryLink() {
    if (hwnd) return true;
    if (!parent || !parent->hwnd) return false;
    HWND item = GetDlgItem(parent->hwnd, id);
    if (!item) return false;
    linkWin(item);
    return true;
}

void ksControl::joinPartner() {
    if (!hwnd || !parent) return;
    // A second join must not leak the wrapper of the first.
    releasePartner();
    // The partner is the item with the next id: control 100 is followed by item 101.
    int partnerId = static_cast<int>(GetWindowLongA(hwnd, GWL_ID)) + 1;
    HWND item = GetDlgItem(parent->hwnd, partnerId);
    if (!item) return;
    // An object already tied to the item is reused, so ownsPartner stays false; only the wrapper
    // made below is this control's to delete.
    partner = GetWin(item);
    if (partner) return;
    partner = new ksControl(item, false);
    ownsPartner = true;
}

// The result is the control's own earlier visibility; the partner's is dropped. A partner with a
// partner of its own passes the command further.
bool ksControl::show(int command) {
    bool wasVisible = ShowWindow(hwnd, command) != 0;
    if (partner) partner->show(command);
    return wasVisible;
}

// True means the control was disabled before the call, not that the call succeeded.
bool ksControl::enable(bool enable) {
    bool wasDisabled = EnableWindow(hwnd, enable) != 0;
    if (partner) partner->enable(enable);
    return wasDisabled;
}

int ksControl::controlId() { return hwnd ? static_cast<int>(GetWindowLongA(hwnd, GWL_ID)) : id; }

bool ksControl::kbd(ksEvent& event) {
    unsigned key = LOWORD(event.wParam);
    LPARAM self = reinterpret_cast<LPARAM>(hwnd);
    // F1 produces no WM_CHAR, so it has to be caught as a key press.
    if (event.message == WM_KEYDOWN && key == VK_F1) {
        // The command id sits in the low word and the control id in the high word: F1 on control
        // 100 gives 0x00640014.
        postParent(WM_COMMAND, MAKEWPARAM(helpCommand, controlId()), self);
        return true;
    }
    if (event.message != WM_CHAR) return false;
    switch (key) {
        case '\t': {
            ksWin* dialog = GetWin(GetParent(hwnd));
            if (dialog) {
                if (shiftDown())
                    dialog->PrevControl(false);
                else
                    dialog->NextControl(false);
            }
            // Tab is consumed even when the parent has no window object.
            return true;
        }
        case '\r':
            postParent(WM_COMMAND, MAKEWPARAM(enterCommand, controlId()), self);
            return true;
        case 27:
            // ksDialog::command takes this id as cancel, so Esc in such a dialog still passes
            // through queryClose.
            postParent(WM_COMMAND, IDCANCEL, self);
            return true;
        default:
            return false;
    }
}

void ksControl::linkObject(void* variable, int size) {
    object = variable;
    objectSize = size;
}

void ksControl::linkMapObject(ksCtrlMap* entry) { linkObject(entry->object, entry->size); }

void ksControl::updateObject() {}

void ksControl::updateScreen() {}

// The base knows no contents to compare and reports only the stored flag.
bool ksControl::isModified() { return modifiedFlag; }

void ksControl::modified(bool flag) { modifiedFlag = flag; }

LRESULT ksControl::send(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hwnd, message, wParam, lParam);
}

int ksControl::getCheck() { return static_cast<int>(send(BM_GETCHECK, 0, 0)); }

int ksControl::setCheck(int state) { return static_cast<int>(send(BM_SETCHECK, state, 0)); }

int ksControl::getState() { return static_cast<int>(send(BM_GETSTATE, 0, 0)); }

int ksControl::setState(int state) { return static_cast<int>(send(BM_SETSTATE, state, 0)); }

int ksControl::setStyle(int buttonStyle, bool redraw) {
    return static_cast<int>(send(BM_SETSTYLE, buttonStyle, redraw ? 1 : 0));
}

// Acts like a user's click, so the parent is notified with BN_CLICKED; setCheck changes the mark
// without that.
int ksControl::click() { return static_cast<int>(send(BM_CLICK, 0, 0)); }

// Edit field ------------------------------------------------------------

ksEdit::ksEdit(ksWin* parentObject, int childId, long styleBits)
    : ksControl(parentObject, "Edit", childId, styleBits) {
    exStyle = WS_EX_CLIENTEDGE;
}

ksEdit::~ksEdit() {}

void ksEdit::linkMapObject(ksCtrlMap* entry) {
    object = entry->object;
    // The size includes the terminating zero: 32 gives a typing limit of 31.
    objectSize = entry->size;
    // The user can type no more than the buffer holds.
    send(EM_LIMITTEXT, static_cast<WPARAM>(entry->size - 1), 0);
}

void ksEdit::updateScreen() {
    if (object) setText(static_cast<const char*>(object));
}

void ksEdit::updateObject() {
    if (object) getText(static_cast<char*>(object), objectSize);
}

// Any typing counts, even when the text ends up as it was.
bool ksEdit::isModified() { return send(EM_GETMODIFY, 0, 0) != 0 || modifiedFlag; }

// Setting the flag makes isModified true even when nothing was typed.
void ksEdit::setModified(bool flag) { modifiedFlag = flag; }

// Check box -------------------------------------------------------------

ksCheckBox::ksCheckBox(ksWin* parentObject, int childId, long styleBits)
    : ksControl(parentObject, "Button", childId, styleBits) {}

ksCheckBox::~ksCheckBox() {}

void ksCheckBox::linkMapObject(ksCtrlMap* entry) {
    object = entry->object;
    // The variable is an int whatever size the map entry states.
    objectSize = sizeof(int);
}

void ksCheckBox::updateScreen() {
    if (object) setCheck(*static_cast<int*>(object));
}

void ksCheckBox::updateObject() {
    if (object) *static_cast<int*>(object) = getCheck();
}

bool ksCheckBox::isModified() {
    // Without a variable there is nothing to compare, so the flag decides. With one, ticking and
    // unticking the box counts as unmodified.
    if (!object) return modifiedFlag;
    return getCheck() != *static_cast<int*>(object);
}
