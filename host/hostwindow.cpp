/*
 * Registers a plain window class, creates the main window kept in hostMainWindow and destroys it
 * again. The paint count is atomic, so another thread can read it while the window's own thread
 * dispatches messages.
 */
#include "hostwindow.h"

#include "hostdoc.h"

std::atomic<long> hostWindowPaints(0);

namespace {
const char* const hostWindowClass = "MorvaneStandInHost";

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint clears the update region; without it Windows would go on generating WM_PAINT
        // and the count would keep climbing.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        hostWindowPaints++;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool registerHostWindowClass() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    windowClass.lpszClassName = hostWindowClass;
    // Creating the window a second time in one process finds the class registered, which counts as
    // success.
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
    // DestroyWindow works only on the thread that created the window.
    if (hostMainWindow) DestroyWindow(hostMainWindow);
    hostMainWindow = nullptr;
}
