/*
 * Creates and destroys the one top-level window that stands for the host, and keeps hostMainWindow
 * in step with it: set on creation, null after a failure to create it or after destruction.
 */
#include "hostwindow.h"

#include "hostdoc.h"

namespace {
const char* const hostWindowClass = "MorvaneStandInHost";

bool registerHostWindowClass() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    windowClass.lpszClassName = hostWindowClass;
    // An existing class counts as success, so a window can be created again after the first was
    // destroyed.
    return RegisterClassA(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
}  // namespace

HWND createHostMainWindow(bool show) {
    if (!registerHostWindowClass()) return nullptr;
    hostMainWindow = CreateWindowExA(0, hostWindowClass, "Stand-in host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (hostMainWindow && show) ShowWindow(hostMainWindow, SW_SHOW);
    return hostMainWindow;
}

void destroyHostMainWindow() {
    // DestroyWindow works only on the thread that created the window, so both functions belong on
    // the same thread.
    if (hostMainWindow) DestroyWindow(hostMainWindow);
    hostMainWindow = nullptr;
}
