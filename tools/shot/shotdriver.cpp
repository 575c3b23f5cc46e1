// shotdriver: starts the stand-in host with a person's dialog (its interactive
// option), plays that person from outside the host's process and stops at the
// moments worth a picture. At each stop it writes the window's screen
// rectangle to <dir>\<name>.rect and waits until the picture taker creates
// <dir>\<name>.done.
//
//   shotdriver.exe <dir> <host.exe> <host arguments...>
//
// When the host has ended, <dir>\finished holds its exit code. The driver's own
// exit code is the host's, or 90 when a step failed (the failure is printed
// and written to <dir>\failed).
#include <windows.h>

#include <cstdio>
#include <string>

#include "../../plugin/dialog0ids.h"

namespace {

const char* const dialogCaption = "対象オブジェクトを基準オブジェクトにMorvaneさせる";
// The objects of the sample document.
const char* const sampleTarget = "対象";
const char* const sampleBase = "基準";
const DWORD pollMs = 50;
const DWORD waitMs = 60000;
// The frame and the controls paint a moment after the window shows.
const DWORD settleMs = 2500;

std::string shotDir;

// The terminal reads UTF-8, like the host's own report.
std::string utf8(const std::string& text) {
    int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0) return text;
    std::wstring wide(units, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], units);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &result[0], bytes, nullptr, nullptr);
    result.resize(bytes - 1);
    return result;
}

// Written aside and renamed into place: the picture taker acts as soon as
// the file exists and must never read it half written.
void writeFile(const std::string& path, const std::string& text) {
    std::string part = path + ".part";
    HANDLE file =
        CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void failStep(const std::string& what) {
    std::printf("shotdriver: %s\n", utf8(what).c_str());
    std::fflush(stdout);
    writeFile(shotDir + "\\failed", what + "\n");
}

bool isDialogClass(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return lstrcmpA(className, "#32770") == 0;
}

std::string windowText(HWND window) {
    char buffer[1024] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// A visible dialog-class window chosen by its caption or by its owner.
struct WindowSearch {
    HWND owner;
    const char* caption;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    if (!isDialogClass(window) || !IsWindowVisible(window)) return TRUE;
    if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    if (search->caption && windowText(window) != search->caption) return TRUE;
    search->found = window;
    return FALSE;
}

HWND waitForWindow(HWND owner, const char* caption, HANDLE host) {
    for (DWORD waited = 0; waited < waitMs; waited += pollMs) {
        WindowSearch search{owner, caption, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WaitForSingleObject(host, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(pollMs);
    }
    return nullptr;
}

// Hands the window's rectangle to the picture taker and waits for it.
bool stopForPicture(HWND window, const char* name) {
    Sleep(settleMs);
    RECT rect;
    GetWindowRect(window, &rect);
    char line[128];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top);
    std::string base = shotDir + "\\" + name;
    writeFile(base + ".rect", line);
    for (DWORD waited = 0; waited < waitMs; waited += pollMs) {
        if (fileExists(base + ".done")) return true;
        Sleep(pollMs);
    }
    failStep(std::string("nobody took the picture ") + name);
    return false;
}

// What a person does with the mouse: pick the entry, and the list tells the
// dialog about it.
bool pickListEntry(HWND dialog, int listId, const char* name) {
    HWND list = GetDlgItem(dialog, listId);
    LRESULT index =
        SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    if (index == CB_ERR) {
        failStep("list " + std::to_string(listId) + " has no entry " + name);
        return false;
    }
    SendMessageA(list, CB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    return true;
}

std::string quoted(const char* argument) { return std::string("\"") + argument + "\""; }

bool startHost(int argc, char** argv, PROCESS_INFORMATION& process) {
    std::string commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; i++) commandLine += " " + quoted(argv[i]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process) != 0;
}

// Closes whatever is still open so that the host can end.
void tearDown(HWND dialog, HANDLE host) {
    for (int round = 0; round < 20 && WaitForSingleObject(host, 0) != WAIT_OBJECT_0; round++) {
        WindowSearch box{dialog, nullptr, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&box));
        if (box.found)
            PostMessageA(box.found, WM_COMMAND, IDOK, 0);
        else if (dialog && IsWindow(dialog))
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        WaitForSingleObject(host, 500);
    }
}

// The session itself: the dialog as it opens on the sample with both objects
// picked, then the count message after a run.
bool playSession(HANDLE host, HWND& dialog) {
    dialog = waitForWindow(nullptr, dialogCaption, host);
    if (!dialog) {
        failStep("the snap dialog did not appear");
        return false;
    }
    if (!pickListEntry(dialog, SnapDialogItem::targetList, sampleTarget) ||
        !pickListEntry(dialog, SnapDialogItem::baseList, sampleBase))
        return false;
    if (!stopForPicture(dialog, "dialog")) return false;

    PostMessageA(GetDlgItem(dialog, SnapDialogItem::execute), BM_CLICK, 0, 0);
    HWND box = waitForWindow(dialog, nullptr, host);
    if (!box) {
        failStep("no message box followed the run");
        return false;
    }
    std::printf("shotdriver: message box \"%s\": \"%s\"\n", utf8(windowText(box)).c_str(),
                utf8(windowText(GetDlgItem(box, 0xFFFF))).c_str());
    std::fflush(stdout);
    if (!stopForPicture(box, "message")) return false;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: shotdriver <dir> <host.exe> <host arguments...>\n");
        return 2;
    }
    shotDir = argv[1];
    PROCESS_INFORMATION process = {};
    if (!startHost(argc, argv, process)) {
        failStep("cannot start " + std::string(argv[2]) + " (error " + std::to_string(GetLastError()) + ")");
        return 90;
    }
    HWND dialog = nullptr;
    bool played = playSession(process.hProcess, dialog);
    if (!played) tearDown(dialog, process.hProcess);
    if (WaitForSingleObject(process.hProcess, waitMs) != WAIT_OBJECT_0) {
        tearDown(dialog, process.hProcess);
        TerminateProcess(process.hProcess, 91);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    writeFile(shotDir + "\\finished", std::to_string(exitCode) + "\n");
    return played ? static_cast<int>(exitCode) : 90;
}
