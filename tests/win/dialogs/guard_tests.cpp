// A modal dialog whose handler throws: the dialog and window procedures stop
// the exception and the process survives. A set-up that throws ends the
// dialog as cancelled; a command or a measuring that throws leaves the
// dialog open and working.
#include <gtest/gtest.h>
#include <windows.h>

#include <new>
#include <string>

#include "dbout_capture.h"
#include "harness.h"
#include "ksDlg1.h"

namespace {

// Not derived from std::exception, so a handler that catches std::exception misses it; the trace
// expected for it carries no exception text.
struct ForeignException {};

enum Hook { inOnCreate, inCommand, inMeasureItem };

// Lives on the test's stack, outside the dialog, because the dialog's destructor still writes here
// and the test reads it after the object has gone.
struct Seen {
    bool deleted = false;
    bool stillOpenAfterThrow = false;
    // Starts at -1, so the expected 0 can only have come from SendMessageA.
    LRESULT commandResult = -1;
};

class ThrowingDialog : public ksDialogModal {
public:
    ThrowingDialog(const char* name, Hook hook, void (*thrower)(), Seen* seen)
        : ksDialogModal(nullptr, name), hook(hook), thrower(thrower), seen(seen) {}
    ~ThrowingDialog() override { seen->deleted = true; }

    void onCreate() override {
        if (hook == inOnCreate) thrower();
    }
    using ksDialogModal::command;
    // Other ids, IDCANCEL among them, go to the base class, so the dialog can still be cancelled
    // after a throw.
    bool command(int id, int code) override {
        if (id == throwingCommand && hook == inCommand) thrower();
        return ksDialogModal::command(id, code);
    }
    ksPoint measureItem(MEASUREITEMSTRUCT*) override {
        if (hook == inMeasureItem) thrower();
        return ksPoint(0, 27);
    }

    static const int throwingCommand = 300;
    Hook hook;
    void (*thrower)();
    Seen* seen;
};

struct GuardCase {
    const char* what;
    const char* templateName;
    const char* caption;
    Hook hook;
    void (*thrower)();
    bool opens;  // the dialog shows and a user can work it
    const char* traced;
};

// The trace names the procedure that stops the exception: ksDlgProc for set-up and measuring,
// ksWinProc for a command. The lambdas capture nothing, so they convert to plain function
// pointers.
const GuardCase guardCases[] = {
    {"std::bad_alloc in onCreate", "BOUND", "Bound controls", inOnCreate, [] { throw std::bad_alloc(); },
     false, "ksDlgProc(WM_INITDIALOG): stopped an exception: std::bad_alloc"},
    {"a foreign exception in onCreate", "BOUND", "Bound controls", inOnCreate,
     [] { throw ForeignException(); }, false, "ksDlgProc(WM_INITDIALOG): stopped an exception"},
    {"std::bad_alloc in command", "BOUND", "Bound controls", inCommand, [] { throw std::bad_alloc(); }, true,
     "ksWinProc: stopped an exception: std::bad_alloc"},
    {"a foreign exception in command", "BOUND", "Bound controls", inCommand, [] { throw ForeignException(); },
     true, "ksWinProc: stopped an exception"},
    {"std::bad_alloc while an item is measured", "OWNERDRAWN", "Owner drawn", inMeasureItem,
     [] { throw std::bad_alloc(); }, true, "ksDlgProc: stopped an exception: std::bad_alloc"},
};

TEST(DialogHandlerThrows, ProcessSurvivesWithTheNeutralResult) {
    for (const GuardCase& c : guardCases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        // Cleared for each case, or a trace left by an earlier one could satisfy the check below.
        dboutLines.clear();
        ThrowingDialog* dialog = new ThrowingDialog(c.templateName, c.hook, c.thrower, &seen);
        int result;
        if (c.opens) {
            result = runDriven(dialog, c.caption, [&](HWND window) {
                // Sent, not posted: it returns once the dialog's thread has handled the command,
                // so the next line sees the state after the throw. In the measuring case this
                // command does not throw.
                seen.commandResult = SendMessageA(window, WM_COMMAND, ThrowingDialog::throwingCommand, 0);
                seen.stillOpenAfterThrow = IsWindow(window) && IsWindowVisible(window);
                PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
            });
            EXPECT_TRUE(seen.stillOpenAfterThrow) << "the dialog closed after the exception";
            EXPECT_EQ(seen.commandResult, 0) << "got " << seen.commandResult << ", expected 0";
        } else {
            // Run without a driver, which would wait its full ten seconds for a window that never
            // shows.
            result = dialog->run();  // ends inside its set-up: nothing to drive
        }
        EXPECT_EQ(result, IDCANCEL) << "got " << result << ", expected the cancel result " << IDCANCEL;
        EXPECT_TRUE(seen.deleted) << "the dialog object was not released with its window";
        // MeasureWithoutANewDialogIsAnsweredWithoutMeasuring asserts this null before it starts.
        EXPECT_EQ(NewDialog, nullptr);
        EXPECT_TRUE(dboutContains(c.traced)) << "expected the trace \"" << c.traced << "\"";
    }
}

}  // namespace
