// Real windows for the window-layer tests: a top-level window of a class
// whose procedure records every message that reaches it, so a test can tell
// whether the window object passed a message on.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct SeenMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What reached the recording procedure, in order.
extern std::vector<SeenMessage> previousSaw;

// How many times the recording procedure saw message for window.
int previousSawCount(HWND window, UINT message);

// A visible-less top-level window of the recording class.
HWND makeRecordingWindow();
// A child of parent of the recording class with the given id.
HWND makeRecordingChild(HWND parent, int id);

// Runs every message queued for this thread.
void pumpMessages();

// The module object the tests run under: the test program's own instance,
// so the classes the library registers can be found again.
class ksModule;
ksModule* testModule();

// printf into a std::string.
std::string format(const char* pattern, ...);
