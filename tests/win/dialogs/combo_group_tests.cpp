// Combo boxes bound by index or by text, item insertion and the edit field
// inside; radio groups selecting, binding, enabling and joining their buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dbout_capture.h"
#include "harness.h"
#include "ksComboBox.h"
#include "ksGroupBox.h"

namespace {

const int simpleBox = 400, dropDownBox = 402, dropDownList = 404, sortedList = 406;

// Writable arrays, because the list is passed as char**. The closing nullptr is the end mark that
// loops over the list stop at.
char item0[] = "zero", item1[] = "one", item2[] = "two";
char* threeItems[] = {item0, item1, item2, nullptr};

// Reads the items by message instead of through ksComboBox, so the tests compare against what the
// window really holds. CB_GETLBTEXT takes no buffer size, so item texts must stay below 64 bytes
// here.
std::vector<std::string> itemsOf(HWND box) {
    std::vector<std::string> items;
    int count = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[64] = "";
        SendMessageA(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

std::string joined(const std::vector<std::string>& items) {
    std::string all;
    for (const std::string& item : items) all += (all.empty() ? "" : ",") + item;
    return all;
}

// The box's own style decides, whatever style bits the object was given.
TEST(ComboBox, ModeComesFromTheBoxsOwnStyle) {
    struct Case {
        const char* what;
        int id;
        bool listMode;
    };
    const Case cases[] = {
        {"simple box", simpleBox, true},
        {"drop-down box", dropDownBox, false},
        {"drop-down list", dropDownList, true},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksComboBox* box = new ksComboBox(panel.win, c.id, CBS_DROPDOWN);
        // Index 1 and the text "one" name the same item, so the checks below hold in both modes.
        int index = 1;
        char text[ksComboBox::textBufferSize] = "one";
        // linkObject() takes a char* in either mode. In list mode the address is that of an int,
        // hence the cast.
        box->linkObject(c.listMode ? reinterpret_cast<char*>(&index) : text, 0, threeItems);
        EXPECT_EQ(box->listMode, c.listMode) << c.what;
        if (c.listMode) {
            EXPECT_EQ(SendMessageA(box->hwnd, CB_GETCURSEL, 0, 0), 1) << c.what << ": binding selects";
        }
        box->updateScreen();
        EXPECT_EQ(windowText(box->hwnd), "one") << c.what;
        EXPECT_FALSE(box->isModified()) << c.what;
    }

    // The id is that of a list box, but with no parent there is no window whose style could be
    // read. The test deletes such an object itself, as no window's destruction can end it.
    ksComboBox* windowless = new ksComboBox(nullptr, dropDownList, 0);
    windowless->linkObject(nullptr, 0, nullptr);
    EXPECT_FALSE(windowless->listMode) << "a box without a window is in text mode";
    delete windowless;
}

TEST(ComboBox, ListModeBindsTheSelectedIndex) {
    Panel panel;
    ksComboBox* box = new ksComboBox(panel.win, dropDownList, 0);
    int selected = 2;
    box->linkObject(reinterpret_cast<char*>(&selected), 0, threeItems);
    EXPECT_EQ(windowText(box->hwnd), "two") << "the third item is shown";
    EXPECT_FALSE(box->isModified());

    // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the change has to be noticed without a
    // notification: the box stands at 0 while the variable still holds 2.
    SendMessageA(box->hwnd, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(box->isModified());
    box->updateObject();
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(box->isModified());

    // Selecting -1 clears the selection. CB_GETCURSEL then answers CB_ERR, which is also -1, and
    // that value ends up in the variable.
    SendMessageA(box->hwnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    box->updateObject();
    EXPECT_EQ(selected, -1) << "no item selected";

    // The other direction: the variable changes first and updateScreen() moves the selection to
    // it.
    selected = 1;
    box->updateScreen();
    EXPECT_EQ(SendMessageA(box->hwnd, CB_GETCURSEL, 0, 0), 1);
}

TEST(ComboBox, TextModeComparesTheTypedText) {
    Panel panel;
    ksComboBox* box = new ksComboBox(panel.win, dropDownBox, 0);
    char text[ksComboBox::textBufferSize] = "abc";
    box->linkObject(text, 0, nullptr);
    box->updateScreen();
    EXPECT_EQ(windowText(box->hwnd), "abc");
    HWND field = box->getEditHwnd();
    ASSERT_NE(field, nullptr);

    struct Step {
        const char* typed;
        bool modified;
    };
    // The steps run one after another on the same field. Going back to "abc" counts as unmodified
    // although keys were typed, because the text is compared with the bound buffer. The last step
    // leaves the field empty for the typing that follows the loop.
    for (const Step& s : {Step{"abd", true}, Step{"abc", false}, Step{"", true}}) {
        // Typed text goes in at the caret, so the old text is removed first. For the step "" this
        // clearing is the whole change.
        selectAll(field);
        SendMessageA(field, WM_CLEAR, 0, 0);
        typeText(field, s.typed);
        EXPECT_EQ(box->isModified(), s.modified) << "after typing \"" << s.typed << "\"";
    }
    typeText(field, "typed");
    box->updateObject();
    EXPECT_STREQ(text, "typed");
}

TEST(ComboBox, BindingWithoutListOrLimitAddsAndLimitsNothing) {
    struct Case {
        int limit;
        size_t lengthAfterTyping;
    };
    // Eight characters are typed. Limit 0 means no limit and keeps all 8; limit 5 keeps "12345".
    for (const Case& c : {Case{0, 8}, Case{5, 5}}) {
        Panel panel;
        ksComboBox* box = new ksComboBox(panel.win, dropDownBox, 0);
        char text[ksComboBox::textBufferSize] = "";
        box->linkObject(text, c.limit, nullptr);
        EXPECT_EQ(SendMessageA(box->hwnd, CB_GETCOUNT, 0, 0), 0) << "limit " << c.limit;
        EXPECT_EQ(SendMessageA(box->hwnd, CB_GETCURSEL, 0, 0), CB_ERR) << "limit " << c.limit;
        typeText(box->getEditHwnd(), "12345678");
        EXPECT_EQ(windowText(box->hwnd).size(), c.lengthAfterTyping) << "limit " << c.limit;
    }
}

// A position outside the items is added the way the box adds: at the end,
// or where a sorted box sorts it.
TEST(ComboBox, InsertPositions) {
    struct Case {
        const char* what;
        int box;
        int selected;  // before the insertion; -1 for none
        int position;
        const char* text;
        int expectedIndex;
        const char* expectedItems;
    };
    // The plain box starts as zero,one,two and the sorted one as one,two,zero. Position 3 equals
    // the item count and so lies outside: the plain box appends at 3, the sorted box files "aaa"
    // at 0. Position 1 lies inside, so even the sorted box obeys it and ends as one,aaa,two,zero.
    // Only -1 looks at the selection; -5 does not.
    const Case cases[] = {
        {"-1 with nothing selected appends", dropDownList, -1, -1, "new", 3, "zero,one,two,new"},
        {"-1 inserts at the selection", dropDownList, 1, -1, "new", 1, "zero,new,one,two"},
        {"0 inserts at the top", dropDownList, -1, 0, "new", 0, "new,zero,one,two"},
        {"inside the list", dropDownList, -1, 2, "new", 2, "zero,one,new,two"},
        {"the item count appends", dropDownList, -1, 3, "new", 3, "zero,one,two,new"},
        {"beyond the end appends", dropDownList, -1, 9, "new", 3, "zero,one,two,new"},
        {"another negative appends", dropDownList, -1, -5, "new", 3, "zero,one,two,new"},
        {"the item count of a sorted box sorts", sortedList, -1, 3, "aaa", 0, "aaa,one,two,zero"},
        {"inside a sorted box inserts there", sortedList, -1, 1, "aaa", 1, "one,aaa,two,zero"},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksComboBox* box = new ksComboBox(panel.win, c.box, 0);
        // CB_ADDSTRING follows the box's sort style, which gives the sorted box its alphabetical
        // start.
        for (char** item = threeItems; *item; ++item) {
            SendMessageA(box->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(*item));
        }
        // Set after the items are in, since an index is valid only once its item exists; -1 leaves
        // nothing selected.
        SendMessageA(box->hwnd, CB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
        EXPECT_EQ(box->insert(c.text, c.position), c.expectedIndex) << c.what;
        EXPECT_EQ(joined(itemsOf(box->hwnd)), c.expectedItems) << c.what;
    }
}

TEST(ComboBox, EditFieldAndItsSelection) {
    Panel panel;
    ksComboBox* list = new ksComboBox(panel.win, dropDownList, 0);
    EXPECT_EQ(list->getEditHwnd(), nullptr) << "a drop-down list has no edit field";

    for (int id : {dropDownBox, simpleBox}) {
        ksComboBox* box = new ksComboBox(panel.win, id, 0);
        HWND field = box->getEditHwnd();
        ASSERT_NE(field, nullptr) << "box " << id;
        // The field must be a direct child of this very box, as the loop puts two boxes with edit
        // fields in the same panel.
        EXPECT_EQ(GetParent(field), box->hwnd) << "box " << id;
        typeText(field, "abcdef");
        // Selects "bcd": 1 is the position before the first selected character and 4 the one after
        // the last.
        SendMessageA(field, EM_SETSEL, 1, 4);
        // Starting from -1 shows whether getEditSel() filled in both values.
        int start = -1, end = -1;
        box->getEditSel(start, end);
        EXPECT_EQ(start, 1) << "box " << id;
        EXPECT_EQ(end, 4) << "box " << id;
    }

    ksComboBox* windowless = new ksComboBox(nullptr, dropDownBox, 0);
    EXPECT_EQ(windowless->getEditHwnd(), nullptr);
    delete windowless;
}

// Radio groups -----------------------------------------------------------

std::string checks(const Panel& panel, int firstButton) {
    // One character per button in the order of the ids: with only 502 checked, a call for 501
    // gives "010".
    std::string marks;
    for (int i = 0; i < 3; ++i)
        marks += SendMessageA(panel.item(firstButton + i), BM_GETCHECK, 0, 0) ? '1' : '0';
    return marks;
}

// Group 500 has three buttons after it; counted as two, the third is not its.
TEST(RadioGroup, SetSelChecksOneAndRefusesOutsideTheGroup) {
    struct Case {
        int count;
        int index;
        bool accepted;
        const char* marksAfter;  // buttons 501 to 503, starting from "010"
        int selAfter;
    };
    // Accepted indexes run from -1, which clears every button, to count - 1. In {2, 2} button 503
    // exists, but the group counts two buttons and refuses it. After a refusal the old check on
    // 502 stays, so the marks remain "010" and getSel() answers 1.
    const Case cases[] = {
        {3, 0, true, "100", 0},  {3, 1, true, "010", 1},  {3, 2, true, "001", 2},  {3, -1, true, "000", -1},
        {3, 3, false, "010", 1}, {3, 7, false, "010", 1}, {2, 2, false, "010", 1}, {2, -1, true, "000", -1},
    };
    for (const Case& c : cases) {
        Panel panel;
        ksGroupBox* group = new ksGroupBox(panel.win, 500, c.count);
        // Checked by message, not through setSel(), so after a refused call getSel() can answer 1
        // only from the state of the buttons.
        SendMessageA(panel.item(502), BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_EQ(group->setSel(c.index), c.accepted) << "setSel(" << c.index << ") on " << c.count;
        EXPECT_EQ(checks(panel, 501), c.marksAfter) << "setSel(" << c.index << ") on " << c.count;
        EXPECT_EQ(group->getSel(), c.selAfter) << "setSel(" << c.index << ") on " << c.count;
    }
}

TEST(RadioGroup, GroupWithoutButtonsNeverSelects) {
    Panel panel;
    // With a count of 0 even -1 is refused, although a group with buttons accepts it as "none".
    ksGroupBox* group = new ksGroupBox(panel.win, 520, 0);
    for (int index : {-1, 0, 1}) EXPECT_FALSE(group->setSel(index)) << "setSel(" << index << ")";
    EXPECT_EQ(group->getSel(), -1);
}

TEST(RadioGroup, MissingButtonIsReportedAndSkipped) {
    Panel panel;
    ksGroupBox* group = new ksGroupBox(panel.win, 510, 3);
    // The captured lines are shared between tests; clearing them ensures the line found below
    // comes from this join.
    dboutLines.clear();
    // Looks for the three ids after the group, 511 to 513. Item 512 does not exist; the 1 in the
    // message is its index counted from 0. The join still goes on to 513.
    group->joinPartner();
    EXPECT_TRUE(dboutContains("not found Radio Button 1 512"))
        << "got " << (dboutLines.empty() ? std::string("nothing") : dboutLines.back());
    EXPECT_NE(ksWin::GetWin(panel.item(511)), nullptr);
    EXPECT_NE(ksWin::GetWin(panel.item(513)), nullptr);

    EXPECT_FALSE(group->setSel(1)) << "the missing button cannot be selected";
    // An index stands for an id, not for the nth button found: 2 still means 513 although 512 is
    // missing.
    EXPECT_TRUE(group->setSel(2));
    EXPECT_EQ(SendMessageA(panel.item(513), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(group->getSel(), 2);
}

TEST(RadioGroup, BindingSelectsAndAClickIsAChange) {
    Panel panel;
    // The group is built with a count of 0; the 3 passed to linkObject() is what makes index 2
    // valid.
    ksGroupBox* group = new ksGroupBox(panel.win, 500, 0);
    int choice = 2;
    EXPECT_TRUE(group->linkObject(&choice, 3));
    EXPECT_EQ(checks(panel, 501), "001");
    EXPECT_FALSE(group->isModified());
    // From here the buttons say 0 and the variable still says 2, until updateObject() copies the
    // selection back.
    click(panel.item(501));
    EXPECT_EQ(checks(panel, 501), "100") << "the click checks the first and clears the third";
    EXPECT_TRUE(group->isModified());
    group->updateObject();
    EXPECT_EQ(choice, 0);
    EXPECT_FALSE(group->isModified());

    // Valid values are 0 to 2. updateScreen() cannot show 5, so the first button keeps its check
    // from the click.
    choice = 5;
    EXPECT_TRUE(group->isModified()) << "a value outside the group differs from every state";
    group->updateScreen();
    EXPECT_EQ(checks(panel, 501), "100") << "a refused value changes nothing";
}

TEST(RadioGroup, JoinGivesEachButtonOneObject) {
    Panel panel;
    ksGroupBox* group = new ksGroupBox(panel.win, 500, 3);
    EXPECT_EQ(ksWin::GetWin(panel.item(501)), nullptr) << "construction does not join";
    group->joinPartner();
    // Remembers the objects of the first join. The second join must find the same ones in place
    // instead of making new ones for the same windows.
    ksWin* first[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = ksWin::GetWin(panel.item(501 + i));
        EXPECT_NE(dynamic_cast<ksRadioBox*>(first[i]), nullptr) << "button " << 501 + i;
    }
    group->joinPartner();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ksWin::GetWin(panel.item(501 + i)), first[i]) << "button " << 501 + i;
}

TEST(RadioGroup, EnableReachesTheButtonsWithObjects) {
    Panel panel;
    ksGroupBox* group = new ksGroupBox(panel.win, 500, 3);
    // The result follows EnableWindow: it tells whether the window was disabled before. The group
    // was enabled, so the answer is false.
    EXPECT_FALSE(group->enable(false));
    EXPECT_FALSE(IsWindowEnabled(group->hwnd));
    EXPECT_TRUE(IsWindowEnabled(panel.item(501))) << "a button without an object is left alone";

    // Enabling reaches the buttons through their objects, so they follow only after the join.
    group->joinPartner();
    group->enable(false);
    for (int id : {501, 502, 503}) EXPECT_FALSE(IsWindowEnabled(panel.item(id))) << "button " << id;
    EXPECT_TRUE(group->enable(true)) << "the group box was disabled before";
    for (int id : {500, 501, 502, 503}) EXPECT_TRUE(IsWindowEnabled(panel.item(id))) << "item " << id;
}

TEST(RadioGroup, JoinWithoutParentWindowReportsAndDoesNothing) {
    // Without a parent there is no window to look for buttons in. The count of 3 does not help:
    // index 0 is refused and nothing counts as selected.
    ksGroupBox* group = new ksGroupBox(nullptr, 500, 3);
    dboutLines.clear();
    group->joinPartner();
    EXPECT_TRUE(dboutContains("assertion failed")) << "the broken rule was not reported";
    EXPECT_EQ(group->getSel(), -1);
    EXPECT_FALSE(group->setSel(0));
    delete group;
}

}  // namespace
