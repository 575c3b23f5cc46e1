// A scripted user: a second thread that works the plug-in's modal dialog the
// way a person does, while the host's thread sits inside MQModifyObject. It
// waits for the dialog owned by the host window, types into edits, picks list
// entries, clicks buttons, reads and dismisses message boxes and closes the
// dialog. Every wait is bounded; what went wrong is kept in `failures`.
//
// Running a snap on a document (hostMainWindow made with
// createHostMainWindow on the thread that calls the command):
//   ScriptedRun run = runWithScriptedUser(
//       hostMainWindow, [&] { return plugin.modifyObject(0, document.handle()); },
//       [](ScriptedUser& user) {
//           MessageSeen count = user.runSnap({targetName, baseName, "0.5", true});
//           if (user.dialogStaysOpen()) user.cancel();  // nothing moved
//           user.waitForDialogGone();
//       });
// run.result is what MQModifyObject returned, run.messages what the user read.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog0ids.h"

// What the user asks for in one snap: the texts typed into the three edits
// and the mode.
struct SnapRequest {
    std::string target;
    std::string base;
    std::string range;
    bool one2one = false;  // one to one; otherwise each to its nearest
};

// One message box as the user saw it: its text and caption, CP932 bytes.
struct MessageSeen {
    std::string text;
    std::string caption;
    bool okButtonOnly = false;     // MB_OK: an OK button and no other
    bool informationIcon = false;  // MB_ICONINFORMATION
};

class ScriptedUser {
public:
    explicit ScriptedUser(HWND hostWindow) : hostWindow(hostWindow) {}

    // Waits until the dialog owned by the host window is visible; null (and a
    // failure) when none appears in time.
    HWND waitForDialog();
    // Waits until the dialog found earlier has been destroyed.
    bool waitForDialogGone();
    bool dialogIsOpen() const { return dialog && IsWindow(dialog); }
    // Whether the dialog is still open a moment later, once the host's thread
    // has handled what was posted to it (a dialog that closes itself does so
    // through a posted command).
    bool dialogStaysOpen();

    // Replaces an edit's text, as typing does (WM_SETTEXT).
    void type(int id, const std::string& text);
    std::string text(int id);

    // Selects a list entry and sends the notification the real control sends
    // its parent (CBN_SELCHANGE). An index of -1 clears the selection.
    void pick(int listId, int index);
    std::vector<std::string> entries(int listId);
    int selection(int listId);

    bool isChecked(int id);
    // Clicks a button whose handler returns at once (check box, radio button).
    void click(int id);
    // Clicks a button whose handler opens a message box: posted, since a
    // sent click would wait for the box to close.
    void clickLater(int id);

    // The progress window a long run shows over the dialog, when it is
    // visible; and waiting up to `waitMs` for it (null and a failure when
    // none came).
    HWND progressWindow();
    HWND waitForProgressWindow(DWORD waitMs);

    // Waits for a message box owned by the dialog (never the progress
    // window), reads it and dismisses it with OK. False (and a failure) when none appears in time.
    bool readMessage(MessageSeen& seen);
    // Clicks a button and reads the message box it opens.
    bool clickAndReadMessage(int id, MessageSeen& seen);
    // A whole snap: types the target, the base and the range, sets the mode,
    // presses 実行 and answers the box it opens (the count, or a check's
    // refusal). The box as read; empty (and a failure) when none appeared.
    MessageSeen runSnap(const SnapRequest& request);

    // Ways out: the caption's close box, the Esc key, the cancel command.
    void closeWithCloseBox();
    void pressEsc();
    void cancel();

    // Ends whatever is still open: message boxes are dismissed and the dialog
    // cancelled until it is gone, so a failed script cannot hang the host.
    void tearDown();

    void fail(const std::string& what) { failures.push_back(what); }

    HWND hostWindow;
    HWND dialog = nullptr;
    DWORD timeoutMs = 10000;
    // Called once a message box is read, before it is dismissed.
    std::function<void(const MessageSeen&)> whenMessageRead;
    std::vector<MessageSeen> messages;  // every box read, in order
    std::vector<std::string> failures;

private:
    HWND item(int id);
    HWND findOwnedDialog(HWND owner);
};

struct ScriptedRun {
    BOOL result = FALSE;
    std::vector<MessageSeen> messages;
    std::vector<std::string> failures;
    bool hostWindowDisabledDuringDialog = false;
    bool dialogOwnedByHostWindow = false;
};

// Calls `command` on this thread (normally MQModifyObject) while `script`
// plays the user on a second thread; tears the dialog down if the script
// leaves it open, then returns the command's result and what the user saw.
ScriptedRun runWithScriptedUser(HWND hostWindow, const std::function<BOOL()>& command,
                                const std::function<void(ScriptedUser&)>& script);
