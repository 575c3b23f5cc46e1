// Window utilities: placing, focus moves, posting to the parent, the message
// box caption, text as string and number, font height, the handlers that
// pass owner-drawn and notification messages to the control's object, and
// the device-context wrappers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "ksGdi.h"
#include "ksModule.h"
#include "ksScrollBar.h"
#include "ksWin.h"
#include "window_fixture.h"

namespace {

// A linked, owning object over a fresh recording window.
ksWin* makeLinkedWin() { return new ksWin(makeRecordingWindow(), true); }

TEST(SetPos, BeforeCreationOnlyTheRectangleChanges) {
    struct Case {
        bool givePosition;
        bool giveSize;
        ksRect expected;
    };
    const int def = static_cast<int>(CW_USEDEFAULT);
    // Sizes are right minus left and bottom minus top, modulo 2^32. In the third row left becomes
    // 10 and the untouched width 0x80000000 is added to it, so right is 0x8000000A. In the fourth
    // row left stays 0x80000000 and right becomes 0x8000012C, 300 further on. The sums are
    // unsigned because signed overflow is undefined.
    const Case cases[] = {
        {false, false, {def, def, 0, 0}},
        {true, true, {10, 20, 310, 220}},
        // One part alone keeps the other: an untouched size stays the default.
        {true, false, {10, 20, static_cast<int>(10u + 0x80000000u), static_cast<int>(20u + 0x80000000u)}},
        {false, true, {def, def, static_cast<int>(0x80000000u + 300u), static_cast<int>(0x80000000u + 200u)}},
    };
    for (const Case& row : cases) {
        ksWin object(nullptr, "ksTestPlace", 1);
        ksPoint position(10, 20);
        ksPoint size(300, 200);
        // A null pointer means that this part is not given and keeps its present value.
        EXPECT_TRUE(object.setPos(row.givePosition ? &position : nullptr, row.giveSize ? &size : nullptr));
        std::string got =
            format("(%d,%d,%d,%d)", object.rect.left, object.rect.top, object.rect.right, object.rect.bottom);
        std::string expected = format("(%d,%d,%d,%d)", row.expected.left, row.expected.top,
                                      row.expected.right, row.expected.bottom);
        EXPECT_EQ(got, expected) << "position given " << row.givePosition << ", size given " << row.giveSize;
    }
}

TEST(SetPos, OnAWindowCoordinatesKeepTheirLow16Bits) {
    struct Case {
        int x, y, width, height;
        bool givePosition, giveSize;
        RECT expected;  // in the parent's client coordinates
    };
    // 70000 - 65536 = 4464, and 65536 + 40 leaves 40. The low half of -3 is 0xFFFD, which read as
    // a signed 16-bit number is -3 again, so negative places survive. The part that is not given
    // keeps what the child was made with: place 0,0 and size 50 by 20.
    const Case cases[] = {
        {70000, 5, 0, 0, true, false, {4464, 5, 4464 + 50, 25}},
        {-3, 7, 0, 0, true, false, {-3, 7, 47, 27}},
        {0, 0, 65536 + 40, 30, false, true, {0, 0, 40, 30}},
        {12, 13, 60, 70, true, true, {12, 13, 72, 83}},
    };
    HWND parentWindow = makeRecordingWindow();
    for (const Case& row : cases) {
        // A new child for each row, so that the part a row leaves out still has its initial value.
        HWND child = makeRecordingChild(parentWindow, 5);
        ksWin object(child, false);
        ksPoint position(row.x, row.y);
        ksPoint size(row.width, row.height);
        EXPECT_TRUE(object.setPos(row.givePosition ? &position : nullptr, row.giveSize ? &size : nullptr));
        RECT got;
        GetWindowRect(child, &got);
        // Turns the screen coordinates into the parent's client coordinates; the RECT is passed as
        // its two corner points.
        MapWindowPoints(nullptr, parentWindow, reinterpret_cast<POINT*>(&got), 2);
        EXPECT_EQ(format("(%ld,%ld,%ld,%ld)", got.left, got.top, got.right, got.bottom),
                  format("(%ld,%ld,%ld,%ld)", row.expected.left, row.expected.top, row.expected.right,
                         row.expected.bottom))
            << "setPos x " << row.x << " y " << row.y << " width " << row.width << " height " << row.height;
        DestroyWindow(child);
    }
    DestroyWindow(parentWindow);
}

TEST(MoveCenter, CentresOnTheFullScreenClientAreaRoundingTowardZero) {
    const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    struct Case {
        int width, height;
    };
    // Even and odd differences, and a window wider and taller than the
    // screen (negative odd difference).
    const Case cases[] = {{200, 100}, {201, 101}, {screenWidth + 3, screenHeight + 5}};
    for (const Case& row : cases) {
        HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, row.width, row.height, nullptr,
                                      nullptr, nullptr, nullptr);
        ksWin object(window, false);
        EXPECT_TRUE(object.moveCenter());
        RECT got;
        GetWindowRect(window, &got);
        // Integer division drops the fraction toward zero: with a window 3 wider than the screen,
        // -3 / 2 is -1, where a right shift would give -2.
        EXPECT_EQ(got.left, (screenWidth - row.width) / 2) << "width " << row.width << " on " << screenWidth;
        EXPECT_EQ(got.top, (screenHeight - row.height) / 2)
            << "height " << row.height << " on " << screenHeight;
        EXPECT_EQ(got.right - got.left, row.width) << "moveCenter changed the size";
        DestroyWindow(window);
    }
}

TEST(FocusMoves, SendOrPostNextDialogControlWithTheirParameters) {
    HWND window = makeRecordingWindow();
    HWND control = makeRecordingChild(window, 9);
    // Not linked, so the window keeps the recording procedure, which sees the messages directly.
    ksWin object(window, false);
    struct Case {
        const char* what;
        bool send;
        WPARAM wParam;
        LPARAM lParam;
    };
    // In WM_NEXTDLGCTL a nonzero lParam says that wParam is the handle of the control to focus.
    // With lParam 0, wParam gives the direction: 0 for the next control, nonzero for the previous
    // one.
    const Case cases[] = {
        {"SetControl", true, reinterpret_cast<WPARAM>(control), 1},
        {"SetControl", false, reinterpret_cast<WPARAM>(control), 1},
        {"NextControl", true, 0, 0},
        {"NextControl", false, 0, 0},
        {"PrevControl", true, 1, 0},
        {"PrevControl", false, 1, 0},
    };
    for (const Case& row : cases) {
        previousSaw.clear();
        std::string what = row.what;
        if (what == "SetControl") object.SetControl(control, row.send);
        if (what == "NextControl") object.NextControl(row.send);
        if (what == "PrevControl") object.PrevControl(row.send);
        // A sent message has been handled by now, while a posted one still waits in the queue.
        EXPECT_EQ(previousSawCount(window, WM_NEXTDLGCTL), row.send ? 1 : 0)
            << row.what << " with send " << row.send << " before the queue ran";
        pumpMessages();
        // Still exactly one after the pump: the posted message has arrived, and a sent one was not
        // posted as well.
        ASSERT_EQ(previousSawCount(window, WM_NEXTDLGCTL), 1) << row.what << " with send " << row.send;
        for (const SeenMessage& seen : previousSaw) {
            if (seen.message != WM_NEXTDLGCTL) continue;
            EXPECT_EQ(seen.wParam, row.wParam) << row.what;
            EXPECT_EQ(seen.lParam, row.lParam) << row.what;
        }
    }
    DestroyWindow(window);
}

TEST(PostParent, PostsToTheParentObjectOrTheParentWindowOrFails) {
    HWND parentWindow = makeRecordingWindow();
    HWND otherWindow = makeRecordingWindow();
    HWND child = makeRecordingChild(parentWindow, 3);
    // Stands over a window that is not the child's real parent, so the receiver tells whether the
    // parent object or the parent window was used.
    ksWin parentObject(otherWindow, false);

    ksWin withParentObject(child, false);
    // Set by hand, as the constructor over an existing window takes no parent. The object must win
    // over the parent window the child also has.
    withParentObject.parent = &parentObject;
    ksWin withParentWindow(child, false);
    ksWin topLevel(otherWindow, false);
    ksWin noWindow(nullptr, false);

    struct Case {
        const char* what;
        ksWin* object;
        bool expectedResult;
        // Null when nothing may arrive; then both windows are expected to have seen no message.
        HWND expectedTarget;
    };
    const Case cases[] = {
        {"parent object", &withParentObject, true, otherWindow},
        {"parent window", &withParentWindow, true, parentWindow},
        {"top-level window", &topLevel, false, nullptr},
        {"no window", &noWindow, false, nullptr},
    };
    for (const Case& row : cases) {
        previousSaw.clear();
        EXPECT_EQ(row.object->postParent(WM_USER + 7, 11, 12), row.expectedResult) << row.what;
        pumpMessages();
        int seenByParent = previousSawCount(parentWindow, WM_USER + 7);
        int seenByOther = previousSawCount(otherWindow, WM_USER + 7);
        EXPECT_EQ(seenByParent, row.expectedTarget == parentWindow ? 1 : 0) << row.what;
        EXPECT_EQ(seenByOther, row.expectedTarget == otherWindow ? 1 : 0) << row.what;
    }
    DestroyWindow(parentWindow);
    DestroyWindow(otherWindow);
}

// Module for one scope, given back afterwards.
struct ModuleScope {
    // The initializer saves the old pointer before the body replaces it. Scopes must end in
    // reverse order, as each puts back what it found.
    explicit ModuleScope(ksModule* replacement) : saved(Module) { Module = replacement; }
    ~ModuleScope() { Module = saved; }
    ksModule* saved;
};

// Travels through EnumWindows as its one LPARAM: owner goes in, and box comes back, still null if
// no window matched.
struct BoxFound {
    HWND owner;
    HWND box = nullptr;
};

// Accepts a visible window of the system's dialog class #32770 with the wanted owner, so other
// dialogs on the desktop are passed over. Returning FALSE ends the enumeration at the first match.
// A longer class name is cut to 15 characters and still cannot equal the 6 compared here.
BOOL CALLBACK findBoxOf(HWND window, LPARAM found) {
    BoxFound* search = reinterpret_cast<BoxFound*>(found);
    char windowClass[16] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (std::strcmp(windowClass, "#32770") == 0 && GetWindow(window, GW_OWNER) == search->owner &&
        IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

// Waits for the message box owned by owner, reads its caption and text,
// and closes it; gives up after ten seconds.
void readAndCloseBox(HWND owner, std::string* caption, std::string* text) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        BoxFound search{owner};
        EnumWindows(findBoxOf, reinterpret_cast<LPARAM>(&search));
        if (search.box) {
            char buffer[256] = {};
            GetWindowTextA(search.box, buffer, sizeof buffer);
            *caption = buffer;
            // 0xFFFF is the id of the control in which a message box shows its text.
            GetDlgItemTextA(search.box, 0xFFFF, buffer, sizeof buffer);
            *text = buffer;
            // Has the effect of pressing OK, so msgBox returns IDOK. It comes after both strings
            // are filled, because the box and its controls are gone once it is handled.
            PostMessageA(search.box, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(10);
    }
    *caption = "(no message box appeared)";
}

TEST(MsgBox, CaptionComesFromArgumentModuleOrLibraryName) {
    ksModule module;
    module.displayName = "Morvane";
    ksModule unnamed;
    unnamed.displayName = "";
    struct Case {
        const char* what;
        ksModule* module;
        const char* caption;
        const char* expectedCaption;
    };
    // The library's name stands in only when there is no module at all. An empty display name is
    // used as it is, and a given caption comes before both.
    const Case cases[] = {
        {"no module", nullptr, nullptr, "Kestro4"},
        {"module with a display name", &module, nullptr, "Morvane"},
        {"module with an empty display name", &unnamed, nullptr, ""},
        {"caption given", &module, "見出し", "見出し"},
        {"caption given, no module", nullptr, "見出し", "見出し"},
    };
    for (const Case& row : cases) {
        ModuleScope scope(row.module);
        HWND owner = makeRecordingWindow();
        ksWin object(owner, false);
        std::string caption, text;
        // Has to run on a second thread, started first, because msgBox does not return until the
        // box is closed.
        std::thread reader(readAndCloseBox, owner, &caption, &text);
        int button = object.msgBox("本文", MB_OK, row.caption);
        // The strings may be read only after the join; until then the reader may still be writing
        // them.
        reader.join();
        EXPECT_EQ(caption, row.expectedCaption) << row.what;
        EXPECT_EQ(text, "本文") << row.what;
        EXPECT_EQ(button, IDOK) << row.what;
        DestroyWindow(owner);
    }
}

TEST(Text, StringReadsTextsOfEveryLengthWhole) {
    for (int length : {0, 1, 900, 901, 5000}) {
        ksWin* object = makeLinkedWin();
        std::string written(length, 'x');
        // A last character that differs from the rest shows whether the end of the text really
        // arrived.
        if (length > 0) written[length - 1] = 'E';
        object->setText(written);
        // Old contents that must vanish, also at length 0, where an early return could leave them
        // standing.
        std::string read = "stale";
        int count = object->getText(read);
        EXPECT_EQ(count, length) << "characters reported for a text of " << length;
        EXPECT_EQ(read.size(), static_cast<size_t>(length)) << "text of " << length;
        EXPECT_EQ(read, written) << "text of " << length;
        DestroyWindow(object->hwnd);
    }
}

TEST(Text, TextLongerThanItsReportedLengthIsCutNotOverrun) {
    // An override that reports too short a length must not let the read run
    // past the buffer it sized.
    class ShortLength : public ksWin {
    public:
        explicit ShortLength(HWND window) : ksWin(window, false) {}
        int getTextLen() override { return 3; }
    };
    HWND window = makeRecordingWindow();
    SetWindowTextA(window, "abcdefghij");
    ShortLength object(window);
    std::string read;
    // The buffer is sized from getTextLen with some room to spare: a report of 3 lets 6 of the 10
    // characters through. The count returned is that of the characters read, not the length
    // reported.
    EXPECT_EQ(object.getText(read), 6);
    EXPECT_EQ(read, "abcdef");
    DestroyWindow(window);
}

// Sets a comma locale in the C runtime for one scope.
struct CommaLocale {
    // The old locale's name is copied into a string, because the buffer setlocale returns may be
    // overwritten by its next call. If the French locale is not installed, active is false and the
    // locale stays as it was.
    CommaLocale() {
        const char* current = setlocale(LC_ALL, nullptr);
        saved = current ? current : "C";
        active = setlocale(LC_ALL, "French_France.1252") != nullptr;
    }
    ~CommaLocale() { setlocale(LC_ALL, saved.c_str()); }
    std::string saved;
    bool active;
};

TEST(Text, NumbersAreReadFromTheStartOfTheText) {
    struct Case {
        const char* text;
        int expectedInt;
        float expectedFloat;
    };
    // Leading blanks are skipped and reading stops at the first character that does not fit. In
    // the sixth row getInt stops at the full stop with 7, while getFloat takes the exponent along:
    // 7.25 * 10 = 72.5. Integers out of range end at INT_MAX or INT_MIN, and a float that is too
    // large becomes HUGE_VALF.
    const Case cases[] = {
        {" 42abc", 42, 42.0f},
        {"abc", 0, 0.0f},
        {"", 0, 0.0f},
        {"-12", -12, -12.0f},
        {"1.5", 1, 1.5f},
        {"  +7.25e1x", 7, 72.5f},
        {"99999999999", INT_MAX, 99999999999.0f},
        {"-99999999999", INT_MIN, -99999999999.0f},
        {"1e400", 1, HUGE_VALF},
    };
    ksWin* object = makeLinkedWin();
    for (bool comma : {false, true}) {
        CommaLocale locale;
        // Replaces the comma locale just set. The destructor of locale still brings back the one
        // from before, so both rounds leave the runtime as they found it.
        if (!comma) setlocale(LC_ALL, "C");
        if (comma) {
            ASSERT_TRUE(locale.active) << "the comma locale is not available";
        }
        for (const Case& row : cases) {
            object->setText(row.text);
            EXPECT_EQ(object->getInt(), row.expectedInt) << "getInt of \"" << row.text << "\"";
            // The same values are expected in both locales: a conversion that followed the comma
            // locale would stop at the full stop and read "1.5" as 1.
            EXPECT_EQ(object->getFloat(), row.expectedFloat)
                << "getFloat of \"" << row.text << "\" in the " << (comma ? "comma" : "C") << " locale";
        }
    }
    DestroyWindow(object->hwnd);
}

TEST(Text, NumbersAreWrittenWithAFullStop) {
    struct Case {
        bool isFloat;
        double value;
        const char* format;
        const char* expected;
    };
    // The fractions are exact in binary, so the cast to float changes nothing. The width 5 in the
    // last format counts the minus sign, hence -0007 with four digits.
    const Case cases[] = {
        {true, 1.0, "%f", "1.000000"},
        {true, 0.25, "%.2f", "0.25"},
        {true, -2.5, "range %g!", "range -2.5!"},
        {false, 42, "%d", "42"},
        {false, -7, "[%05d]", "[-0007]"},
    };
    ksWin* object = makeLinkedWin();
    CommaLocale locale;
    // Without the comma locale these checks would prove little, since a conversion that follows
    // the locale would write a full stop as well.
    ASSERT_TRUE(locale.active) << "the comma locale is not available";
    for (const Case& row : cases) {
        if (row.isFloat) {
            object->setFloat(static_cast<float>(row.value), row.format);
        } else {
            object->setInt(static_cast<int>(row.value), row.format);
        }
        std::string text;
        object->getText(text);
        EXPECT_EQ(text, row.expected) << "format \"" << row.format << "\"";
    }
    // The formatted text is cut at 111 characters, never overrun.
    object->setInt(5, "%0200d");
    std::string text;
    object->getText(text);
    EXPECT_EQ(text.size(), 111u);
    DestroyWindow(object->hwnd);
}

TEST(Text, HeightIsThatOfTheWindowsFont) {
    HWND window = makeRecordingWindow();
    ksWin object(window, false);
    // A fresh device context has the system's default font selected, the one to measure with when
    // the window has no font of its own.
    HDC screen = GetWindowDC(window);
    SIZE expected = {};
    GetTextExtentPoint32A(screen, "abcdefgh", 8, &expected);
    ReleaseDC(window, screen);
    EXPECT_EQ(object.textHeight(), expected.cy) << "a window without a font of its own";
    EXPECT_GT(object.textHeight(), 0);

    HWND edit = CreateWindowExA(0, "Edit", "", WS_POPUP, 0, 0, 100, 30, nullptr, nullptr, nullptr, nullptr);
    // A negative height asks for characters of 40 pixels without the internal leading. The line
    // height can be larger, so the expected value is measured and not written as 40.
    HFONT big = CreateFontA(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    ksWin withFont(edit, false);
    HDC context = GetWindowDC(edit);
    HGDIOBJ before = SelectObject(context, big);
    GetTextExtentPoint32A(context, "abcdefgh", 8, &expected);
    // The font must leave the context before it is deleted, as GDI does not delete an object that
    // is still selected.
    SelectObject(context, before);
    ReleaseDC(edit, context);
    EXPECT_EQ(withFont.textHeight(), expected.cy) << "a window with a 40-pixel font";
    DestroyWindow(edit);
    // WM_SETFONT does not hand the font over to the control, so it is deleted here, after the
    // window that used it.
    DeleteObject(big);
    DestroyWindow(window);
}

// A control object that answers the forwarded owner-draw and notification
// calls and notes what it got.
class ItemWin : public ksWin {
public:
    // Linked and owning, so each object is deleted along with its control's window.
    ItemWin(HWND window, bool overrideMeasure) : ksWin(window, true), overrideMeasure(overrideMeasure) {}
    ksPoint measureItem(MEASUREITEMSTRUCT* item) override {
        if (!overrideMeasure) return ksWin::measureItem(item);
        return ksPoint(33, 44);
    }
    // Never answers 0, so an answer of 0 in the comparison checks can only come from an item
    // without an object.
    int compareItem(void* data1, void* data2, COMPAREITEMSTRUCT*) override {
        return reinterpret_cast<INT_PTR>(data1) < reinterpret_cast<INT_PTR>(data2) ? -1 : 1;
    }
    // Answers false, yet the parent's previous procedure is not expected to get the message: it is
    // enough that the item has an object.
    bool paint(ksDevContext& context, ksRect& area, DRAWITEMSTRUCT&) override {
        painted = format("paint(%d,%d,%d,%d,%s)", area.left, area.top, area.right, area.bottom,
                         context.hdc == expectedContext ? "dc" : "wrong dc");
        return false;
    }
    bool notified(NMHDR* header, LRESULT& result) override {
        notifiedCode = header->code;
        result = 66;
        // True marks the notification as handled, and the 66 left in result becomes the answer to
        // WM_NOTIFY.
        return true;
    }
    bool overrideMeasure;
    std::string painted;
    HDC expectedContext = nullptr;
    UINT notifiedCode = 0;
};

// A dialog-like parent with three items: 10 with an object keeping the
// default measureItem, 11 with an object of its own sizes, 12 with none.
struct ItemBench {
    // Must stay the first member: the initializers below make their objects and controls on this
    // window, in the order of declaration.
    HWND window = makeRecordingWindow();
    ksWin* parentObject = new ksWin(window, true);
    ItemWin* defaultItem = new ItemWin(makeRecordingChild(window, 10), false);
    ItemWin* sizedItem = new ItemWin(makeRecordingChild(window, 11), true);
    HWND bareItem = makeRecordingChild(window, 12);
    // Takes the child windows along, and with the windows the three objects.
    ~ItemBench() { DestroyWindow(window); }
};

TEST(Forwarding, MeasureItemAsksTheItemsObjectOrAnswersFixedSizes) {
    struct Case {
        int id;
        UINT expectedWidth, expectedHeight;
    };
    // Item 10 gets the 20 high default of measureItem. Item 12 has no object and 999 does not even
    // exist; both get the fixed 200 by 10.
    const Case cases[] = {{10, 200, 20}, {11, 33, 44}, {12, 200, 10}, {999, 200, 10}};
    ItemBench bench;
    for (const Case& row : cases) {
        MEASUREITEMSTRUCT item = {};
        item.CtlID = row.id;
        previousSaw.clear();
        SendMessageA(bench.window, WM_MEASUREITEM, row.id, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(format("%ux%u", item.itemWidth, item.itemHeight),
                  format("%ux%u", row.expectedWidth, row.expectedHeight))
            << "item " << row.id;
        // The message counts as answered even when no object was found, unlike WM_DRAWITEM, which
        // then goes on to the previous procedure.
        EXPECT_EQ(previousSawCount(bench.window, WM_MEASUREITEM), 0) << "item " << row.id;
    }
}

TEST(Forwarding, CompareItemAnswersTheObjectsOrderOrEqual) {
    struct Case {
        int id;
        ULONG_PTR data1, data2;
        LRESULT expected;
    };
    // The object's answer travels back as the result of the message: 1 before 2 gives -1, 5 after
    // 2 gives 1. Item 12 has nobody to ask, so its data count as equal although they differ.
    const Case cases[] = {{10, 1, 2, -1}, {10, 5, 2, 1}, {12, 1, 2, 0}};
    ItemBench bench;
    for (const Case& row : cases) {
        COMPAREITEMSTRUCT item = {};
        item.CtlID = row.id;
        item.itemData1 = row.data1;
        item.itemData2 = row.data2;
        previousSaw.clear();
        LRESULT result = SendMessageA(bench.window, WM_COMPAREITEM, row.id, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(result, row.expected) << "item " << row.id << " data " << row.data1 << ", " << row.data2;
        EXPECT_EQ(previousSawCount(bench.window, WM_COMPAREITEM), 0) << "item " << row.id;
    }
}

TEST(Forwarding, DrawItemHandsTheRectangleAndContextToTheItemsObject) {
    ItemBench bench;
    HDC context = CreateCompatibleDC(nullptr);
    for (int id : {10, 12}) {
        DRAWITEMSTRUCT item = {};
        item.CtlID = id;
        item.hDC = context;
        item.rcItem = RECT{1, 2, 30, 40};
        bench.defaultItem->expectedContext = context;
        previousSaw.clear();
        SendMessageA(bench.window, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&item));
        bool hasObject = id == 10;
        EXPECT_EQ(previousSawCount(bench.window, WM_DRAWITEM), hasObject ? 0 : 1) << "item " << id;
    }
    // Still the text from item 10, as the round for item 12 reached no object.
    EXPECT_EQ(bench.defaultItem->painted, "paint(1,2,30,40,dc)");
    // GetObjectType answers 0 for a handle that is no longer valid, so this shows that the wrapper
    // passed to paint left the caller's context alone.
    EXPECT_NE(GetObjectType(context), 0u) << "the borrowed device context was deleted";
    DeleteDC(context);
}

TEST(Forwarding, NotifyFindsTheControlByItsSendingWindow) {
    ItemBench bench;
    struct Case {
        const char* what;
        HWND sender;
        int idInMessage;
        bool expectHandled;
    };
    // The id in the message contradicts the sender on purpose. A search by id would miss the
    // object in the first row and wrongly reach sizedItem in the second.
    const Case cases[] = {
        {"sender with an object, id of another control", bench.sizedItem->hwnd, 12, true},
        {"sender without an object, id of a control with one", bench.bareItem, 11, false},
    };
    for (const Case& row : cases) {
        // Cleared for each row, so that a code left by the row before cannot pass for a new call.
        bench.sizedItem->notifiedCode = 0;
        NMHDR header = {row.sender, static_cast<UINT_PTR>(row.idInMessage), 123};
        previousSaw.clear();
        LRESULT result =
            SendMessageA(bench.window, WM_NOTIFY, row.idInMessage, reinterpret_cast<LPARAM>(&header));
        EXPECT_EQ(bench.sizedItem->notifiedCode, row.expectHandled ? 123u : 0u) << row.what;
        EXPECT_EQ(previousSawCount(bench.window, WM_NOTIFY), row.expectHandled ? 0 : 1) << row.what;
        if (row.expectHandled) {
            EXPECT_EQ(result, 66) << row.what;
        }
    }
}

TEST(Forwarding, ScrollOfAControlThatIsNoScrollBarIsNotHandled) {
    ItemBench bench;
    for (int id : {10, 12, 0}) {
        previousSaw.clear();
        // A null control is what the system sends for a window's own scroll bar. Item 10 has an
        // object, but not one of a scroll bar, so it must not take the message either.
        HWND control = id ? GetDlgItem(bench.window, id) : nullptr;
        SendMessageA(bench.window, WM_HSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(control));
        EXPECT_EQ(previousSawCount(bench.window, WM_HSCROLL), 1) << "item " << id;
    }
}

TEST(Forwarding, ScrollOfAScrollBarReachesItsObject) {
    struct Case {
        UINT message;
        int code, thumb;
        int expectedPosition;
    };
    // The bar starts at 50 in 0..100.
    const Case cases[] = {
        {WM_HSCROLL, SB_LINEDOWN, 0, 51},
        {WM_VSCROLL, SB_THUMBTRACK, 70, 70},
        {WM_HSCROLL, SB_PAGEUP, 0, 60},
    };
    HWND window = makeRecordingWindow();
    // Linked, because its procedure passes the scroll message on to the bar; it ends with the
    // window.
    ksWin* parentObject = new ksWin(window, true);
    ksScrollBar* bar = new ksScrollBar(parentObject, 300, SBS_HORZ);
    ASSERT_TRUE(bar->create());
    for (const Case& row : cases) {
        previousSaw.clear();
        SendMessageA(window, row.message, MAKEWPARAM(row.code, row.thumb),
                     reinterpret_cast<LPARAM>(bar->hwnd));
        EXPECT_EQ(bar->position, row.expectedPosition) << "scroll code " << row.code;
        EXPECT_EQ(previousSawCount(window, row.message), 0) << "scroll code " << row.code;
    }
    DestroyWindow(window);
}

// A drawing object that notes its deletion.
class CountedDrawObj : public ksDrawObj {
public:
    CountedDrawObj(HGDIOBJ handle, int* deletions) : ksDrawObj(handle), deletions(deletions) {}
    // Counts through a pointer, because the object itself is gone when the count is checked; the
    // counter must outlive it.
    ~CountedDrawObj() override { ++*deletions; }
    int* deletions;
};

TEST(DevContext, FreshContextRestoresNothing) {
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ penBefore = GetCurrentObject(context, OBJ_PEN);
    {
        ksDevContext wrapper(context);
        EXPECT_STREQ(wrapper.name(), "ksDevInfo");
        EXPECT_FALSE(wrapper.ownsHandle);
        // Nothing has been selected yet, so neither call has an original to put back, and the
        // context must keep its pen.
        wrapper.restoreSelection(-1);
        wrapper.restoreSelection(ksObjPen);
    }
    EXPECT_EQ(GetCurrentObject(context, OBJ_PEN), penBefore);
    EXPECT_NE(GetObjectType(context), 0u) << "a borrowed context was deleted";
    DeleteDC(context);
}

TEST(DevContext, OwnedSelectionsAreDeletedAfterTheOriginalIsBack) {
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ penBefore = GetCurrentObject(context, OBJ_PEN);
    HGDIOBJ brushBefore = GetCurrentObject(context, OBJ_BRUSH);
    HPEN first = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HPEN second = CreatePen(PS_SOLID, 2, RGB(4, 5, 6));
    HBRUSH brush = CreateSolidBrush(RGB(7, 8, 9));
    int deletions = 0;
    {
        ksDevContext wrapper(context);
        EXPECT_EQ(wrapper.select(ksObjPen, first, true), penBefore);
        // The replaced pen is returned although it is owned and deleted in the same call, so the
        // handle serves for comparison only. The wrapper keeps remembering the pen from before the
        // first selection, not this one.
        EXPECT_EQ(wrapper.select(ksObjPen, second, true), first);
        EXPECT_EQ(GetObjectType(first), 0u) << "a replaced owned pen was kept";
        EXPECT_EQ(wrapper.select(ksObjBrush, new CountedDrawObj(brush, &deletions), true), brushBefore);
        EXPECT_EQ(GetCurrentObject(context, OBJ_BRUSH), brush);
    }
    // The originals have to be back before the owned objects are deleted, since a pen still
    // selected in a context cannot be deleted.
    EXPECT_EQ(GetCurrentObject(context, OBJ_PEN), penBefore) << "the original pen is not back";
    EXPECT_EQ(GetCurrentObject(context, OBJ_BRUSH), brushBefore) << "the original brush is not back";
    EXPECT_EQ(GetObjectType(second), 0u) << "the owned pen outlived the context";
    EXPECT_EQ(deletions, 1) << "the owned drawing object was not deleted once";
    DeleteObject(brush);
    DeleteDC(context);
}

TEST(DevContext, BorrowedSelectionsStayAlive) {
    HDC context = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    int deletions = 0;
    // A stock brush belongs to the system and needs no deletion, so only the wrapping object has
    // to be freed at the end.
    CountedDrawObj* brush = new CountedDrawObj(GetStockObject(GRAY_BRUSH), &deletions);
    {
        ksDevContext wrapper(context);
        wrapper.select(ksObjPen, pen, false);
        wrapper.select(ksObjBrush, brush, false);
    }
    EXPECT_NE(GetObjectType(pen), 0u);
    EXPECT_EQ(deletions, 0);
    delete brush;
    // Possible only because the wrapper is gone and has taken the pen out of the context.
    DeleteObject(pen);
    DeleteDC(context);
}

TEST(DevContext, SlotOutsideTheTableIsRefused) {
    HDC context = CreateCompatibleDC(nullptr);
    ksDevContext wrapper(context);
    // The slot is checked before anything is stored or selected; the null answer tells the refusal
    // from a selection, which returns the previous object.
    EXPECT_EQ(wrapper.select(static_cast<WHICHOBJ>(6), GetStockObject(BLACK_PEN), true), nullptr);
    wrapper.restoreSelection(6);
    wrapper.restoreSelection(-2);
    // An index outside the table must not spill into a neighbouring slot, so every slot has to be
    // empty still.
    for (int slot = 0; slot < ksDevContext::slotCount; ++slot) EXPECT_EQ(wrapper.selected[slot], nullptr);
    DeleteDC(context);
}

TEST(DevContext, OwningDevInfoDeletesItsContext) {
    HDC context = CreateCompatibleDC(nullptr);
    // The second argument hands the context over, so the destructor deletes it and the test must
    // not.
    delete new ksDevInfo(context, true);
    EXPECT_EQ(GetObjectType(context), 0u);
}

TEST(Menu, WrapperDestroysTheMenuOnlyWhenOwned) {
    HMENU kept = CreatePopupMenu();
    HMENU taken = CreatePopupMenu();
    { ksMenu wrapper(kept); }
    {
        ksMenu wrapper(taken);
        // Off unless set, as the first wrapper shows by leaving its menu alone.
        wrapper.owned = true;
    }
    EXPECT_TRUE(IsMenu(kept));
    EXPECT_FALSE(IsMenu(taken));
    DestroyMenu(kept);
}

TEST(Placement, PlacementAndPeekWorkOnTheObjectsWindow) {
    HWND window = makeRecordingWindow();
    ksWin object(window, false);
    WINDOWPLACEMENT placement;
    // Spoiled on purpose: GetWindowPlacement needs the structure's size here, so getPlacement has
    // to fill it in itself. The size is 44 bytes: 12 for three integers, 16 for two points and 16
    // for the rectangle.
    placement.length = 0;
    EXPECT_TRUE(object.getPlacement(placement));
    EXPECT_EQ(placement.length, 44u);

    EXPECT_FALSE(object.peekMsg(WM_USER, WM_USER, PM_REMOVE, nullptr));
    PostMessageA(window, WM_USER, 1, 2);
    MSG message;
    // PM_NOREMOVE leaves the message in the queue, so the next call finds it again and takes it
    // out, and the last finds none. The null pointers show that the message need not be copied
    // out.
    EXPECT_TRUE(object.peekMsg(WM_USER, WM_USER, PM_NOREMOVE, &message));
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_TRUE(object.peekMsg(WM_USER, WM_USER, PM_REMOVE, nullptr));
    EXPECT_FALSE(object.peekMsg(WM_USER, WM_USER, PM_REMOVE, nullptr));
    DestroyWindow(window);
}

}  // namespace

namespace {

TEST(Placement, ShowAndEnableTellThePreviousState) {
    HWND window = makeRecordingWindow();
    ksWin object(window, false);
    struct Step {
        const char* what;
        bool (*act)(ksWin&);
        bool expected;
    };
    // The order matters, as each step starts from the state the one before left, beginning with a
    // hidden, enabled window. The two answers differ in sense: show tells whether the window was
    // visible, enable whether it was disabled.
    const Step steps[] = {
        {"show a hidden window", [](ksWin& w) { return w.show(SW_SHOW); }, false},
        {"hide a visible window", [](ksWin& w) { return w.show(SW_HIDE); }, true},
        {"disable an enabled window", [](ksWin& w) { return w.enable(false); }, false},
        {"enable a disabled window", [](ksWin& w) { return w.enable(true); }, true},
    };
    for (const Step& step : steps) EXPECT_EQ(step.act(object), step.expected) << step.what;
    DestroyWindow(window);
}

}  // namespace
