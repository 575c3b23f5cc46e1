// The control base on real dialog items: tying to the item, the partner that
// follows show and enable, the keyboard conventions, the button messages and
// the change mark of unbound controls.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "dbout_capture.h"
#include "harness.h"
#include "ksComboBox.h"
#include "ksControl.h"
#include "ksGroupBox.h"
#include "ksScrollBar.h"

namespace {

TEST(ControlBase, TiesToTheDialogItemWhenTheParentHoldsIt) {
    Panel panel;
    // The constructor itself ties the object to the existing item, so hwnd is set without a call
    // to create().
    ksControl* tied = new ksControl(panel.win, "Edit", 310, 0);
    EXPECT_EQ(tied->hwnd, panel.item(310));
    EXPECT_EQ(ksWin::GetWin(panel.item(310)), tied);
    EXPECT_TRUE(tied->tryLink()) << "a tied control answers true again";

    ksControl* missing = new ksControl(panel.win, "Edit", 12345, 0);
    EXPECT_EQ(missing->hwnd, nullptr) << "no item 12345";
    EXPECT_EQ(missing->getCheck(), 0) << "messages to no window answer 0";
    delete missing;

    ksControl* orphan = new ksControl(nullptr, "Edit", 330, 0);
    EXPECT_EQ(orphan->hwnd, nullptr) << "no parent object";
    EXPECT_FALSE(orphan->tryLink());
    delete orphan;

    // A parent whose window comes later: the control ties on a later try.
    ksWin later(static_cast<HWND>(nullptr), false);
    // The try made during construction finds no parent window and leaves hwnd null.
    ksControl* waiting = new ksControl(&later, "Edit", 330, 0);
    EXPECT_EQ(waiting->hwnd, nullptr);
    // Setting the handle does not tie the waiting control by itself; tryLink() has to be called
    // again.
    later.hwnd = panel.hwnd;
    EXPECT_TRUE(waiting->tryLink());
    EXPECT_EQ(waiting->hwnd, panel.item(330));
}

TEST(ControlBase, PartnerIsTheNextItemAndFollowsShowAndEnable) {
    // The three outcomes of joinPartner() for the item with the next id: there is no such item, it
    // has no object and gets a wrapper, or its existing object becomes the partner.
    enum Kind { none, wrapper, ownObject };
    struct Case {
        const char* what;
        int id;
        Kind partner;
    };
    const Case cases[] = {
        {"no item with the next id", 330, none},
        {"next item without an object", 310, wrapper},
        {"next item with an object of its own", 320, ownObject},
    };
    for (const Case& c : cases) {
        Panel panel;
        // Made before the join, so that item 321 already has its object when control 320 looks for
        // a partner.
        ksControl* neighbour =
            c.partner == ownObject ? new ksControl(panel.win, "Edit", c.id + 1, 0) : nullptr;
        ksControl* control = new ksControl(panel.win, "Edit", c.id, 0);
        control->joinPartner();
        HWND next = panel.item(c.id + 1);
        switch (c.partner) {
            case none:
                EXPECT_EQ(control->partner, nullptr) << c.what;
                break;
            case wrapper:
                ASSERT_NE(control->partner, nullptr) << c.what;
                EXPECT_EQ(control->partner->hwnd, next) << c.what;
                EXPECT_EQ(ksWin::GetWin(next), nullptr)
                    << c.what << ": the wrapper must not take the item over";
                break;
            case ownObject:
                EXPECT_EQ(control->partner, neighbour) << c.what;
                break;
        }
        control->joinPartner();  // joining again changes nothing
        if (c.partner == ownObject) {
            EXPECT_EQ(control->partner, neighbour) << c.what << " after a second join";
        }

        // As with ShowWindow, the result tells whether the window was visible before. enable()
        // below answers the other way round, like EnableWindow: true if the window was disabled
        // before.
        EXPECT_TRUE(control->show(SW_HIDE)) << c.what << ": was visible before";
        EXPECT_FALSE(IsWindowVisible(control->hwnd)) << c.what;
        if (next) {
            EXPECT_FALSE(IsWindowVisible(next)) << c.what << ": the partner stayed visible";
        }
        EXPECT_FALSE(control->enable(false)) << c.what << ": was enabled before";
        EXPECT_FALSE(IsWindowEnabled(control->hwnd)) << c.what;
        if (next) {
            EXPECT_FALSE(IsWindowEnabled(next)) << c.what << ": the partner stayed enabled";
        }
        EXPECT_TRUE(control->enable(true)) << c.what << ": was disabled before";
        if (next) {
            EXPECT_TRUE(IsWindowEnabled(next)) << c.what;
        }

        // The control goes with its item; the partner's item stays.
        DestroyWindow(panel.item(c.id));
        // Only the third case has a neighbour. In the other two the expected answer is null: the
        // wrapper is not registered for its item, and in the first case the handle asked about is
        // itself null.
        EXPECT_EQ(ksWin::GetWin(next), neighbour) << c.what;
        if (next) {
            EXPECT_TRUE(IsWindow(next)) << c.what;
        }
    }
}

// Keys sent straight to a multi-line edit that takes Tab and Enter itself,
// the way they arrive where no dialog manager filters them.
TEST(ControlBase, KeyboardConventionsPostToTheParent) {
    // Zero is WM_NULL, used here to say that no message is expected.
    const UINT none = 0;
    struct Case {
        const char* key;
        UINT message;
        WPARAM code;
        bool shift;
        UINT posted;
        WPARAM postedWParam;
        bool postedWithControl;  // lParam is the control's handle, else 0
        const char* textAfter;   // what reached the edit itself
    };
    // MAKEWPARAM(20, 800) puts 20 in the low word and the control's id in the high word. Esc sends
    // a bare 2, which is IDCANCEL. For WM_NEXTDLGCTL with lParam 0, wParam 0 asks for the next tab
    // stop and 1 for the previous one.
    const Case cases[] = {
        {"F1", WM_KEYDOWN, VK_F1, false, WM_COMMAND, MAKEWPARAM(20, 800), true, ""},
        {"Enter", WM_CHAR, '\r', false, WM_COMMAND, MAKEWPARAM(21, 800), true, ""},
        {"Esc", WM_CHAR, 27, false, WM_COMMAND, 2, true, ""},
        {"Tab", WM_CHAR, '\t', false, WM_NEXTDLGCTL, 0, false, ""},
        {"Shift+Tab", WM_CHAR, '\t', true, WM_NEXTDLGCTL, 1, false, ""},
        {"a letter", WM_CHAR, 'a', false, none, 0, false, "a"},
        {"F2", WM_KEYDOWN, VK_F2, false, none, 0, false, ""},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksControl* control = new ksControl(panel.win, "Edit", 800, 0);
        BYTE keys[256] = {};
        // The high bit marks a key as held. SetKeyboardState() changes the state that
        // GetKeyState() reads in this thread, so Shift counts as down without real input.
        keys[VK_SHIFT] = c.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageA(control->hwnd, c.message, c.code, 1);
        // Shift is released at once, or it would still count as held in the cases and tests that
        // follow.
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);

        MSG posted = {};
        bool found = false;
        // The filter lets only these two messages through, so others waiting for the panel cannot
        // be mistaken for the answer. The search ends at the first one found.
        for (UINT wanted : {UINT(WM_COMMAND), UINT(WM_NEXTDLGCTL)})
            if (!found) found = PeekMessageA(&posted, panel.hwnd, wanted, wanted, PM_REMOVE) != 0;
        if (c.posted == none) {
            EXPECT_FALSE(found) << c.key << ": posted message " << posted.message;
        } else {
            EXPECT_TRUE(found) << c.key << ": nothing posted to the parent";
            EXPECT_EQ(posted.message, c.posted) << c.key;
            EXPECT_EQ(posted.wParam, c.postedWParam) << c.key;
            EXPECT_EQ(posted.lParam, c.postedWithControl ? reinterpret_cast<LPARAM>(control->hwnd) : 0)
                << c.key;
        }
        // A multi-line edit would insert Enter and Tab as text. An empty field therefore shows
        // that the control kept the key from it, while the letter "a" passes through.
        EXPECT_EQ(windowText(control->hwnd), c.textAfter) << c.key << ": what reached the edit";
    }
}

TEST(ControlBase, TabAndShiftTabMoveTheFocusBetweenTabStops) {
    struct Case {
        bool shift;
        int expectedFocus;
    };
    // Items 799 and 801 are the tab stops on either side of 800.
    for (const Case& c : {Case{false, 801}, Case{true, 799}}) {
        Panel panel;
        ksControl* control = new ksControl(panel.win, "Edit", 800, 0);
        SetFocus(control->hwnd);
        // The move starts from the focused control, so without the focus on 800 the result below
        // would mean nothing.
        ASSERT_EQ(GetFocus(), control->hwnd);
        BYTE keys[256] = {};
        keys[VK_SHIFT] = c.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageA(control->hwnd, WM_CHAR, '\t', 1);
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
        EXPECT_EQ(GetFocus(), control->hwnd) << "the move is posted, not done at once";
        // The posted WM_NEXTDLGCTL takes effect only when the queue is worked off.
        pump();
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.expectedFocus) << (c.shift ? "Shift+Tab" : "Tab");
    }
}

TEST(ControlBase, ButtonMessagesReachTheButton) {
    Panel panel;
    ksControl* check = new ksControl(panel.win, "Button", 700, 0);
    ksControl* push = new ksControl(panel.win, "Button", 701, 0);

    check->setCheck(BST_CHECKED);
    EXPECT_EQ(SendMessageA(check->hwnd, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(check->getCheck(), BST_CHECKED);
    check->click();
    EXPECT_EQ(check->getCheck(), BST_UNCHECKED) << "a click toggles the automatic check box";

    push->setState(TRUE);
    // The state also carries other bits, such as check and focus, so only the pushed bit is
    // compared.
    EXPECT_NE(push->getState() & BST_PUSHED, 0);
    push->setState(FALSE);
    EXPECT_EQ(push->getState() & BST_PUSHED, 0);
    push->setStyle(BS_DEFPUSHBUTTON, true);
    // The low four bits of a button's style hold its type; the mask leaves out the general window
    // style bits.
    EXPECT_EQ(GetWindowLongA(push->hwnd, GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
}

// Unbound, some classes answer the change mark and some never report a change.
TEST(ControlBase, UnboundControlsAndTheChangeMark) {
    struct Case {
        const char* what;
        // Each case brings a function instead of a finished control, because the control needs the
        // panel that is built inside the loop as its parent.
        std::function<ksControl*(ksWin*)> make;
        bool modifiedAfterMark;
    };
    // The combo box and the scroll bar ignore the mark while nothing is bound to them. The others
    // keep it until modified(false) takes it back.
    const Case cases[] = {
        {"ksControl", [](ksWin* p) { return new ksControl(p, "Edit", 310, 0); }, true},
        {"ksEdit", [](ksWin* p) { return new ksEdit(p, 900, 0); }, true},
        {"ksCheckBox", [](ksWin* p) { return new ksCheckBox(p, 700, BS_AUTOCHECKBOX); }, true},
        {"ksGroupBox", [](ksWin* p) { return new ksGroupBox(p, 500, 3); }, true},
        {"ksComboBox", [](ksWin* p) { return new ksComboBox(p, 404, 0); }, false},
        {"ksScrollBar", [](ksWin* p) { return new ksScrollBar(p, 600, 0); }, false},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksControl* control = c.make(panel.win);
        ASSERT_NE(control->hwnd, nullptr) << c.what;
        EXPECT_FALSE(control->isModified()) << c.what << " after construction";
        control->modified(true);
        EXPECT_EQ(control->isModified(), c.modifiedAfterMark) << c.what << " after modified(true)";
        control->modified(false);
        EXPECT_FALSE(control->isModified()) << c.what << " after modified(false)";
    }
}

}  // namespace
