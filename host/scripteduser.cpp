/*
 * Works a modal dialog from a second thread through window messages, while the first thread runs
 * the command that opens it. runWithScriptedUser starts the thread, which waits for the dialog,
 * plays the script and tears down what is left open; meanwhile the calling thread runs the
 * command, then pumps messages until the script thread ends. Actions expected to return at once
 * are sent, while those that open a box or close the dialog are posted, so the script is not held
 * inside them.
 */
#include "scripteduser.h"

#include <cstdio>

#include "progressids.h"

namespace {

const DWORD pollMs = 5;

// Message boxes and dialogs share the dialog class.
bool isDialogClass(HWND window) {
    // A longer class name is cut to 15 characters, which still cannot equal the six of the dialog
    // class.
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return lstrcmpA(className, "#32770") == 0;
}

// A long run's progress window is a dialog owned by the snap dialog too,
// told apart by its bar.
bool isProgressWindow(HWND window) { return GetDlgItem(window, ProgressItem::bar) != nullptr; }

struct OwnedSearch {
    HWND owner;
    bool progress;  // the progress window, or any other dialog (a message box)
    HWND found;
};

// Returning FALSE ends the enumeration at the first match; with no match, found keeps the null it
// started with.
BOOL CALLBACK findVisibleOwned(HWND window, LPARAM parameter) {
    OwnedSearch* search = reinterpret_cast<OwnedSearch*>(parameter);
    if (GetWindow(window, GW_OWNER) == search->owner && isDialogClass(window) && IsWindowVisible(window) &&
        isProgressWindow(window) == search->progress) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

std::string windowText(HWND window) {
    char buffer[2048] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

std::string itemName(int id) { return "item " + std::to_string(id); }

}  // namespace

HWND ScriptedUser::findOwnedDialog(HWND owner) {
    OwnedSearch search{owner, false, nullptr};
    EnumWindows(findVisibleOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ScriptedUser::progressWindow() {
    if (!dialog) return nullptr;
    OwnedSearch search{dialog, true, nullptr};
    EnumWindows(findVisibleOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ScriptedUser::waitForProgressWindow(DWORD waitMs) {
    // Only the sleeps are counted, so the real wait runs somewhat longer. A waitMs of 20 gives
    // four looks, and 0 gives none and fails at once.
    for (DWORD waited = 0; waited < waitMs; waited += pollMs) {
        if (HWND shown = progressWindow()) return shown;
        Sleep(pollMs);
    }
    fail("no progress window appeared");
    return nullptr;
}

HWND ScriptedUser::waitForDialog() {
    for (DWORD waited = 0; waited < timeoutMs; waited += pollMs) {
        // The other methods act on the handle stored here. After a timeout it is null, and they
        // then do nothing or record a failure.
        dialog = findOwnedDialog(hostWindow);
        if (dialog) return dialog;
        Sleep(pollMs);
    }
    fail("no dialog owned by the host window appeared");
    return nullptr;
}

bool ScriptedUser::waitForDialogGone() {
    for (DWORD waited = 0; waited < timeoutMs; waited += pollMs) {
        if (!dialogIsOpen()) return true;
        Sleep(pollMs);
    }
    fail("the dialog did not close");
    return false;
}

bool ScriptedUser::dialogStaysOpen() {
    const DWORD settleMs = 200;
    // That nothing closes cannot be polled for, so this waits a fixed time and looks once.
    Sleep(settleMs);
    return dialogIsOpen();
}

HWND ScriptedUser::item(int id) {
    HWND control = dialog ? GetDlgItem(dialog, id) : nullptr;
    if (!control) fail("the dialog has no " + itemName(id));
    return control;
}

void ScriptedUser::type(int id, const std::string& text) {
    if (HWND edit = item(id)) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string ScriptedUser::text(int id) {
    HWND control = item(id);
    return control ? windowText(control) : std::string();
}

void ScriptedUser::pick(int listId, int index) {
    HWND list = item(listId);
    if (!list) return;
    SendMessageA(list, CB_SETCURSEL, WPARAM(index), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so without this the dialog would not learn of
    // the new selection.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

std::vector<std::string> ScriptedUser::entries(int listId) {
    std::vector<std::string> result;
    HWND list = item(listId);
    if (!list) return result;
    int count = int(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
        int length = int(SendMessageA(list, CB_GETLBTEXTLEN, WPARAM(i), 0));
        // CB_GETLBTEXTLEN leaves out the terminating null, so a length of 5 gets 6 bytes. An empty
        // entry, or CB_ERR (-1), gets one zero byte.
        std::vector<char> buffer(length > 0 ? length + 1 : 1);
        SendMessageA(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer.data()));
        result.push_back(buffer.data());
    }
    return result;
}

int ScriptedUser::selection(int listId) {
    HWND list = item(listId);
    // No selection also gives -1 (CB_ERR), but only a missing list records a failure.
    return list ? int(SendMessageA(list, CB_GETCURSEL, 0, 0)) : -1;
}

bool ScriptedUser::isChecked(int id) {
    HWND button = item(id);
    return button && SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ScriptedUser::click(int id) {
    if (HWND button = item(id)) SendMessageA(button, BM_CLICK, 0, 0);
}

void ScriptedUser::clickLater(int id) {
    if (HWND button = item(id)) PostMessageA(button, BM_CLICK, 0, 0);
}

bool ScriptedUser::readMessage(MessageSeen& seen) {
    // Cleared first, so that a timeout leaves the caller an empty record and not an earlier box.
    seen = MessageSeen();
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited < timeoutMs; waited += pollMs) {
        box = dialog ? findOwnedDialog(dialog) : nullptr;
        if (!box) Sleep(pollMs);
    }
    if (!box) {
        fail("no message box appeared");
        return false;
    }
    char text[2048] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.text = text;
    seen.caption = windowText(box);
    HWND ok = GetDlgItem(box, IDOK);
    seen.okButtonOnly = ok && IsWindowVisible(ok);
    for (int other : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        HWND button = GetDlgItem(box, other);
        if (button && IsWindowVisible(button)) seen.okButtonOnly = false;
    }
    // The box shows its icon in a static item; the system's icons are shared.
    const int iconItem = 0x0440;
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, iconItem, STM_GETICON, 0, 0));
    seen.informationIcon = icon && icon == LoadIconA(nullptr, IDI_INFORMATION);
    messages.push_back(seen);
    // Runs on the script thread with the box still open, so the callback can look at the state
    // behind it.
    if (whenMessageRead) whenMessageRead(seen);

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // Waiting for the box to go keeps the next readMessage from finding this one again. If it
    // stays, a failure is recorded, but the result is still true because the box was read.
    for (DWORD waited = 0; IsWindow(box) && waited < timeoutMs; waited += pollMs) Sleep(pollMs);
    if (IsWindow(box)) fail("the message box did not close");
    return true;
}

bool ScriptedUser::clickAndReadMessage(int id, MessageSeen& seen) {
    clickLater(id);
    if (readMessage(seen)) return true;
    // Follows the timeout's own entry in failures, to tell which control was clicked.
    fail("after clicking " + itemName(id));
    return false;
}

MessageSeen ScriptedUser::runSnap(const SnapRequest& request) {
    type(SnapDialogItem::targetEdit, request.target);
    type(SnapDialogItem::baseEdit, request.base);
    type(SnapDialogItem::rangeEdit, request.range);
    // A click flips the check box, so it is clicked only when its state differs from the request:
    // already checked and one2one true means no click.
    if (isChecked(SnapDialogItem::one2oneCheck) != request.one2one) click(SnapDialogItem::one2oneCheck);
    MessageSeen seen;
    clickAndReadMessage(SnapDialogItem::execute, seen);
    return seen;
}

void ScriptedUser::closeWithCloseBox() {
    if (dialog) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ScriptedUser::pressEsc() {
    if (!dialog) return;
    // The key goes to the control that has the focus, as the keyboard sends it;
    // the dialog manager turns it into the cancel command.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = dialog;
    // Keyboard focus belongs to a thread, so the dialog's thread is asked; GetFocus here would see
    // only the script thread's. With no focused control, the key goes to the dialog itself.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus)
        target = info.hwndFocus;
    PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 1);
    // The two top bits mark a key that was down and is now released; the low 1 is the repeat
    // count.
    PostMessageA(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

void ScriptedUser::cancel() {
    if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

void ScriptedUser::tearDown() {
    if (!dialog) dialog = findOwnedDialog(hostWindow);
    // Each pass counts as 50 ms whatever the inner sleeps add, so the default timeout of 10000
    // allows at most 200 passes.
    for (DWORD waited = 0; dialogIsOpen() && waited < timeoutMs; waited += 50) {
        // A run still working turns the dialog's commands away until stopped.
        if (HWND progress = progressWindow()) PostMessageA(progress, WM_COMMAND, IDCANCEL, 0);
        while (HWND box = findOwnedDialog(dialog)) {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            Sleep(20);
            // A box still there after 20 ms is left for the next pass, so one that will not close
            // cannot trap this inner loop. When it has closed, the search goes on to the next box.
            if (IsWindow(box)) break;
        }
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        Sleep(50);
    }
}

namespace {

// Points at locals of runWithScriptedUser, which stay alive because that function does not return
// before the thread has ended.
struct ScriptThread {
    ScriptedUser* user;
    const std::function<void(ScriptedUser&)>* script;
    ScriptedRun* run;
};

DWORD WINAPI playScript(LPVOID parameter) {
    ScriptThread* thread = static_cast<ScriptThread*>(parameter);
    ScriptedUser& user = *thread->user;
    if (user.waitForDialog()) {
        // Sampled before the script runs, since a modal dialog enables its owner again when it
        // closes.
        thread->run->hostWindowDisabledDuringDialog = !IsWindowEnabled(user.hostWindow);
        thread->run->dialogOwnedByHostWindow = GetWindow(user.dialog, GW_OWNER) == user.hostWindow;
        (*thread->script)(user);
    }
    if (user.dialogIsOpen()) {
        user.fail("the script left the dialog open; cancelled");
        user.tearDown();
    }
    return 0;
}

}  // namespace

ScriptedRun runWithScriptedUser(HWND hostWindow, const std::function<BOOL()>& command,
                                const std::function<void(ScriptedUser&)>& script) {
    ScriptedRun run;
    ScriptedUser user(hostWindow);
    ScriptThread parameters{&user, &script, &run};
    // Started before the command, which may not return until the script has closed the dialog.
    HANDLE thread = CreateThread(nullptr, 0, playScript, &parameters, 0, nullptr);
    run.result = command();
    // Keep this thread's windows answering until the user has finished.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    CloseHandle(thread);
    // Read only after the thread has ended, so these vectors need no lock.
    run.messages = user.messages;
    run.failures = user.failures;
    return run;
}
