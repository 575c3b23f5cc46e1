// Construction, creation, the tie between object and window, and who ends
// whom: the object with its window, or the window with its object.
#include <gtest/gtest.h>

#include "dbout_capture.h"
#include "ksModule.h"
#include "ksWin.h"
#include "window_fixture.h"

namespace {

// Creation parameters as the window manager received them.
CREATESTRUCTA lastCreation;
// Kept as a copy of its own, because lpszName in the saved structure is the creator's pointer and
// need not stay valid after the creation call. A null title is stored as an empty string.
std::string lastCreationTitle;

// Copies the parameters at HCBT_CREATEWND, while the structure behind lParam is still valid; each
// further window created on the hooked thread overwrites the copy. The answer of CallNextHookEx is
// returned because a nonzero answer to this code would forbid the creation.
LRESULT CALLBACK creationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        lastCreation = *reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        lastCreationTitle = lastCreation.lpszName ? lastCreation.lpszName : "";
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Watches the window manager's creation calls while it lives.
struct CreationWatch {
    // The hook covers the calling thread only, so windows made by other threads do not disturb the
    // record.
    HHOOK hook = SetWindowsHookExA(WH_CBT, creationHook, nullptr, GetCurrentThreadId());
    ~CreationWatch() { UnhookWindowsHookEx(hook); }
};

// Sets bool flags when the object is deleted or its onCreate runs.
class WatchedWin : public ksWin {
public:
    WatchedWin(ksWin* parentObject, const char* windowClass, bool* deleted)
        : ksWin(parentObject, windowClass, 0), deleted(deleted) {}
    WatchedWin(HWND window, bool link, bool* deleted) : ksWin(window, link), deleted(deleted) {}
    ~WatchedWin() override {
        if (deleted) *deleted = true;
    }
    // The lookup yields this object only if the handle is already stored and the map already knows
    // it when onCreate runs.
    void onCreate() override { linkedAtCreate = GetWin(hwnd) == this; }

    // May be null; otherwise the flag must outlive the object, since the destructor writes through
    // it.
    bool* deleted;
    bool linkedAtCreate = false;
};

TEST(Construction, AutomaticIdsCountUpFrom1000) {
    // No other test asks for automatic ids, so these are the first two.
    ksWin first(nullptr, "ksTestIds", ksWin::autoId);
    ksWin second(nullptr, "ksTestIds", ksWin::autoId);
    ksWin fixed(nullptr, "ksTestIds", 77);
    EXPECT_EQ(first.id, 1000);
    EXPECT_EQ(second.id, 1001);
    EXPECT_EQ(fixed.id, 77);
    // The counter holds the next id to give out: two automatic ids moved it from 1000 to 1002, and
    // the fixed 77 did not touch it.
    EXPECT_EQ(ksWinID, 1002);
}

TEST(Construction, CreatingObjectStartsWithTheCreationDefaults) {
    ksWin object(nullptr, "ksTestDefaults", 5);
    EXPECT_STREQ(object.name(), "ksTestDefaults");
    EXPECT_EQ(object.className, "ksTestDefaults");
    EXPECT_EQ(object.style, 0x50000000u);
    EXPECT_EQ(object.exStyle, 0u);
    EXPECT_EQ(object.rect.left, static_cast<int>(CW_USEDEFAULT));
    EXPECT_EQ(object.rect.top, static_cast<int>(CW_USEDEFAULT));
    // With left at CW_USEDEFAULT (0x80000000), a right edge of 0 gives the width 0 - 0x80000000,
    // which wraps to 0x80000000 again. So an untouched rectangle asks for the default size as well
    // as the default place.
    EXPECT_EQ(object.rect.right, 0);
    EXPECT_EQ(object.rect.bottom, 0);
    EXPECT_STREQ(object.defaultTitle, "kestro");
    // 48 bytes is the size of WNDCLASSEXA with 4-byte pointers and handles, so this expectation
    // belongs to a 32-bit build.
    EXPECT_EQ(object.wndClass.cbSize, 48u);
    EXPECT_EQ(object.wndClass.lpfnWndProc, DefWindowProcA);
    EXPECT_EQ(object.wndClass.hbrBackground, reinterpret_cast<HBRUSH>(6));
    EXPECT_TRUE(object.ownsHandle);
    EXPECT_FALSE(object.linked);
    EXPECT_EQ(object.hwnd, nullptr);
}

RECT windowRectOf(HWND window) {
    RECT place = {};
    GetWindowRect(window, &place);
    return place;
}

// Rectangles are compared as text because RECT has no equality operator, and a failed expectation
// then prints the coordinates.
std::string describe(const RECT& place) {
    return format("(%ld,%ld,%ld,%ld)", place.left, place.top, place.right, place.bottom);
}

TEST(Creation, UntouchedRectangleLeavesPlaceAndSizeToTheSystem) {
    // The system settles default coordinates before anyone can see them, so
    // compare with windows made with them directly.
    const int def = static_cast<int>(CW_USEDEFAULT);
    HWND byDefault = CreateWindowExA(0, "Static", "", WS_OVERLAPPEDWINDOW, def, def, def, def, nullptr,
                                     nullptr, nullptr, nullptr);
    HWND byZero =
        CreateWindowExA(0, "Static", "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(describe(windowRectOf(byDefault)), describe(windowRectOf(byZero)))
        << "default and zero places cannot be told apart here";

    ksWin* object = new ksWin(nullptr, "ksTestCreated", 0);
    // The system honours default coordinates for overlapped windows only, so the child style the
    // object starts with has to be replaced before create.
    object->style = WS_OVERLAPPEDWINDOW;
    ASSERT_TRUE(object->create(nullptr));
    EXPECT_EQ(describe(windowRectOf(object->hwnd)), describe(windowRectOf(byDefault)));
    char title[16] = {};
    GetWindowTextA(object->hwnd, title, sizeof title);
    // A null title makes create fall back on defaultTitle.
    EXPECT_STREQ(title, "kestro");
    // The object owns its window and goes with it, so it is never deleted by hand.
    DestroyWindow(object->hwnd);
    DestroyWindow(byDefault);
    DestroyWindow(byZero);
}

TEST(Creation, ChildIsLinkedBeforeOnCreateAndOwnedByItsParentsWindow) {
    HWND parentWindow = makeRecordingWindow();
    // Neither linked nor owning, so it can live on the stack: it only lends its handle as the
    // parent, and the end of parentWindow does not delete it.
    ksWin parentObject(parentWindow, false);
    bool deleted = false;
    WatchedWin* object = new WatchedWin(&parentObject, "ksTestCreated", &deleted);
    ASSERT_TRUE(object->create(nullptr));
    EXPECT_EQ(GetParent(object->hwnd), parentWindow);
    EXPECT_TRUE(object->linkedAtCreate) << "onCreate ran before the object was linked";
    EXPECT_EQ(ksWin::GetWin(object->hwnd), object);
    // Destroying the parent destroys the child window too, and that in turn deletes the child's
    // object.
    DestroyWindow(parentWindow);
    EXPECT_TRUE(deleted);
}

TEST(Creation, SetRectangleAndTitleArePassed) {
    HWND parentWindow = makeRecordingWindow();
    ksWin parentObject(parentWindow, false);
    ksWin* object = new ksWin(&parentObject, "ksTestCreated", 41);
    object->rect = ksRect{10, 20, 110, 70};
    {
        // Lives around create alone, so that the record holds this window's parameters and the
        // hook is gone before the checks.
        CreationWatch watch;
        ASSERT_TRUE(object->create("caption"));
    }
    EXPECT_EQ(lastCreation.x, 10);
    EXPECT_EQ(lastCreation.y, 20);
    // The rectangle holds edges, while the system wants a size: 110 - 10 = 100 wide and 70 - 20 =
    // 50 high.
    EXPECT_EQ(lastCreation.cx, 100);
    EXPECT_EQ(lastCreation.cy, 50);
    EXPECT_EQ(lastCreationTitle, "caption");
    EXPECT_EQ(GetDlgCtrlID(object->hwnd), 41);
    DestroyWindow(parentWindow);
}

TEST(Creation, SystemClassIsUsedNotRegisteredAgain) {
    HWND parentWindow = makeRecordingWindow();
    ksWin parentObject(parentWindow, false);
    ksWin* edit = new ksWin(&parentObject, "Edit", 42);
    ASSERT_TRUE(edit->create("text"));
    // Only the system's edit answers an edit message.
    EXPECT_GT(SendMessageA(edit->hwnd, EM_GETLIMITTEXT, 0, 0), 0) << "the window is not a system edit";
    WNDCLASSEXA local = {};
    local.cbSize = sizeof local;
    // The lookup may also find the system's own class. Only an Edit with DefWindowProcA, the
    // procedure an object's wndClass starts with, would have come from the object.
    EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), "Edit", &local) &&
                 local.lpfnWndProc == DefWindowProcA)
        << "a class Edit of our own was registered";
    DestroyWindow(parentWindow);
}

TEST(Creation, FailureIsTracedAndLeavesTheObjectUnlinked) {
    struct Case {
        const char* what;
        std::string windowClass;
        std::string expectedTrace;
    };
    // Class names longer than 255 characters cannot be registered; a child
    // style without a parent cannot be created.
    const std::string tooLong(300, 'k');
    const Case cases[] = {
        {"class that cannot be registered", tooLong,
         "\n<<ksWin::ウインドウクラス(" + tooLong + ")の登録に失敗しました。\n"},
        {"child without parent", "ksTestCreated", "ウインドウ（ksTestCreated）が生成できませんでした。\n"},
    };
    for (const Case& row : cases) {
        // Can live on the stack although it is an owning kind of object: create fails, so no
        // window exists that could delete it.
        ksWin object(nullptr, row.windowClass.c_str(), 43);
        dboutLines.clear();
        EXPECT_FALSE(object.create(nullptr)) << row.what;
        EXPECT_FALSE(object.linked) << row.what;
        EXPECT_EQ(object.hwnd, nullptr) << row.what;
        ASSERT_EQ(dboutLines.size(), 1u) << row.what;
        EXPECT_EQ(dboutLines[0], row.expectedTrace) << row.what;
    }
}

TEST(Creation, TopLevelWindowIsCreatedDespiteAnId) {
    // For a window that is not a child the system reads the id parameter as a menu handle. 1234 is
    // no menu and would make the creation fail, so the id must not be passed on here.
    ksWin* object = new ksWin(nullptr, "ksTestCreated", 1234);
    object->style = WS_POPUP;
    ASSERT_TRUE(object->create(nullptr)) << "error " << GetLastError();
    DestroyWindow(object->hwnd);
}

TEST(Lifetime, WindowDestroyedFirstDeletesAnOwningObject) {
    HWND window = makeRecordingWindow();
    bool deleted = false;
    WatchedWin* object = new WatchedWin(window, true, &deleted);
    EXPECT_EQ(ksWin::GetWin(window), object);
    EXPECT_NE(ksWindowsMap, nullptr);
    previousSaw.clear();
    DestroyWindow(window);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ksWin::GetWin(window), nullptr);
    // The map exists only while it has entries, so a null pointer means that nothing is linked.
    // This also needs every earlier test to have unlinked its objects.
    EXPECT_EQ(ksWindowsMap, nullptr) << "the map outlived its last entry";
    EXPECT_EQ(previousSawCount(window, WM_DESTROY), 0) << "WM_DESTROY reached the previous procedure";
}

TEST(Lifetime, WindowDestroyedFirstLeavesALinkedNonOwningObject) {
    HWND window = makeRecordingWindow();
    bool deleted = false;
    WatchedWin object(window, false, &deleted);
    EXPECT_EQ(ksWin::GetWin(window), nullptr) << "an object that only remembers the handle is in the map";
    // Linking adds the map entry but no ownership, so the window's end only resets linked and hwnd
    // and leaves the object to its scope.
    object.linkWin(window);
    EXPECT_EQ(ksWin::GetWin(window), &object);
    DestroyWindow(window);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(object.linked);
    EXPECT_EQ(object.hwnd, nullptr);
    EXPECT_EQ(ksWin::GetWin(window), nullptr);
}

TEST(Lifetime, DeletingAnOwningObjectPostsOneCloseAndUnlinksAtOnce) {
    HWND window = makeRecordingWindow();
    ksWin* object = new ksWin(window, true);
    previousSaw.clear();
    delete object;
    // The tie is cut before the close message is handled. WM_CLOSE therefore arrives at the
    // window's previous procedure and never at the deleted object.
    EXPECT_EQ(ksWin::GetWin(window), nullptr);
    EXPECT_EQ(ksWindowsMap, nullptr);
    EXPECT_EQ(previousSawCount(window, WM_CLOSE), 0) << "WM_CLOSE was sent, not posted";
    pumpMessages();
    EXPECT_EQ(previousSawCount(window, WM_CLOSE), 1);
    EXPECT_FALSE(IsWindow(window)) << "the window did not close itself on its own procedure";
}

TEST(Lifetime, DeletingANonOwningObjectLeavesTheWindowAlone) {
    HWND window = makeRecordingWindow();
    delete new ksWin(window, false);
    previousSaw.clear();
    // Gives a wrongly posted WM_CLOSE the chance to arrive; without the pump the count would be 0
    // in either case.
    pumpMessages();
    EXPECT_EQ(previousSawCount(window, WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

TEST(Lifetime, UnlinkGivesBackProcedureAndUserData) {
    HWND window = makeRecordingWindow();
    LONG_PTR procedureBefore = GetWindowLongPtrA(window, GWLP_WNDPROC);
    ksWin object(window, false);
    object.linkWin(window);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(ksWinProc));
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
    // Saving the procedure a second time would record ksWinProc as its own predecessor, and
    // unlinkWin could not bring the original back.
    object.linkWin(window);  // linked already: nothing changes
    object.unlinkWin();
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedureBefore);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
    EXPECT_EQ(object.hwnd, window) << "unlinking forgot the handle";
    EXPECT_EQ(ksWindowsMap, nullptr);
    object.unlinkWin();  // not linked: nothing happens
    object.linkWin(window);
    EXPECT_NE(ksWindowsMap, nullptr) << "linking again did not make the map again";
    object.unlinkWin();
    DestroyWindow(window);
}

TEST(Lifetime, MapKeepsTheFirstEntryOfAHandle) {
    HWND window = makeRecordingWindow();
    ksWin first(window, false);
    ksWin second(window, false);
    EXPECT_TRUE(ksWinStoreManagerTable(window, &first));
    EXPECT_FALSE(ksWinStoreManagerTable(window, &second));
    EXPECT_EQ(ksWin::GetWin(window), &first);
    // The entry was stored without linkWin, so no unlinking removes it. The map is emptied and
    // deleted by hand, or later tests would not find it null.
    ksWindowsMap->erase(window);
    delete ksWindowsMap;
    ksWindowsMap = nullptr;
    DestroyWindow(window);
}

TEST(Lifetime, CloseEndsTheWindowOnlyWhenAllowed) {
    class Guarded : public ksWin {
    public:
        Guarded(HWND window, bool allow) : ksWin(window, true), allow(allow) {}
        bool queryClose() override { return allow; }
        bool allow;
    };
    for (bool allow : {true, false}) {
        HWND window = makeRecordingWindow();
        // No pointer is kept, because the object belongs to the window and ends with it in both
        // rounds.
        new Guarded(window, allow);
        previousSaw.clear();
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(IsWindow(window) != 0, !allow) << "queryClose answered " << allow;
        EXPECT_EQ(previousSawCount(window, WM_CLOSE), 0);
        // DestroyWindow does not ask queryClose, so the window that refused to close can still be
        // cleared away.
        if (IsWindow(window)) DestroyWindow(window);
    }
}

TEST(Lifetime, MessageWithoutObjectGoesToTheDefaultProcedure) {
    HWND window = makeRecordingWindow();
    // Only the procedure is swapped and no object is linked, so GetWin finds nothing for this
    // window. The stored text shows that the message was still processed.
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ksWinProc));
    EXPECT_EQ(SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("abc")), TRUE);
    char text[8] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "abc");
    DestroyWindow(window);
}

}  // namespace
