// Real windows for the dialog and control tests: a modeless panel of loose
// controls, and a driver that works a modal dialog from a second thread the
// way a user does, answering its message boxes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ksWin.h"

class ksDialogModal;

// The caption of message boxes when there is no module object.
extern const char* const boxCaption;

// A modeless dialog from the template PANEL, tied to a window object so that
// its controls find a parent object. Destroying it takes the control objects
// with it.
struct Panel {
    Panel();
    ~Panel();
    HWND item(int id) const { return GetDlgItem(hwnd, id); }

    HWND hwnd;
    ksWin* win;
};

// Runs the dialog on this thread; once its window is visible, script gets it
// on a second thread. When the script returns, or fails, whatever is still
// open is dismissed: boxes answered Yes, the dialog cancelled.
int runDriven(ksDialogModal* dialog, const char* caption, const std::function<void(HWND)>& script);

// The visible message box of this process, or null.
HWND currentBox();
bool waitUntilGone(HWND window);
// The text of a message box.
std::string boxText(HWND box);
// Answers a message box with the button given (IDYES, IDNO, IDOK).
void answer(HWND box, int button);

// A user's typing and clicks, sent as the system would deliver them.
void typeText(HWND edit, const std::string& text);
void selectAll(HWND edit);
void click(HWND button);
// Delivers what is queued for this thread.
void pump();

std::string windowText(HWND window);
