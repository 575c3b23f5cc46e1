/*
 * Finds this process's dialogs by caption and feeds them input, so that tests can work real
 * windows. Searches walk the top-level windows and are repeated with short sleeps, because the
 * windows belong to another thread. runDriven keeps the dialog on the calling thread and runs the
 * script on a second one, then dismisses what is left until the dialog returns.
 */
#include "harness.h"

#include <atomic>
#include <thread>

#include "ksDlg1.h"

const char* const boxCaption = "Kestro4";

namespace {

INT_PTR CALLBACK panelProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct WindowSearch {
    const char* caption;
    HWND found;
};

// Returning TRUE goes on to the next window, FALSE stops at the first match. "#32770" is the
// system's class for dialogs, message boxes included.
BOOL CALLBACK matchWindow(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (process != GetCurrentProcessId() || std::string(className) != "#32770") return TRUE;
    if (!IsWindowVisible(window)) return TRUE;
    // A window of a thread that has stopped pumping must not hang the search.
    char text[256] = "";
    // On a timeout text stays empty and so matches no real caption.
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        500, &copied);
    if (std::string(text) != search->caption) return TRUE;
    search->found = window;
    return FALSE;
}

HWND findVisible(const char* caption) {
    WindowSearch search = {caption, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForVisible(const char* caption, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (HWND window = findVisible(caption)) return window;
        Sleep(10);
    }
    return nullptr;
}

}  // namespace

// hwnd is declared before win in Panel, so the window exists when ksWin receives it.
Panel::Panel()
    : hwnd(CreateDialogParamA(nullptr, "PANEL", nullptr, panelProc, 0)), win(new ksWin(hwnd, true)) {}

Panel::~Panel() { DestroyWindow(hwnd); }

int runDriven(ksDialogModal* dialog, const char* caption, const std::function<void(HWND)>& script) {
    std::atomic<bool> ended(false);
    std::thread driver([&] {
        if (HWND window = waitForVisible(caption, 10000)) script(window);
        // Repeats because a cancel can raise a question box, which the next round answers Yes; 500
        // rounds of 20 ms give about 10 seconds.
        for (int tries = 0; !ended && tries < 500; ++tries) {
            if (HWND box = findVisible(boxCaption)) PostMessageA(box, WM_COMMAND, IDYES, 0);
            if (HWND window = findVisible(caption)) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
            Sleep(20);
        }
    });
    int result = dialog->run();
    ended = true;
    // The thread uses this function's locals by reference, so it must finish before they go.
    driver.join();
    return result;
}

HWND currentBox() { return findVisible(boxCaption); }

bool waitUntilGone(HWND window) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (!IsWindow(window)) return true;
        Sleep(10);
    }
    return false;
}

std::string boxText(HWND box) {
    char text[512] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

void answer(HWND box, int button) { PostMessageA(box, WM_COMMAND, button, 0); }

void typeText(HWND edit, const std::string& text) {
    // unsigned char keeps bytes above 127 from being sign-extended: 0x95 goes out as 149, not as a
    // negative number.
    for (unsigned char c : text) SendMessageA(edit, WM_CHAR, c, 1);
}

void selectAll(HWND edit) { SendMessageA(edit, EM_SETSEL, 0, -1); }

void click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string windowText(HWND window) {
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}
