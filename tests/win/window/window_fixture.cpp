/*
 * Gives tests real windows whose messages are recorded before DefWindowProcA handles them.
 * recordingProc appends to the shared previousSaw, which previousSawCount searches; messages sent
 * while a window is being created are recorded too, so counts are best compared before and after a
 * step. Both window makers register the class first, and posted messages reach the list only once
 * pumpMessages dispatches them. During static initialisation the global Module is also pointed at
 * the one test module.
 */
#include "window_fixture.h"

#include <cstdarg>
#include <cstdio>

#include "ksModule.h"

std::vector<SeenMessage> previousSaw;

namespace {

const char recordingClass[] = "ksTestRecording";

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    previousSaw.push_back({window, message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerRecordingClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = recordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = recordingClass;
    // Set only on success, so a failed registration is tried again with the next window, while a
    // second registration of the same name, which would fail, is avoided.
    registered = RegisterClassExA(&windowClass) != 0;
}

ksModule* makeTestModule() {
    static ksModule module;
    module.moduleHandle = GetModuleHandleA(nullptr);
    module.displayName = "window_tests";
    return &module;
}

// In place before the first test runs.
ksModule* const installedModule = Module = makeTestModule();

}  // namespace

ksModule* testModule() { return installedModule; }

int previousSawCount(HWND window, UINT message) {
    int count = 0;
    for (const SeenMessage& seen : previousSaw) {
        if (seen.window == window && seen.message == message) ++count;
    }
    return count;
}

HWND makeRecordingWindow() {
    registerRecordingClass();
    return CreateWindowExA(0, recordingClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

HWND makeRecordingChild(HWND parent, int id) {
    registerRecordingClass();
    // For a WS_CHILD window the menu argument carries the child's id, hence the cast.
    return CreateWindowExA(0, recordingClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                           nullptr);
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    // Text longer than 511 characters is cut, leaving room for the ending zero.
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}
