// The modal dialog over a real template: its control map filled when it
// opens, the question before closing with unsaved changes, write-back of the
// changed controls on OK, and how its result comes back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbout_capture.h"
#include "harness.h"
#include "ksComboBox.h"
#include "ksControl.h"
#include "ksDlg1.h"
#include "ksGroupBox.h"
#include "ksScrollBar.h"

namespace {

// Compared byte for byte with what boxText reads through an ANSI call.
const char* const unsavedQuestion = "変更を保存せずに終了してよろしいですか？";

// Asks the dialog, on its own thread, whether anything was changed.
const UINT askModified = WM_USER + 100;
// Ends the dialog with the observed endValue.
const int endWithValue = 300;

// What a dialog object saw; kept outside it, since it deletes itself.
struct Observed {
    bool allowOk = true;
    int okQueries = 0;
    // Counts the measure calls that arrive while the dialog's hwnd is still null.
    int measuredBeforeInit = 0;
    int endValue = 0;
};

// Made with new and handed to run. Once it has had a window it releases itself, so tests must not
// touch it after that; when its window could not be made it stays the caller's, and those tests
// delete it.
class TestDialog : public ksDialogModal {
public:
    TestDialog(const char* name, ksCtrlMap* map, Observed* seen)
        : ksDialogModal(nullptr, name), observed(seen) {
        // Set before run, since the map is filled when the dialog opens. The dialog keeps only the
        // pointer, so the map and the variables it names must outlive the run.
        ctrlMap = map;
    }

    bool queryOk() override {
        ++observed->okQueries;
        return observed->allowOk;
    }
    bool user(ksEvent& event) override {
        if (event.message != askModified) return false;
        // The answer travels in event.result and comes back as SendMessageA's return value in
        // dialogModified. Returning true marks the message as handled.
        event.result = isModified() ? 1 : 0;
        return true;
    }
    using ksDialogModal::command;
    bool command(int id, int code) override {
        if (id != endWithValue) return ksDialogModal::command(id, code);
        // Stored before destroy, because the object goes with its window; nothing after that call
        // touches a member.
        result = observed->endValue;
        destroy();
        return true;
    }
    ksPoint measureItem(MEASUREITEMSTRUCT*) override {
        if (!hwnd) ++observed->measuredBeforeInit;
        return ksPoint(0, 27);
    }

    Observed* observed;
};

// These makers share one signature so that they can stand in the first column of the control map,
// which makes each control from its dialog and id.
ksControl* newEdit(ksDialog* dialog, int id) { return new ksEdit(dialog, id, ES_AUTOHSCROLL); }
ksControl* newCombo(ksDialog* dialog, int id) { return new ksComboBox(dialog, id, CBS_DROPDOWN); }
ksControl* newCheck(ksDialog* dialog, int id) { return new ksCheckBox(dialog, id, BS_AUTOCHECKBOX); }
ksControl* newGroup(ksDialog* dialog, int id) { return new ksGroupBox(dialog, id, 3); }
ksControl* newScroll(ksDialog* dialog, int id) { return new ksScrollBar(dialog, id, SBS_HORZ); }

// Writable arrays, because the lists hold char* and not const char*. Each list ends with a null
// pointer.
char listItem0[] = "zero", listItem1[] = "one", listItem2[] = "two", listItem3[] = "three";
char* listItems[] = {listItem0, listItem1, listItem2, listItem3, nullptr};
char textItem0[] = "abc", textItem1[] = "xyz";
char* textItems[] = {textItem0, textItem1, nullptr};
// The last number is the page step: in the scroll bar case one Page Down moves the position from
// 30 to 40.
int scrollRange[] = {0, 100, 10};

// The program variables of the dialog BOUND, and its control map over them.
struct Values {
    Values() {
        std::strcpy(edit1, "alpha");
        std::strcpy(edit2, "bravo");
        std::strcpy(text, "abc");
    }
    char edit1[64];
    char edit2[64];
    int list = 2;
    char text[ksComboBox::textBufferSize];  // text mode copies back this much
    int check = 1;
    int group = 2;
    int scroll = 30;

    // The row of nulls ends the map. The rows point at this object's own members, so a copied
    // Values would still be bound to the original's variables.
    ksCtrlMap map[8] = {
        {newEdit, edit1, 101, sizeof edit1, nullptr}, {newEdit, edit2, 102, sizeof edit2, nullptr},
        {newCombo, &list, 103, 0, listItems},         {newCombo, text, 105, 0, textItems},
        {newCheck, &check, 107, 0, nullptr},          {newGroup, &group, 110, 3, nullptr},
        {newScroll, &scroll, 120, 0, scrollRange},    {nullptr, nullptr, 0, 0, nullptr},
    };
};

// Waits for the dialog's thread to answer, so a change the script has just made with sent messages
// is already counted.
bool dialogModified(HWND dialog) { return SendMessageA(dialog, askModified, 0, 0) != 0; }

// A click that cannot hang the script if it opens a box after all.
void sendClick(HWND button) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 3000, &ignored);
}

// Posted because the click may open a question box. A sent click would not return until that box
// closed, and the script that has to answer it would be stuck.
void postClick(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// The box the dialog asks with, or null once the dialog has gone without one.
HWND boxOrEnd(HWND dialog) {
    // Looks for at most about 5 seconds. Null also comes back when that time runs out with the
    // dialog still open and no box, so callers check the result of the run as well.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (!IsWindow(dialog)) return nullptr;
        if (HWND box = currentBox()) return box;
        Sleep(10);
    }
    return nullptr;
}

std::string number(LRESULT value) { return std::to_string(static_cast<long>(value)); }

// Turns the buttons 111 to 113 into the group's values 0 to 2, or -1 when none is checked: the
// stored value 2 shows as button 113.
int checkedRadio(HWND dialog) {
    for (int i = 0; i < 3; ++i)
        if (SendDlgItemMessageA(dialog, 111 + i, BM_GETCHECK, 0, 0)) return i;
    return -1;
}

// One bound control: what it shows when the dialog opens, a change of the
// user's, and the variable before and after.
struct BoundCase {
    const char* what;
    // Shown and stored values are compared as text, so that numbers and strings fit one table.
    std::string (*shown)(HWND dialog);
    std::string shownExpected;
    void (*change)(HWND dialog);
    std::string (*stored)(const Values&);
    std::string storedBefore;
    std::string storedAfterOk;
};

// Every change leads to a value other than the stored one, so a missing write-back shows.
// CB_SETCURSEL sends no CBN_SELCHANGE, so the drop-down list's change has to be noticed without
// that notification.
const BoundCase boundCases[] = {
    {"edit", [](HWND d) { return windowText(GetDlgItem(d, 101)); }, "alpha",
     [](HWND d) {
         // With everything selected, the first typed character replaces the old text; otherwise
         // "beta" would be added to "alpha".
         selectAll(GetDlgItem(d, 101));
         typeText(GetDlgItem(d, 101), "beta");
     },
     [](const Values& v) { return std::string(v.edit1); }, "alpha", "beta"},
    {"drop-down list", [](HWND d) { return number(SendDlgItemMessageA(d, 103, CB_GETCURSEL, 0, 0)); }, "2",
     [](HWND d) { SendDlgItemMessageA(d, 103, CB_SETCURSEL, 0, 0); },
     [](const Values& v) { return number(v.list); }, "2", "0"},
    {"drop-down box", [](HWND d) { return windowText(GetDlgItem(d, 105)); }, "abc",
     [](HWND d) {
         // The editable part of a drop-down box is a child window of class Edit, and the typing
         // has to go there and not to the box itself.
         HWND field = FindWindowExA(GetDlgItem(d, 105), nullptr, "Edit", nullptr);
         selectAll(field);
         typeText(field, "xyz");
     },
     [](const Values& v) { return std::string(v.text); }, "abc", "xyz"},
    {"check box", [](HWND d) { return number(SendDlgItemMessageA(d, 107, BM_GETCHECK, 0, 0)); }, "1",
     [](HWND d) { click(GetDlgItem(d, 107)); }, [](const Values& v) { return number(v.check); }, "1", "0"},
    {"radio group", [](HWND d) { return number(checkedRadio(d)); }, "2",
     [](HWND d) { click(GetDlgItem(d, 111)); }, [](const Values& v) { return number(v.group); }, "2", "0"},
    {"scroll bar with partner",
     [](HWND d) {
         // Joins the bar's position with the text of its partner, item 121, so "30 30" needs both
         // to show the variable.
         return number(GetScrollPos(GetDlgItem(d, 120), SB_CTL)) + " " + windowText(GetDlgItem(d, 121));
     },
     "30 30", [](HWND d) { SendDlgItemMessageA(d, 120, WM_KEYDOWN, VK_NEXT, 0); },
     [](const Values& v) { return number(v.scroll); }, "30", "40"},
};

TEST(ModalDialog, EachBoundControlFillsChangesAndWritesBackOnOk) {
    for (const BoundCase& c : boundCases) {
        Values values;
        Observed observed;
        std::string shown;
        // Both start at the wrong value, so the checks fail if the script never runs.
        bool modifiedBefore = true, modifiedAfter = false;
        int result =
            runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
                shown = c.shown(dialog);
                modifiedBefore = dialogModified(dialog);
                c.change(dialog);
                modifiedAfter = dialogModified(dialog);
                postClick(GetDlgItem(dialog, IDOK));
                // Null is the good outcome here: the dialog went away without a box. The wait also
                // keeps runDriven from posting its own cancel while OK is still being handled.
                EXPECT_EQ(boxOrEnd(dialog), nullptr) << c.what << ": OK asked a question";
            });
        EXPECT_EQ(shown, c.shownExpected) << c.what << ": shown when the dialog opened";
        EXPECT_FALSE(modifiedBefore) << c.what << ": modified before the user changed anything";
        EXPECT_TRUE(modifiedAfter) << c.what << ": not modified after the user's change";
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(c.stored(values), c.storedAfterOk) << c.what << ": variable after OK";
    }
}

// The counterpart of the test above: the same changes, but the cancel is confirmed with Yes, so
// the variable must still hold storedBefore.
TEST(ModalDialog, EachBoundControlChangedThenCancelledAsksAndKeepsTheVariable) {
    for (const BoundCase& c : boundCases) {
        Values values;
        Observed observed;
        std::string question;
        int result =
            runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
                c.change(dialog);
                postClick(GetDlgItem(dialog, IDCANCEL));
                HWND box = boxOrEnd(dialog);
                // A failed ASSERT leaves only this lambda. runDriven then dismisses the dialog,
                // and the checks after the run still take place.
                ASSERT_NE(box, nullptr) << c.what << ": cancel closed without asking";
                question = boxText(box);
                answer(box, IDYES);
            });
        EXPECT_EQ(question, unsavedQuestion) << c.what;
        EXPECT_EQ(result, 2) << c.what;
        EXPECT_EQ(c.stored(values), c.storedBefore) << c.what << ": variable after cancel";
    }
}

TEST(ModalDialog, AnsweringNoKeepsTheDialogOpenAndYesEndsItWithTwo) {
    Values values;
    Observed observed;
    std::string caption;
    bool openAfterNo = false, stillModified = false;
    int result =
        runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
            typeText(GetDlgItem(dialog, 101), "x");
            postClick(GetDlgItem(dialog, IDCANCEL));
            HWND box = boxOrEnd(dialog);
            ASSERT_NE(box, nullptr);
            caption = windowText(box);
            answer(box, IDNO);
            // Without this wait the second boxOrEnd could find the first box before it has closed,
            // and the second Yes would go to the wrong one.
            ASSERT_TRUE(waitUntilGone(box));
            openAfterNo = IsWindowVisible(dialog) != 0;
            stillModified = dialogModified(dialog);

            // The change is still pending after No, so this cancel has to ask again.
            postClick(GetDlgItem(dialog, IDCANCEL));
            box = boxOrEnd(dialog);
            ASSERT_NE(box, nullptr) << "the second cancel did not ask";
            answer(box, IDYES);
        });
    EXPECT_EQ(caption, boxCaption) << "the question has the library's default caption";
    EXPECT_TRUE(openAfterNo) << "No closed the dialog";
    EXPECT_TRUE(stillModified) << "No lost the user's change";
    EXPECT_EQ(result, 2);
    EXPECT_STREQ(values.edit1, "alpha");
}

// Cancel button, Esc and the close box end the dialog with 2; they ask first
// exactly when something was changed.
TEST(ModalDialog, EveryWayOfCancellingAsksOnlyAfterAChange) {
    struct Case {
        const char* way;
        void (*cancel)(HWND dialog);
        bool changed;
    };
    // Esc is posted to the edit, not sent, because the dialog's keyboard handling sees only
    // messages taken from the queue. Each way of cancelling runs once without a change and once
    // with one.
    const Case cases[] = {
        {"cancel button", [](HWND d) { postClick(GetDlgItem(d, IDCANCEL)); }, false},
        {"cancel button", [](HWND d) { postClick(GetDlgItem(d, IDCANCEL)); }, true},
        {"Esc key", [](HWND d) { PostMessageA(GetDlgItem(d, 101), WM_KEYDOWN, VK_ESCAPE, 0); }, false},
        {"Esc key", [](HWND d) { PostMessageA(GetDlgItem(d, 101), WM_KEYDOWN, VK_ESCAPE, 0); }, true},
        {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
        {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, true},
    };
    for (const Case& c : cases) {
        Values values;
        Observed observed;
        bool asked = false;
        int result =
            runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
                // Unchecks the box, a change from 1 to 0 that the cancel must drop: the variable
                // is expected to stay 1.
                if (c.changed) click(GetDlgItem(dialog, 107));
                c.cancel(dialog);
                HWND box = boxOrEnd(dialog);
                asked = box != nullptr;
                if (box) answer(box, IDYES);
            });
        EXPECT_EQ(asked, c.changed) << c.way << (c.changed ? " after a change" : " without a change");
        EXPECT_EQ(result, 2) << c.way;
        EXPECT_EQ(values.check, 1) << c.way;
    }
}

// The second edit still shows "bravo" when OK is pressed, so writing back every control would put
// "bravo" over the "program" stored meanwhile.
TEST(ModalDialog, OkWritesOnlyTheControlsTheUserChanged) {
    Values values;
    Observed observed;
    int result =
        runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
            selectAll(GetDlgItem(dialog, 101));
            typeText(GetDlgItem(dialog, 101), "beta");
            // The program changes the second edit's variable meanwhile; an
            // untouched control must not overwrite it.
            std::strcpy(values.edit2, "program");
            // Posted after the variable was changed, so OK is handled with "program" already in
            // place.
            postClick(GetDlgItem(dialog, IDOK));
        });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(values.edit1, "beta");
    EXPECT_STREQ(values.edit2, "program");
    EXPECT_STREQ(values.text, "abc");
    EXPECT_EQ(values.list, 2);
    EXPECT_EQ(values.group, 2);
    EXPECT_EQ(values.scroll, 30);
}

TEST(ModalDialog, RefusedOkLeavesTheDialogAsItWas) {
    Values values;
    Observed observed;
    observed.allowOk = false;
    bool openAfterOk = false, stillModified = false;
    int result =
        runDriven(new TestDialog("BOUND", values.map, &observed), "Bound controls", [&](HWND dialog) {
            typeText(GetDlgItem(dialog, 101), "x");
            // Sent, so that OK has been dealt with before the next lines look at the dialog; a
            // posted click might still be waiting in the queue.
            sendClick(GetDlgItem(dialog, IDOK));
            openAfterOk = IsWindowVisible(dialog) != 0;
            stillModified = dialogModified(dialog);
            postClick(GetDlgItem(dialog, IDCANCEL));
            // The refused OK kept the change, so the cancel asks and is answered Yes.
            if (HWND box = boxOrEnd(dialog)) answer(box, IDYES);
        });
    // Exactly one query: the cancel that ends the dialog must not call queryOk.
    EXPECT_EQ(observed.okQueries, 1);
    EXPECT_TRUE(openAfterOk) << "OK closed the dialog although queryOk refused";
    EXPECT_TRUE(stillModified);
    EXPECT_EQ(result, 2) << "the refused OK changed the result";
    EXPECT_STREQ(values.edit1, "alpha") << "the refused OK wrote back";
}

// Text is typed before each ending, yet without a map no control is bound to a variable, so even
// the cancelling ways must close without a question.
TEST(ModalDialog, WithoutControlMapNothingIsAskedOrWritten) {
    struct Case {
        const char* way;
        void (*end)(HWND dialog);
        int expected;
    };
    const Case cases[] = {
        {"OK", [](HWND d) { postClick(GetDlgItem(d, IDOK)); }, 1},
        {"cancel", [](HWND d) { postClick(GetDlgItem(d, IDCANCEL)); }, 2},
        {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 2},
    };
    for (const Case& c : cases) {
        Observed observed;
        // Starts true, so the check fails if the script never gets to set it.
        bool asked = true;
        int result =
            runDriven(new TestDialog("BOUND", nullptr, &observed), "Bound controls", [&](HWND dialog) {
                typeText(GetDlgItem(dialog, 101), "typed");
                c.end(dialog);
                asked = boxOrEnd(dialog) != nullptr;
            });
        EXPECT_FALSE(asked) << c.way;
        EXPECT_EQ(result, c.expected) << c.way;
        // The global resultx must hold the same value that run returned.
        EXPECT_EQ(resultx, c.expected) << c.way;
    }
}

TEST(ModalDialog, ValueASubclassEndsWithComesBackUnchanged) {
    // -1 is also what run returns when the dialog cannot be made, so the return value alone cannot
    // tell the two apart. The absence of a ksDialogModal trace shows that the dialog did run.
    for (int value : {7, 0, -1}) {
        Observed observed;
        observed.endValue = value;
        dboutLines.clear();
        int result = runDriven(new TestDialog("BOUND", nullptr, &observed), "Bound controls",
                               [&](HWND dialog) { PostMessageA(dialog, WM_COMMAND, endWithValue, 0); });
        EXPECT_EQ(result, value);
        EXPECT_FALSE(dboutContains("ksDialogModal"))
            << "a dialog that ran with " << value << " reported a failure";
    }
}

TEST(ModalDialog, MissingTemplateGivesMinusOneAndNamesIt) {
    Observed observed;
    TestDialog* dialog = new TestDialog("NO_SUCH_TEMPLATE", nullptr, &observed);
    dboutLines.clear();
    EXPECT_EQ(dialog->run(), -1);
    EXPECT_EQ(resultx, -1);
    EXPECT_TRUE(dboutContains("<<ksDialogModal:生成に失敗しました。 [NO_SUCH_TEMPLATE]>>"))
        << "got " << (dboutLines.empty() ? std::string("no diagnostic") : dboutLines.back());
    EXPECT_EQ(dialog->errorCode, -1);
    EXPECT_EQ(NewDialog, nullptr);
    EXPECT_EQ(dialog->hwnd, nullptr);
    // No window was ever made, so nothing has released the object and the test still owns it.
    delete dialog;
}

// Looks in the program's own resources and gives null if the name is not there. The memory belongs
// to the loaded module, so callers must not free it.
const DLGTEMPLATE* templateResource(const char* name) {
    HRSRC found = FindResourceA(nullptr, name, reinterpret_cast<LPCSTR>(RT_DIALOG));
    return found ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, found))) : nullptr;
}

TEST(ModalDialog, InMemoryTemplateRunsAndAFailingOneIsReportedByAddress) {
    Values values;
    Observed observed;
    // The name matches no template that is meant to be used: with templateData set, the dialog is
    // made from memory and the name is passed over.
    TestDialog* good = new TestDialog("unused", values.map, &observed);
    good->templateData = templateResource("BOUND");
    ASSERT_NE(good->templateData, nullptr);
    std::string shown;
    int result = runDriven(good, "Bound controls", [&](HWND dialog) {
        shown = windowText(GetDlgItem(dialog, 101));
        postClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(shown, "alpha") << "the in-memory dialog's control map was not filled";

    TestDialog* broken = new TestDialog("unused", nullptr, &observed);
    broken->templateData = templateResource("BROKEN");
    ASSERT_NE(broken->templateData, nullptr);
    dboutLines.clear();
    EXPECT_EQ(broken->run(), -1);
    char expected[128];
    // The brackets hold the template's address in hex where the missing-template message has the
    // name.
    std::snprintf(expected, sizeof expected, "<<ksDialogModal:生成に失敗しました。 [%x]>>",
                  reinterpret_cast<unsigned>(broken->templateData));
    EXPECT_TRUE(dboutContains(expected)) << "expected " << expected << ", got "
                                         << (dboutLines.empty() ? std::string("nothing") : dboutLines.back());
    EXPECT_EQ(broken->errorCode, -1);
    delete broken;
}

// The system asks for the height of such items while it creates the controls, before
// WM_INITDIALOG, so the dialog object must be reached although its hwnd is not set yet.
TEST(ModalDialog, OwnerDrawnItemIsMeasuredBeforeTheDialogIsLinked) {
    Observed observed;
    LRESULT itemHeight = 0;
    runDriven(new TestDialog("OWNERDRAWN", nullptr, &observed), "Owner drawn", [&](HWND dialog) {
        // Reads the height back from the list box itself, which shows that the 27 from measureItem
        // reached the system.
        itemHeight = SendDlgItemMessageA(dialog, 150, LB_GETITEMHEIGHT, 0, 0);
        postClick(GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_GE(observed.measuredBeforeInit, 1) << "WM_MEASUREITEM did not reach the dialog object";
    EXPECT_EQ(itemHeight, 27) << "the list box did not take the measured height";
}

// Calls the dialog procedure directly, with no window and no dialog being made. The message still
// counts as handled, but nobody fills in the sizes.
TEST(ModalDialog, MeasureWithoutANewDialogIsAnsweredWithoutMeasuring) {
    ASSERT_EQ(NewDialog, nullptr);
    MEASUREITEMSTRUCT item = {};
    // 3 and 5 differ from the 0 and 27 that measureItem gives, so any write to the structure would
    // show.
    item.itemWidth = 3;
    item.itemHeight = 5;
    EXPECT_EQ(ksDlgProc(nullptr, WM_MEASUREITEM, 150, reinterpret_cast<LPARAM>(&item)), TRUE);
    EXPECT_EQ(item.itemWidth, 3u);
    EXPECT_EQ(item.itemHeight, 5u);
}

}  // namespace
