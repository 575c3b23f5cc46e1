// The message table: each message reaches one handler with unpacked
// arguments, and goes on to the previous window procedure unless the
// handler took it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <shlobj.h>

#include "ksWin.h"
#include "window_fixture.h"

namespace {

// Stand-ins in the table for handles only known once the windows exist.
const UINT_PTR kPeer = 0xFEED0001;    // another linked window
const UINT_PTR kSelf = 0xFEED0002;    // the window under test
const UINT_PTR kMenu = 0xFEED0003;    // a real menu
const UINT_PTR kBar = 0xFEED0004;     // a scroll-bar control with id 300
const UINT_PTR kRecord = 0xFEED0005;  // a zeroed record of the message's kind
const UINT_PTR kDrop = 0xFEED0006;    // a drop of two files at (5, 6)

// A window object that writes down every handler call and answers with
// answerHandled.
class RecordingWin : public ksWin {
public:
    // The true ties the object's life to the window: destroying the window deletes the object, so
    // a RecordingWin must be created with new.
    RecordingWin(HWND window, const char* tag) : ksWin(window, true), tag(tag) {}

    std::vector<std::string> calls;
    bool answerHandled = false;
    const char* tag;
    HWND peerWindow = nullptr;
    HMENU menuHandle = nullptr;
    // Compared only as an address, which shows that the pointer in the message reached the handler
    // unchanged.
    LPARAM recordAddress = 0;

    // The cast holds only while every ksWin passed to a handler is a RecordingWin. The bench
    // ensures this by attaching one to both the window and its peer.
    std::string nameOf(ksWin* object) { return object ? static_cast<RecordingWin*>(object)->tag : "null"; }
    std::string nameOf(HWND window) {
        if (!window) return "null";
        return window == peerWindow ? "peer" : "other";
    }
    // The wrapper must carry the right handle and must not own it, because the bench destroys the
    // menu itself. Either mismatch yields "wrong" and fails the text comparison.
    std::string nameOfMenu(ksMenu& menu) {
        return menu.hmenu == menuHandle && !menu.owned ? "menu" : "wrong";
    }
    std::string nameOfRecord(const void* record) {
        return reinterpret_cast<LPARAM>(record) == recordAddress ? "record" : "wrong";
    }
    bool answer(const std::string& call) {
        calls.push_back(call);
        return answerHandled;
    }
    // 55 differs from the 0 and 1 that other rows expect, so getting it back from SendMessage
    // proves that event.result became the window procedure's return value.
    bool answerEvent(const std::string& call, ksEvent& event) {
        event.result = 55;
        return answer(call);
    }

    bool queryEndSession() override { return answer("queryEndSession()"); }
    bool onClose() override { return answer("onClose()"); }
    // Handlers that return nothing drop the answer, so it cannot affect passing on. Their rows
    // therefore use Always or Never, not UnlessHandled.
    void onEndSession(bool ending, bool flagged) override {
        answer(format("onEndSession(%d,%d)", ending, flagged));
    }
    bool command(int id, int code, HWND control) override {
        return answer(format("command(%d,%d,%s)", id, code, nameOf(control).c_str()));
    }
    bool getMinMaxInfo(MINMAXINFO* info) override {
        return answer("getMinMaxInfo(" + nameOfRecord(info) + ")");
    }
    bool paint() override { return answer("paint()"); }
    // Also reached from WM_MDIACTIVATE, where lParam names the window being activated: the window
    // itself there gives activated(1,0), while the peer gives activated(0,0).
    bool activated(int state, bool minimized) override {
        return answer(format("activated(%d,%d)", state, minimized));
    }
    bool enabled(bool enabled) override { return answer(format("enabled(%d)", enabled)); }
    bool gotFocus(ksWin* previous) override { return answer("gotFocus(" + nameOf(previous) + ")"); }
    bool killedFocus(ksWin* next) override { return answer("killedFocus(" + nameOf(next) + ")"); }
    void onShow(int status) override { answer(format("onShow(%d)", status)); }
    void onHide(int status) override { answer(format("onHide(%d)", status)); }
    bool resized(int width, int height, int kind) override {
        return answer(format("resized(%d,%d,%d)", width, height, kind));
    }
    bool minimized(int width, int height) override {
        return answer(format("minimized(%d,%d)", width, height));
    }
    bool timer(int id) override { return answer(format("timer(%d)", id)); }
    bool drawItem(int id, DRAWITEMSTRUCT* item) override {
        return answer(format("drawItem(%d,", id) + nameOfRecord(item) + ")");
    }
    bool compareItem(ksEvent& event) override { return answerEvent("compareItem(event)", event); }
    bool measureItem(int id, MEASUREITEMSTRUCT* item) override {
        return answer(format("measureItem(%d,", id) + nameOfRecord(item) + ")");
    }
    bool deleteItem(int id, DELETEITEMSTRUCT* item) override {
        return answer(format("deleteItem(%d,", id) + nameOfRecord(item) + ")");
    }
    // A scroll bar control supplies its own id, 300 in the table. With no control, id is 0 for
    // horizontal and 1 for vertical. The position is the high word of wParam, so 0x1234 is
    // expected as 4660.
    bool scrolled(int id, int code, int position) override {
        return answer(format("scrolled(%d,%d,%d)", id, code, position));
    }
    void menuSelect(ksMenu& menu, unsigned item, unsigned flags) override {
        answer(format("menuSelect(%s,%u,%u)", nameOfMenu(menu).c_str(), item, flags));
    }
    void menuInit(ksMenu& menu) override { answer("menuInit(" + nameOfMenu(menu) + ")"); }
    void menuPopup(ksMenu& menu, int index) override {
        answer(format("menuPopup(%s,%d)", nameOfMenu(menu).c_str(), index));
    }
    void sysmenuPopup(ksMenu& menu) override { answer("sysmenuPopup(" + nameOfMenu(menu) + ")"); }
    bool layoutChild() override { return answer("layoutChild()"); }
    // The result reference is left untouched, so the table expects 0 here and not 55.
    bool notified(int id, NMHDR* header, LRESULT&) override {
        return answer(format("notified(%d,", id) + nameOfRecord(header) + ")");
    }
    bool other(ksEvent& event) override { return answerEvent(format("other(%u)", event.message), event); }
    void dropFiles(HDROP, int count, ksPoint* point, bool inClient) override {
        answer(format("dropFiles(%d,%d,%d,%d)", count, point->x, point->y, inClient));
    }
    // Coordinates are expected as unsigned words: a message sent with x = -1 is recorded as 65535,
    // and one with y = -2 as 65534.
    bool mouse(int message, ksPoint point, int keys) override {
        return answer(format("mouse(%d,%d,%d,%d)", message, point.x, point.y, keys));
    }
    bool kbd(ksEvent& event) override { return answerEvent(format("kbd(%u)", event.message), event); }
    bool user(ksEvent& event) override { return answerEvent(format("user(%u)", event.message), event); }
    bool dde(ksEvent& event) override { return answerEvent(format("dde(%u)", event.message), event); }
    bool getDialogCode(ksEvent& event) override { return answerEvent("getDialogCode(event)", event); }
    bool threadEnded(int code, ksThread* thread) override {
        return answer(format("threadEnded(%d,%s)", code, thread ? "thread" : "null"));
    }
    bool notifiedDDE(int code, ksDDE* conversation) override {
        return answer(format("notifiedDDE(%d,%s)", code, conversation ? "dde" : "null"));
    }
};

// Whether the previous procedure sees the message after the handler
// answered handled (true) or not handled (false).
enum PassOn { UnlessHandled, Never, Always };

// One message and what should come of it. Either parameter may be one of the placeholder
// constants, which DispatchBench::resolve swaps for a live handle or address before sending. The
// expected call must match the recorded text exactly, including spacing and commas.
struct DispatchCase {
    UINT message;
    UINT_PTR wParam;
    UINT_PTR lParam;
    const char* expectedCall;
    PassOn passOn;
    // What SendMessage returns when the handler took the message.
    LRESULT resultWhenHandled;
};

// Several rows pin down range edges: 0x108 goes to kbd but 0x109 to other, 0x20A to mouse but
// 0x20B to other, 0x3E8 to dde but 0x3E9 to other, and 0x7FFF to user but 0x8000 to other.
// Messages 1998, 2000 and 2008 have handlers of their own inside the user range. The 0x10000
// values check that only the low word of wParam counts: WM_ENABLE with it gives enabled(0), and
// WM_SIZE gives kind 0.
const DispatchCase dispatchCases[] = {
    {WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(30, 40), "minimized(30,40)", UnlessHandled, 0},
    {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(65535, 7), "resized(65535,7,2)", UnlessHandled, 0},
    {WM_SIZE, 0x10000, MAKELPARAM(3, 4), "resized(3,4,0)", UnlessHandled, 0},
    {WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), 0, "activated(2,1)", UnlessHandled, 0},
    {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0, "activated(0,0)", UnlessHandled, 0},
    {WM_SETFOCUS, kPeer, 0, "gotFocus(peer)", UnlessHandled, 0},
    {WM_SETFOCUS, 0, 0, "gotFocus(null)", UnlessHandled, 0},
    {WM_KILLFOCUS, kPeer, 0, "killedFocus(peer)", UnlessHandled, 0},
    {WM_ENABLE, 0x10000, 0, "enabled(0)", UnlessHandled, 0},
    {WM_ENABLE, 1, 0, "enabled(1)", UnlessHandled, 0},
    {WM_PAINT, 0, 0, "paint()", UnlessHandled, 0},
    {WM_CLOSE, 0, 0, "onClose()", Never, 0},
    {WM_SHOWWINDOW, 1, SW_PARENTOPENING, "onShow(3)", Always, 0},
    {WM_SHOWWINDOW, 0, 0, "onHide(0)", Always, 0},
    {WM_GETMINMAXINFO, 0, kRecord, "getMinMaxInfo(record)", UnlessHandled, 0},
    {WM_DRAWITEM, 77, kRecord, "drawItem(77,record)", UnlessHandled, 0},
    {WM_MEASUREITEM, 78, kRecord, "measureItem(78,record)", UnlessHandled, 0},
    {WM_DELETEITEM, 79, kRecord, "deleteItem(79,record)", UnlessHandled, 0},
    {WM_COMPAREITEM, 80, kRecord, "compareItem(event)", UnlessHandled, 55},
    {WM_NOTIFY, 81, kRecord, "notified(81,record)", UnlessHandled, 0},
    {WM_GETDLGCODE, 0, 0, "getDialogCode(event)", UnlessHandled, 55},
    {WM_COMMAND, MAKEWPARAM(140, EN_CHANGE), kPeer, "command(140,768,peer)", UnlessHandled, 0},
    {WM_COMMAND, MAKEWPARAM(IDOK, 0), 0, "command(1,0,null)", UnlessHandled, 0},
    {WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0x1234), 0, "scrolled(0,5,4660)", UnlessHandled, 0},
    {WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 2), 0, "scrolled(1,1,2)", UnlessHandled, 0},
    {WM_HSCROLL, MAKEWPARAM(SB_PAGEUP, 0), kBar, "scrolled(300,2,0)", UnlessHandled, 0},
    {WM_INITMENU, kMenu, 0, "menuInit(menu)", Always, 0},
    {WM_INITMENUPOPUP, kMenu, MAKELPARAM(3, 0), "menuPopup(menu,3)", Always, 0},
    {WM_INITMENUPOPUP, kMenu, MAKELPARAM(0, 1), "sysmenuPopup(menu)", Always, 0},
    {WM_MENUSELECT, MAKEWPARAM(12, MF_POPUP), kMenu, "menuSelect(menu,12,16)", Always, 0},
    {WM_MDIACTIVATE, 0, kSelf, "activated(1,0)", UnlessHandled, 0},
    {WM_MDIACTIVATE, kSelf, kPeer, "activated(0,0)", UnlessHandled, 0},
    {WM_DROPFILES, kDrop, 0, "dropFiles(2,5,6,1)", Never, 0},
    {1998, 0, 0, "layoutChild()", UnlessHandled, 0},
    {2000, 5, 0, "notifiedDDE(5,null)", UnlessHandled, 0},
    {2008, 6, 0, "threadEnded(6,null)", UnlessHandled, 0},
    {WM_KEYDOWN, VK_RETURN, 0, "kbd(256)", UnlessHandled, 55},
    {WM_CHAR, 'a', 0, "kbd(258)", UnlessHandled, 55},
    {0x108, 0, 0, "kbd(264)", UnlessHandled, 55},
    {0x109, 0, 0, "other(265)", UnlessHandled, 55},
    {WM_MOUSEMOVE, MK_LBUTTON, static_cast<UINT_PTR>(MAKELPARAM(-1, 20)), "mouse(512,65535,20,1)",
     UnlessHandled, 0},
    {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, static_cast<UINT_PTR>(MAKELPARAM(7, -2)), "mouse(513,7,65534,5)",
     UnlessHandled, 0},
    {WM_MOUSEWHEEL, 0, MAKELPARAM(1, 2), "mouse(522,1,2,0)", UnlessHandled, 0},
    {0x20B, 0, 0, "other(523)", UnlessHandled, 55},
    {WM_TIMER, 9, 0, "other(275)", UnlessHandled, 55},
    {WM_USER, 0, 0, "user(1024)", UnlessHandled, 55},
    {1999, 0, 0, "user(1999)", UnlessHandled, 55},
    {0x7FFF, 0, 0, "user(32767)", UnlessHandled, 55},
    {0x8000, 0, 0, "other(32768)", UnlessHandled, 55},
    {0x3E0, 0, 0, "dde(992)", UnlessHandled, 55},
    {0x3E8, 0, 0, "dde(1000)", UnlessHandled, 55},
    {0x3E9, 0, 0, "other(1001)", UnlessHandled, 55},
    {WM_NULL, 0, 0, "other(0)", UnlessHandled, 55},
    {WM_QUERYENDSESSION, 0, 0, "queryEndSession()", Never, 1},
    {WM_ENDSESSION, 1, 0x80000000, "onEndSession(1,1)", Never, 0},
    {WM_ENDSESSION, 0, 0, "onEndSession(0,0)", Never, 0},
};

// A file drop of two names at (5, 6) inside the client area; DragFinish
// frees it.
HDROP makeDrop() {
    // The list must end with two zero bytes. The written \0 ends the second name and the literal's
    // own terminator ends the list, so sizeof gives 9 + 9 + 1 = 19 bytes, all of which are copied.
    const char names[] = "C:\\a.txt\0C:\\b.txt\0";
    // GHND memory is movable and zeroed, so it has to be locked to get a pointer and unlocked
    // before the handle is passed on.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + sizeof names);
    DROPFILES* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // An offset from the start of the structure, not a pointer: the names follow directly after
    // the header.
    drop->pFiles = sizeof(DROPFILES);
    drop->pt.x = 5;
    drop->pt.y = 6;
    // FALSE means the point is in client coordinates, which is why the table expects 1 as the last
    // argument of dropFiles.
    drop->fNC = FALSE;
    // The names are single-byte text; TRUE would make the reader take them as UTF-16.
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names, sizeof names);
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// Everything one row needs: the window under test with its object, a
// linked peer, a menu, a scroll-bar child with id 300 and a zeroed record.
struct DispatchBench {
    // Members are initialized in declaration order, and both bar and object use this handle, so it
    // must stay declared before them.
    HWND window = makeRecordingWindow();
    HWND peer = makeRecordingWindow();
    // For a child window the menu argument carries the control id, which the scroll row expects
    // back as 300.
    HWND bar = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | SBS_HORZ, 0, 0, 100, 16, window,
                               reinterpret_cast<HMENU>(300), GetModuleHandleA(nullptr), nullptr);
    HMENU menu = CreatePopupMenu();
    RecordingWin* object = new RecordingWin(window, "self");
    RecordingWin* peerObject = new RecordingWin(peer, "peer");
    // Larger than any of the structures the rows pass through it, and aligned for the pointers
    // they contain. It starts zeroed because the previous procedure may read it when the message
    // is passed on.
    alignas(8) unsigned char record[256] = {};

    // The scroll bar goes with its parent window. The popup menu is attached to no window, so it
    // needs its own call.
    ~DispatchBench() {
        DestroyWindow(window);  // deletes both owning objects
        DestroyWindow(peer);
        DestroyMenu(menu);
    }

    // Values that are not placeholders come back unchanged, so plain ids and flags can share the
    // columns. Each kDrop lookup allocates a new drop, so resolve a parameter once per message
    // sent.
    UINT_PTR resolve(UINT_PTR value, UINT message) {
        switch (value) {
            case kPeer:
                return reinterpret_cast<UINT_PTR>(peer);
            case kSelf:
                return reinterpret_cast<UINT_PTR>(window);
            case kMenu:
                return reinterpret_cast<UINT_PTR>(menu);
            case kBar:
                return reinterpret_cast<UINT_PTR>(bar);
            case kDrop:
                return reinterpret_cast<UINT_PTR>(makeDrop());
            case kRecord:
                // The sender id 300 deliberately differs from the row's wParam of 81. Expecting
                // notified(81,record) shows that the handler's id comes from wParam and not from
                // the header.
                if (message == WM_NOTIFY) {
                    NMHDR* header = reinterpret_cast<NMHDR*>(record);
                    header->hwndFrom = bar;
                    header->idFrom = 300;
                }
                return reinterpret_cast<UINT_PTR>(record);
        }
        return value;
    }
};

// Sends one row's message to a fresh bench, then checks the handler call, the passing on and the
// result. A failed ASSERT leaves only this function, so the remaining rows still run.
void runDispatchCase(const DispatchCase& row, bool handlerAnswer) {
    // The trace prints the row's own values, placeholders included, so a failure can be matched to
    // its line in the table.
    SCOPED_TRACE(format("message %u (0x%X), wParam 0x%X, lParam 0x%X, handler answers %s", row.message,
                        row.message, static_cast<unsigned>(row.wParam), static_cast<unsigned>(row.lParam),
                        handlerAnswer ? "handled" : "not handled"));
    DispatchBench bench;
    ASSERT_NE(bench.window, nullptr);
    WPARAM wParam = bench.resolve(row.wParam, row.message);
    LPARAM lParam = static_cast<LPARAM>(bench.resolve(row.lParam, row.message));
    bench.object->answerHandled = handlerAnswer;
    bench.object->peerWindow = bench.peer;
    bench.object->menuHandle = bench.menu;
    bench.object->recordAddress = reinterpret_cast<LPARAM>(bench.record);
    // Creating the windows already sends messages through the previous procedure, so the log is
    // emptied after setup and just before the send.
    previousSaw.clear();

    LRESULT result = SendMessageA(bench.window, row.message, wParam, lParam);

    ASSERT_FALSE(bench.object->calls.empty()) << "no handler was called; expected " << row.expectedCall;
    // Only the first call is compared, since processing the message can send further ones that
    // reach the same object.
    EXPECT_EQ(bench.object->calls.front(), row.expectedCall);
    // For an UnlessHandled row this is true only in the run that answers false. Always and Never
    // ignore the answer.
    bool expectPassed = row.passOn == Always || (row.passOn == UnlessHandled && !handlerAnswer);
    // Counting only the very message: passing some messages on makes the
    // system send others of the same kind.
    int reached = 0;
    for (const SeenMessage& seen : previousSaw) {
        if (seen.window == bench.window && seen.message == row.message && seen.wParam == wParam &&
            seen.lParam == lParam) {
            ++reached;
        }
    }
    EXPECT_EQ(reached, expectPassed ? 1 : 0) << "times the previous procedure saw the message";
    // When the message was passed on, the result may come from the previous procedure, so it is
    // compared only when the handler took the message and nothing was passed on.
    if (!expectPassed && handlerAnswer) {
        EXPECT_EQ(result, row.resultWhenHandled) << "SendMessage result";
    }
}

TEST(Dispatch, EveryMessageReachesItsHandlerAndPassesOnUnlessHandled) {
    // Running both answers is what tells UnlessHandled apart from Always and Never; a single run
    // would leave two of them looking the same.
    for (const DispatchCase& row : dispatchCases) {
        runDispatchCase(row, true);
        runDispatchCase(row, false);
    }
}

TEST(Dispatch, QueryEndSessionAnswersWhatTheHandlerSays) {
    // The table compares the result only for a handler that answers true, so the refusal, which
    // must return 0 to block the session's end, is checked here.
    for (bool allow : {true, false}) {
        DispatchBench bench;
        bench.object->answerHandled = allow;
        LRESULT result = SendMessageA(bench.window, WM_QUERYENDSESSION, 0, 0);
        EXPECT_EQ(result, allow ? 1 : 0) << "handler answered " << allow;
    }
}

// A window object that keeps every default handler.
class PlainWin : public ksWin {
public:
    explicit PlainWin(HWND window) : ksWin(window, true) {}
};

// Guards the base class defaults: a default that claimed a message would keep it from the previous
// procedure, and the count would be 0 instead of 1.
TEST(Dispatch, DefaultHandlersPassMessagesOn) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {WM_SIZE, 0, MAKELPARAM(10, 10)},
        {WM_PAINT, 0, 0},
        {WM_COMMAND, 5, 0},
        {WM_TIMER, 3, 0},
        {WM_USER + 5, 0, 0},
        {WM_KEYDOWN, 'A', 0},
        {WM_MOUSEMOVE, 0, 0},
        {WM_HSCROLL, 0, 0},
    };
    for (const Case& row : cases) {
        HWND window = makeRecordingWindow();
        // No pointer is kept because the window owns the object; DestroyWindow at the end of the
        // loop body deletes it.
        new PlainWin(window);
        // Must come after the window is made, or messages from its creation, such as WM_SIZE,
        // could be counted too.
        previousSaw.clear();
        SendMessageA(window, row.message, row.wParam, row.lParam);
        EXPECT_EQ(previousSawCount(window, row.message), 1) << "message " << row.message;
        DestroyWindow(window);
    }
}

}  // namespace
