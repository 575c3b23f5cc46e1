// Edit fields and check boxes bound to variables; scroll bars with their
// range, page step, partner text and the requests the user makes.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

#include "harness.h"
#include "ksComboBox.h"
#include "ksControl.h"
#include "ksScrollBar.h"

namespace {

// Fills the record that linkMapObject() reads, with its first member left null. The last member
// carries extra data for the control, such as the range record of a scroll bar.
ksCtrlMap entryFor(void* variable, int id, int size, void* extra = nullptr) {
    return ksCtrlMap{nullptr, variable, id, size, extra};
}

TEST(Edit, BufferOf64BytesTakesAtMost63TypedCharacters) {
    Panel panel;
    ksEdit* edit = new ksEdit(panel.win, 900, ES_AUTOHSCROLL);
    char buffer[64] = "";
    ksCtrlMap entry = entryFor(buffer, 900, sizeof buffer);
    edit->linkMapObject(&entry);
    edit->updateScreen();
    // Of 70 typed characters 63 stay, which leaves the last of the 64 bytes for the terminating
    // zero.
    typeText(edit->hwnd, std::string(70, 'x'));
    EXPECT_EQ(windowText(edit->hwnd).size(), 63u);
    EXPECT_TRUE(edit->isModified());
    edit->updateObject();
    EXPECT_EQ(std::string(buffer), std::string(63, 'x'));
}

TEST(Edit, AnyTypingCountsAsAChange) {
    Panel panel;
    ksEdit* edit = new ksEdit(panel.win, 900, 0);
    char buffer[64] = "ab";
    ksCtrlMap entry = entryFor(buffer, 900, sizeof buffer);
    edit->linkMapObject(&entry);
    edit->updateScreen();
    EXPECT_FALSE(edit->isModified()) << "filling the field is no change";
    selectAll(edit->hwnd);
    // The field ends with the same "ab" as the buffer and still counts as changed. An edit goes by
    // the field's own mark, unlike a combo box in text mode, which compares the texts.
    typeText(edit->hwnd, "ab");
    EXPECT_EQ(windowText(edit->hwnd), "ab");
    EXPECT_TRUE(edit->isModified()) << "typed back to the old text";

    edit->updateScreen();
    EXPECT_FALSE(edit->isModified()) << "filling again clears the field's own mark";
    edit->setModified(true);
    EXPECT_TRUE(edit->isModified()) << "the object's mark";
}

TEST(Edit, WriteBackStaysWithinTheBuffer) {
    Panel panel;
    ksEdit* edit = new ksEdit(panel.win, 900, 0);
    // Two char arrays need no padding between them, so guard starts right behind text and the
    // first byte written too far lands in it.
    struct {
        char text[8];
        char guard[8];
    } bound;
    // Fills both arrays with a known byte; the copy of "old" then replaces only the first four
    // bytes of text.
    std::memset(&bound, 0x55, sizeof bound);
    std::strcpy(bound.text, "old");
    ksCtrlMap entry = entryFor(bound.text, 900, sizeof bound.text);
    edit->linkMapObject(&entry);
    // The typing limit does not apply to SetWindowTextA, so the field really holds 100 characters
    // and the write-back has to do the cutting: 7 characters and a zero fill the 8 bytes.
    SetWindowTextA(edit->hwnd, std::string(100, 'y').c_str());  // the program, past the typing limit
    edit->updateObject();
    EXPECT_STREQ(bound.text, "yyyyyyy");
    for (char c : bound.guard) EXPECT_EQ(c, 0x55) << "written past the buffer";
}

TEST(Edit, BufferOfSizeZeroIsNeverWritten) {
    Panel panel;
    ksEdit* edit = new ksEdit(panel.win, 900, 0);
    char buffer[16] = "keep";
    // Size 0 has two effects: typing is not limited, and updateObject() leaves the buffer alone
    // although the field holds "new".
    ksCtrlMap entry = entryFor(buffer, 900, 0);
    edit->linkMapObject(&entry);
    typeText(edit->hwnd, "new");
    EXPECT_EQ(windowText(edit->hwnd), "new") << "no typing limit";
    edit->updateObject();
    EXPECT_STREQ(buffer, "keep");
}

TEST(CheckBox, BoundStateFollowsTheClicks) {
    struct Case {
        int stored;
        int clicks;
        bool modified;
        int written;
    };
    // The state is compared with the variable, so two clicks on a checked box bring it back to 1
    // and count as no change. An edit field would report one.
    const Case cases[] = {{1, 1, true, 0}, {0, 1, true, 1}, {1, 2, false, 1}, {0, 0, false, 0}};
    for (const Case& c : cases) {
        Panel panel;
        ksCheckBox* check = new ksCheckBox(panel.win, 700, BS_AUTOCHECKBOX);
        int state = c.stored;
        ksCtrlMap entry = entryFor(&state, 700, 0);
        check->linkMapObject(&entry);
        // The entry gives size 0; binding sets the size of an int instead.
        EXPECT_EQ(check->objectSize, 4);
        check->updateScreen();
        EXPECT_EQ(SendMessageA(check->hwnd, BM_GETCHECK, 0, 0), c.stored) << "shown for " << c.stored;
        for (int i = 0; i < c.clicks; ++i) click(check->hwnd);
        EXPECT_EQ(check->isModified(), c.modified) << c.stored << " after " << c.clicks << " clicks";
        check->updateObject();
        EXPECT_EQ(state, c.written) << c.stored << " after " << c.clicks << " clicks";
    }
}

// Scroll bars ----------------------------------------------------------------

int barPosition(const ksScrollBar* bar) { return GetScrollPos(bar->hwnd, SB_CTL); }

// Asks the window, not the object, so a range stored in the object but never passed on shows up. A
// new bar gives "0..100".
std::string barRange(const ksScrollBar* bar) {
    int low = 0, high = 0;
    GetScrollRange(bar->hwnd, SB_CTL, &low, &high);
    return std::to_string(low) + ".." + std::to_string(high);
}

TEST(ScrollBar, NewBarHasItsDefaults) {
    Panel panel;
    ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
    EXPECT_EQ(bar->minimum, 0);
    EXPECT_EQ(bar->maximum, 100);
    EXPECT_EQ(bar->position, 50);
    EXPECT_EQ(bar->step, 10);
    EXPECT_EQ(bar->bar, SB_CTL);
    EXPECT_EQ(barRange(bar), "0..100");
    EXPECT_EQ(barPosition(bar), 50);
    // The constructor already joins the partner, the item with the next id; no call to
    // joinPartner() is needed.
    ASSERT_NE(bar->partner, nullptr);
    EXPECT_EQ(bar->partner->hwnd, panel.item(601));
    EXPECT_EQ(windowText(panel.item(601)), "") << "the partner is written at the next change";
}

// Each request as the scroll bar sends it to its parent.
TEST(ScrollBar, RequestsMoveWithinTheRange) {
    struct Case {
        const char* request;
        int from;
        int code;
        int thumb;
        int expected;
    };
    // A page is the step of 10 and a line is 1. Moves stop at the ends: 95 + 10 is held at 100, 5
    // - 10 at 0, and a thumb tracked to 500 at 100. The thumb counts only while it is tracked, so
    // SB_THUMBPOSITION with 77 leaves 50, as do top, bottom and end scroll.
    const Case cases[] = {
        {"page down", 50, SB_PAGEDOWN, 0, 60},
        {"page up", 50, SB_PAGEUP, 0, 40},
        {"line down", 50, SB_LINEDOWN, 0, 51},
        {"line up", 50, SB_LINEUP, 0, 49},
        {"line down at the end", 100, SB_LINEDOWN, 0, 100},
        {"page down near the end", 95, SB_PAGEDOWN, 0, 100},
        {"page up near the start", 5, SB_PAGEUP, 0, 0},
        {"line up at the start", 0, SB_LINEUP, 0, 0},
        {"thumb track", 50, SB_THUMBTRACK, 77, 77},
        {"thumb track past the end", 50, SB_THUMBTRACK, 500, 100},
        {"thumb position", 50, SB_THUMBPOSITION, 77, 50},
        {"top", 50, SB_TOP, 0, 50},
        {"bottom", 50, SB_BOTTOM, 0, 50},
        {"end scroll", 50, SB_ENDSCROLL, 0, 50},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
        ASSERT_TRUE(bar->setSel(c.from, true));
        // The request goes to the panel, with the code in the low word, the thumb position in the
        // high word and the bar's handle in lParam. The handle tells the parent which bar is
        // meant.
        SendMessageA(panel.hwnd, WM_HSCROLL, MAKEWPARAM(c.code, c.thumb),
                     reinterpret_cast<LPARAM>(bar->hwnd));
        EXPECT_EQ(bar->position, c.expected) << c.request << " from " << c.from;
        EXPECT_EQ(barPosition(bar), c.expected) << c.request << " from " << c.from;
        EXPECT_EQ(windowText(panel.item(601)), std::to_string(c.expected)) << c.request << " from " << c.from;
        // Called last because it moves the bar a second time. Only the answer counts: true even
        // for a request that moves nothing.
        EXPECT_TRUE(bar->scroll(c.code, c.thumb)) << c.request;
    }
}

TEST(ScrollBar, KeysOnTheBarReachItThroughTheParent) {
    struct Case {
        int id;
        WPARAM key;
        int expected;
    };
    // A Windows scroll bar turns keys into scroll messages to its parent, so the object gets them
    // by the same way back as mouse requests. From 50, VK_NEXT adds a page, VK_PRIOR takes one
    // off, and the arrow keys move by 1.
    const Case cases[] = {{600, VK_NEXT, 60}, {600, VK_RIGHT, 51}, {610, VK_DOWN, 51}, {610, VK_PRIOR, 40}};
    for (const Case& c : cases) {
        Panel panel;
        ksScrollBar* bar = new ksScrollBar(panel.win, c.id, 0);
        SendMessageA(bar->hwnd, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(bar->position, c.expected) << "bar " << c.id << ", key " << c.key;
    }
}

TEST(ScrollBar, ScrollMessageForAnotherControlIsLeftAlone) {
    Panel panel;
    // A plain ksControl sits on a scroll bar window, so the handle in the message leads to an
    // object that is not a ksScrollBar. Its range and position are set by system calls, and the
    // position must still be 50 afterwards.
    ksControl* notABar = new ksControl(panel.win, "Scrollbar", 610, 0);
    SetScrollRange(notABar->hwnd, SB_CTL, 0, 100, FALSE);
    SetScrollPos(notABar->hwnd, SB_CTL, 50, FALSE);
    SendMessageA(panel.hwnd, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(notABar->hwnd));
    SendMessageA(panel.hwnd, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);  // the window's own bar
    EXPECT_EQ(GetScrollPos(notABar->hwnd, SB_CTL), 50);
}

TEST(ScrollBar, PageStepFollowsTheSpan) {
    struct Case {
        int minimum;
        int maximum;
        int step;
    };
    // The step is 2 for a span below 10, 5 for 10 to 39, and a tenth of the span from 40 on. So
    // 0..39 gives 5, but 0..40 and -20..20 give 4. The last span, 4294967295, does not fit in an
    // int; a tenth of it, rounded down, is 429496729.
    const Case cases[] = {{0, 5, 2},    {0, 9, 2},  {0, 10, 5},
                          {0, 39, 5},   {0, 40, 4}, {0, 100, 10},
                          {-20, 20, 4}, {7, 7, 2},  {INT_MIN, INT_MAX, 429496729}};
    for (const Case& c : cases) {
        Panel panel;
        ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
        EXPECT_TRUE(bar->setRangeAll(c.minimum, c.maximum, -1, -1, SIF_RANGE, true));
        EXPECT_EQ(bar->step, c.step) << "range " << c.minimum << ".." << c.maximum;
        // A new bar stands at 50, outside ranges such as 0..5, so the position has to move along
        // with the range.
        EXPECT_GE(bar->position, c.minimum);
        EXPECT_LE(bar->position, c.maximum);
    }
}

TEST(ScrollBar, SetRangeAllRefusesAnInvertedRangeAndClampsThePosition) {
    Panel panel;
    ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
    // A refused range must leave everything as it was: the four values in the object and the range
    // in the window.
    EXPECT_FALSE(bar->setRangeAll(10, 5, -1, -1, SIF_RANGE, true));
    EXPECT_EQ(bar->minimum, 0);
    EXPECT_EQ(bar->maximum, 100);
    EXPECT_EQ(bar->position, 50);
    EXPECT_EQ(bar->step, 10);
    EXPECT_EQ(barRange(bar), "0..100");

    // SIF_POS makes the third argument count. In the calls with SIF_RANGE alone it is -1 and the
    // position is only kept inside the range.
    EXPECT_TRUE(bar->setRangeAll(0, 20, 15, -1, SIF_RANGE | SIF_POS, true));
    EXPECT_EQ(bar->position, 15);
    EXPECT_EQ(windowText(panel.item(601)), "15");
    EXPECT_TRUE(bar->setRangeAll(0, 20, 99, -1, SIF_POS, true));
    EXPECT_EQ(bar->position, 20) << "a position past the range is clamped";
    EXPECT_EQ(barPosition(bar), 20);
}

TEST(ScrollBar, BindingWithARangeRecord) {
    struct Case {
        int stored;
        int position;
        bool modified;
    };
    // The default position 50 is first brought down to 20 by the range 0..20. Then 7 is taken
    // over, while 25 and -1 are refused and leave 20. For -1 the result is 20 and not 0, so a
    // bound value outside the range is not moved to the nearest end. The bar then differs from the
    // variable and counts as modified.
    for (const Case& c : {Case{25, 20, true}, Case{7, 7, false}, Case{-1, 20, true}}) {
        Panel panel;
        ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
        int value = c.stored;
        // Minimum, maximum and step, in this order. The 3 replaces the step of 5 that a span of 20
        // would give.
        int range[3] = {0, 20, 3};
        // The size of 99 has no effect; the bar sets its objectSize to 0.
        ksCtrlMap entry = entryFor(&value, 600, 99, range);
        bar->linkMapObject(&entry);
        EXPECT_EQ(barRange(bar), "0..20") << "bound to " << c.stored;
        EXPECT_EQ(bar->step, 3) << "bound to " << c.stored;
        EXPECT_EQ(bar->objectSize, 0);
        EXPECT_EQ(bar->position, c.position) << "bound to " << c.stored;
        EXPECT_EQ(bar->isModified(), c.modified) << "bound to " << c.stored;
        // Writes the shown position into the variable, so 25 becomes 20 and the two agree again.
        bar->updateObject();
        EXPECT_EQ(value, c.position);
        EXPECT_FALSE(bar->isModified());
    }
}

TEST(ScrollBar, OnlyAcceptedPositionsReachThePartner) {
    Panel panel;
    ksScrollBar* bar = new ksScrollBar(panel.win, 600, 0);
    struct Step {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        bool (*act)(ksScrollBar*);
        bool accepted;
        const char* partnerText;
    };
    // The steps share one bar and build on each other: 30 stays through two refusals, and the page
    // down adds 10 to reach 40. setSel() refuses 150, whereas tracking the thumb past the end
    // stops at the end.
    const Step steps[] = {
        {"setSel(30)", [](ksScrollBar* b) { return b->setSel(30, true); }, true, "30"},
        {"setSel(150)", [](ksScrollBar* b) { return b->setSel(150, true); }, false, "30"},
        {"setSel(-1)", [](ksScrollBar* b) { return b->setSel(-1, true); }, false, "30"},
        {"page down", [](ksScrollBar* b) { return b->scroll(SB_PAGEDOWN, 0); }, true, "40"},
        {"inverted range", [](ksScrollBar* b) { return b->setRangeAll(9, 1, -1, -1, SIF_RANGE, true); },
         false, "40"},
        {"setSel(0)", [](ksScrollBar* b) { return b->setSel(0, false); }, true, "0"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.act(bar), s.accepted) << s.what;
        EXPECT_EQ(windowText(panel.item(601)), s.partnerText) << s.what;
    }

    // No item follows with id 611, so there is no partner to write to, and the position must still
    // change.
    ksScrollBar* alone = new ksScrollBar(panel.win, 610, 0);
    EXPECT_EQ(alone->partner, nullptr);
    EXPECT_TRUE(alone->setSel(70, true));
    EXPECT_EQ(barPosition(alone), 70);
}

// Scroll bars and combo boxes can make their windows themselves.
TEST(CreatedControls, ScrollBarAndComboBoxMakeTheirOwnWindows) {
    Panel panel;
    ksPoint at(10, 250), size(150, 16);

    ksScrollBar* bar = new ksScrollBar(panel.win, 650, SBS_HORZ);
    EXPECT_EQ(bar->hwnd, nullptr) << "no item 650 in the panel";
    // The place and size are set before create(), which makes the window as a child of the panel.
    bar->setPos(&at, &size);
    ASSERT_TRUE(bar->create());
    EXPECT_EQ(GetParent(bar->hwnd), panel.hwnd);
    EXPECT_EQ(GetDlgCtrlID(bar->hwnd), 650);
    // The window did not exist when the object was built, so create() has to pass the default
    // range and position on to it.
    EXPECT_EQ(barRange(bar), "0..100");
    EXPECT_EQ(barPosition(bar), 50);
    EXPECT_EQ(bar->step, 10);
    EXPECT_EQ(bar->partner, nullptr);

    // For a box it makes itself, the style given to the object counts: CBS_DROPDOWNLIST leads to
    // list mode. For a box already in the dialog, the window's style decides.
    ksComboBox* box = new ksComboBox(panel.win, 660, CBS_DROPDOWNLIST | WS_VSCROLL);
    box->setPos(&at, &size);
    ASSERT_TRUE(box->create());
    EXPECT_EQ(GetDlgCtrlID(box->hwnd), 660);
    int selected = 0;
    box->linkObject(reinterpret_cast<char*>(&selected), 0, nullptr);
    EXPECT_TRUE(box->listMode) << "the style given became the box's own";
}

}  // namespace
