// The default handlers of the window object: report a message as not
// handled so it goes on to the window's previous procedure, or do the plain
// Win32 thing.
#include "ksWin.h"

bool ksWin::queryClose() { return true; }
// Ending the session asks the same question as closing, so a subclass that overrides queryClose
// also decides here.
bool ksWin::queryEndSession() { return queryClose(); }

// No member is read after destroy(), and a subclass should keep it so: DestroyWindow sends its
// messages before it returns, and an object may delete itself with its window, as dialog0 does.
bool ksWin::onClose() {
    if (!queryClose()) return false;
    return destroy() != 0;
}

// Goes through onClose, so queryClose is asked here too and can still keep the window; with ending
// false nothing happens.
void ksWin::onEndSession(bool ending, bool) {
    if (ending) onClose();
}

bool ksWin::terminateCheck() { return true; }
bool ksWin::command(int, int) { return false; }
// Drops the control's handle, so a subclass that needs just the id and code overrides the
// two-argument form.
bool ksWin::command(int commandId, int code, HWND) { return command(commandId, code); }
bool ksWin::getMinMaxInfo(MINMAXINFO*) { return false; }
bool ksWin::paint() { return false; }
bool ksWin::activated(int, bool) { return false; }
bool ksWin::enabled(bool) { return false; }
bool ksWin::gotFocus(ksWin*) { return false; }
bool ksWin::killedFocus(ksWin*) { return false; }
void ksWin::onShow(int) {}
void ksWin::onHide(int) {}
bool ksWin::resized(int, int, int) { return layoutChild(); }
bool ksWin::minimized(int, int) { return false; }
bool ksWin::timer(int) { return false; }
bool ksWin::queryMaximize() { return true; }
bool ksWin::deleteItem(int, DELETEITEMSTRUCT*) { return true; }
// Zero means equal, so items have no order until a subclass compares them.
int ksWin::compareItem(void*, void*, COMPAREITEMSTRUCT*) { return 0; }
ksPoint ksWin::measureItem(MEASUREITEMSTRUCT*) { return ksPoint(200, 20); }
bool ksWin::paint(ksDevContext&, ksRect&, DRAWITEMSTRUCT&) { return false; }
void ksWin::menuSelect(ksMenu&, unsigned, unsigned) {}
void ksWin::menuInit(ksMenu&) {}
void ksWin::menuPopup(ksMenu&, int) {}
void ksWin::sysmenuPopup(ksMenu&) {}
void ksWin::onCreate() {}
bool ksWin::layoutChild() { return false; }
bool ksWin::notified(NMHDR*, LRESULT&) { return false; }
bool ksWin::other(ksEvent&) { return false; }
void ksWin::dropFiles(HDROP, int, ksPoint*, bool) {}
bool ksWin::mouse(int, ksPoint, int) { return false; }
bool ksWin::kbd(ksEvent&) { return false; }
bool ksWin::user(ksEvent&) { return false; }
bool ksWin::dde(ksEvent&) { return false; }
bool ksWin::getDialogCode(ksEvent&) { return false; }

// Takes over the thread object: the pointer is dead afterwards, and an override that does not call
// this one must delete it itself.
bool ksWin::threadEnded(int, ksThread* thread) {
    delete thread;
    return true;
}

bool ksWin::notifiedDDE(int, ksDDE*) { return false; }

int ksWin::destroy() { return DestroyWindow(hwnd); }
bool ksWin::show(int command) { return ShowWindow(hwnd, command) != 0; }
int ksWin::setText(const char* text) { return SetWindowTextA(hwnd, text); }
// The text ends at the first NUL inside the string, because it travels as a C string.
void ksWin::setText(std::string text) { setText(text.c_str()); }
int ksWin::getText(char* buffer, int size) { return GetWindowTextA(hwnd, buffer, size); }
int ksWin::getTextLen() { return GetWindowTextLengthA(hwnd); }
bool ksWin::enable(bool enable) { return EnableWindow(hwnd, enable) != 0; }
