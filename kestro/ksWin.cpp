// Window objects: construction, class registration, creation, the tie
// between object and handle, and the routing of messages to the handlers.
#include "ksWin.h"

#include "ksTrace.h"
#include "ksGuard.h"
#include "ksModule.h"

// Made by the first entry and deleted with the last, so null means that no window is linked.
// GetWin reads it; ksWinProc finds its object through the window's user data instead.
std::map<HWND, ksWin*>* ksWindowsMap = nullptr;
// The next id for windows constructed with autoId; it only counts up.
int ksWinID = 1000;

namespace {

HINSTANCE moduleInstance() { return Module ? Module->handle() : nullptr; }

// Differences of 32-bit values wrap like the window manager's own
// arithmetic, so an untouched CW_USEDEFAULT rectangle yields CW_USEDEFAULT.
int wrappingDifference(int a, int b) {
    // Going through unsigned makes the wrap well defined: 0 minus 0x80000000 gives 0x80000000
    // again, where signed subtraction would overflow.
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

}  // namespace

// With own set, the destructor destroys the menu; otherwise the handle is only borrowed.
ksMenu::ksMenu(HMENU menu, bool own) : ksObject("ksMenu"), hmenu(menu), owned(own) {}

ksMenu::~ksMenu() {
    if (owned && hmenu) {
        DestroyMenu(hmenu);
        hmenu = nullptr;
    }
}

// A failed entry leaves the table as it was, no table when there was none.
bool ksWinStoreManagerTable(HWND window, ksWin* object) {
    if (!ksWindowsMap) ksWindowsMap = new std::map<HWND, ksWin*>;
    try {
        // emplace does not replace: a window already in the table keeps its first object, and the
        // result is false.
        return ksWindowsMap->emplace(window, object).second;
    } catch (...) {
        // The table is deleted when its last entry goes, so an empty one here was made by this
        // very call.
        if (ksWindowsMap->empty()) {
            delete ksWindowsMap;
            ksWindowsMap = nullptr;
        }
        throw;
    }
}

// Only describes the window; create makes it. A derived class can still change the style,
// rectangle or window class before that.
ksWin::ksWin(ksWin* parentObject, const char* windowClass, int childId)
    : ksObject(windowClass ? windowClass : ""),
      oldProc(nullptr),
      hwnd(nullptr),
      defaultTitle("kestro"),
      style(WS_CHILD | WS_VISIBLE),
      exStyle(0),
      id(childId),
      createParam(nullptr),
      className(windowClass ? windowClass : ""),
      linked(false),
      parent(parentObject) {
    if (id == autoId) id = ksWinID++;

    ZeroMemory(&wndClass, sizeof wndClass);
    wndClass.cbSize = sizeof(WNDCLASSEXA);
    wndClass.style = 0;
    wndClass.lpfnWndProc = DefWindowProcA;
    wndClass.hInstance = moduleInstance();
    wndClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wndClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wndClass.lpszClassName = className.c_str();

    rect.left = CW_USEDEFAULT;
    rect.top = CW_USEDEFAULT;
    rect.right = 0;
    rect.bottom = 0;
    // Ownership works both ways: the destructor closes the window, and the end of the window
    // deletes the object in ksWinProc. An object that keeps this mark must therefore come from
    // new.
    ownsHandle = true;
}

ksWin::ksWin(HWND window, bool link)
    : ksObject("ksWin"),
      oldProc(nullptr),
      hwnd(nullptr),
      defaultTitle(nullptr),
      style(0),
      exStyle(0),
      id(0),
      createParam(nullptr),
      linked(false),
      parent(nullptr) {
    ZeroMemory(&wndClass, sizeof wndClass);
    // Linking takes over an existing window with its messages and its lifetime. Without it the
    // object merely notes the handle: no message arrives, GetWin does not find it, and the
    // destructor leaves the window open.
    if (link) {
        linkWin(window);
        ownsHandle = true;
    } else {
        hwnd = window;
        ownsHandle = false;
    }
}

ksWin::~ksWin() {
    bool owned = ownsHandle;
    // Comes first, so that no further message reaches an object being destroyed. unlinkWin leaves
    // hwnd set, which the post below needs. After WM_DESTROY, ksWinProc has already cleared hwnd
    // and nothing is posted.
    unlinkWin();
    // The window is back on its own procedure and closes itself later.
    if (owned && hwnd) PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

bool ksWin::registClass() {
    // The string may have been replaced since construction.
    wndClass.lpszClassName = className.c_str();

    WNDCLASSEXA known;
    known.cbSize = sizeof known;
    if (GetClassInfoExA(wndClass.hInstance, className.c_str(), &known)) return true;
    known.cbSize = sizeof known;
    // A null instance finds the system's own classes, such as the Scrollbar class, which must not
    // be registered again.
    if (GetClassInfoExA(nullptr, className.c_str(), &known)) return true;

    if (RegisterClassExA(&wndClass)) return true;
    dbout("\n<<ksWin::ウインドウクラス(%s)の登録に失敗しました。\n", className.c_str());
    return false;
}

bool ksWin::create(const char* title) {
    if (!registClass()) return false;
    if (!title) title = defaultTitle;

    // A child needs a parent whose window exists by now; with a null parent handle a WS_CHILD
    // window cannot be made and create returns false.
    HWND parentWindow = parent ? parent->hwnd : nullptr;
    // The menu argument is a child's id only for a child; a top-level window
    // would take it for a menu handle and fail to be made.
    HMENU menuOrId = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    HWND window =
        CreateWindowExA(exStyle, className.c_str(), title, style, rect.left, rect.top,
                        wrappingDifference(rect.right, rect.left), wrappingDifference(rect.bottom, rect.top),
                        parentWindow, menuOrId, moduleInstance(), createParam);
    if (!window) {
        dbout("ウインドウ（%s）が生成できませんでした。\n", className.c_str());
        return false;
    }
    // The link comes after creation, so messages sent inside CreateWindowExA, WM_CREATE among
    // them, go to the class's own procedure. onCreate is called here in their place, when hwnd is
    // already valid.
    linkWin(window);
    onCreate();
    return true;
}

// All or nothing: the object is entered in the table first, which may throw
// and then leaves the object and the window untouched; only once it is
// there does the window point at it.
void ksWin::linkWin(HWND window) {
    // One object serves one window at a time: a second call is ignored, even for another handle,
    // until unlinkWin has run.
    if (linked) return;
    ksWinStoreManagerTable(window, this);
    hwnd = window;
    // Kept for two uses: msgProc passes unhandled messages to it, and unlinkWin puts it back.
    oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ksWinProc)));
    // While linked, the window's user data slot belongs to the object, as ksWinProc takes the
    // pointer from there.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    linked = true;
}

void ksWin::unlinkWin() {
    if (!linked) return;
    // Needs the window to exist still, which holds both in the destructor and during WM_DESTROY.
    // hwnd itself is kept for the caller.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc));
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    if (ksWindowsMap) {
        auto entry = ksWindowsMap->find(hwnd);
        if (entry != ksWindowsMap->end()) ksWindowsMap->erase(entry);
        if (ksWindowsMap->empty()) {
            delete ksWindowsMap;
            ksWindowsMap = nullptr;
        }
    }
    linked = false;
}

ksWin* ksWin::GetWin(HWND window) {
    // Null also comes back for windows of other programs and for objects that were not linked, so
    // handlers given the result must expect it.
    if (!ksWindowsMap) return nullptr;
    auto entry = ksWindowsMap->find(window);
    return entry == ksWindowsMap->end() ? nullptr : entry->second;
}

LRESULT CALLBACK ksWinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler that throws leaves its message answered with 0.
    LRESULT result = 0;
    ksGuard("ksWinProc", [&] {
        ksWin* object = reinterpret_cast<ksWin*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // No object is attached just before linkWin stores the pointer or after unlinkWin clears
        // it.
        if (!object) {
            result = DefWindowProcA(window, message, wParam, lParam);
            return;
        }
        if (message == WM_DESTROY) {
            // Read before the flag is cleared below. Unlinking restores the old procedure, so the
            // later WM_NCDESTROY goes there. With hwnd and ownsHandle cleared, the destructor
            // neither unlinks again nor posts WM_CLOSE to a window that is going away.
            bool owned = object->ownsHandle;
            object->unlinkWin();
            object->hwnd = nullptr;
            object->ownsHandle = false;
            if (owned) delete object;
            return;
        }
        ksEvent event = {message, wParam, lParam, 0};
        // The handler may have deleted the object, so it must not be touched after this call.
        result = object->msgProc(event);
    });
    return result;
}

LRESULT ksWin::msgProc(ksEvent& event) {
    // Both session messages are settled here and reach neither dispatchEvent nor the old
    // procedure. Answering 0 objects to the end of the session.
    if (event.message == WM_QUERYENDSESSION) return queryEndSession() ? 1 : 0;
    if (event.message == WM_ENDSESSION) {
        onEndSession(event.wParam != 0, event.lParam != 0);
        return 0;
    }
    // A handler may destroy the window and with it this object: keep what
    // passing the message on needs.
    WNDPROC previous = oldProc;
    HWND window = hwnd;
    // A handler returning true ends the message with event.result, which starts at 0. On false the
    // old procedure runs with the event's current fields, so changes a handler made to them are
    // passed on.
    if (dispatchEvent(event)) return event.result;
    return CallWindowProcA(previous, window, event.message, event.wParam, event.lParam);
}

// Named messages are tried first and number ranges after them, so a message with a case of its own
// does not reach the range handlers. The returned flag tells msgProc whether the message is
// finished.
bool ksWin::dispatchEvent(ksEvent& event) {
    const WPARAM wParam = event.wParam;
    const LPARAM lParam = event.lParam;
    const UINT message = event.message;

    switch (message) {
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) return minimized(LOWORD(lParam), HIWORD(lParam));
            return resized(LOWORD(lParam), HIWORD(lParam), LOWORD(wParam));
        case WM_ACTIVATE:
            return activated(LOWORD(wParam), HIWORD(wParam) != 0);
        case WM_SETFOCUS:
            // wParam is the window losing the focus, and for WM_KILLFOCUS the one gaining it. It
            // may be null or foreign, and the handler then gets null.
            return gotFocus(GetWin(reinterpret_cast<HWND>(wParam)));
        case WM_KILLFOCUS:
            return killedFocus(GetWin(reinterpret_cast<HWND>(wParam)));
        case WM_ENABLE:
            return enabled(LOWORD(wParam) != 0);
        case WM_PAINT:
            return paint();
        case WM_CLOSE:
            onClose();
            // Always finished here, so the default procedure does not destroy the window; whether
            // it closes is up to onClose.
            return true;
        case WM_SHOWWINDOW:
            if (wParam) {
                onShow(static_cast<int>(lParam));
            } else {
                onHide(static_cast<int>(lParam));
            }
            // The handlers only take note; false lets the old procedure do its own part. The menu
            // messages below work the same way.
            return false;
        case WM_GETMINMAXINFO:
            return getMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        case WM_DRAWITEM:
            return drawItem(static_cast<int>(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        case WM_MEASUREITEM:
            return measureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        case WM_DELETEITEM:
            return deleteItem(static_cast<int>(wParam), reinterpret_cast<DELETEITEMSTRUCT*>(lParam));
        case WM_COMPAREITEM:
            return compareItem(event);
        case WM_NOTIFY:
            // The result is passed by reference because some notifications are answered with a
            // value and not just marked as handled.
            return notified(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), event.result);
        case WM_GETDLGCODE:
            return getDialogCode(event);
        case WM_COMMAND:
            return command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // Without a control handle the message comes from the window's
            // own bar: SB_VERT or SB_HORZ stands in for the id.
            int scrollId =
                lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : (message == WM_VSCROLL ? 1 : 0);
            // The high word is a thumb position only for SB_THUMBTRACK and SB_THUMBPOSITION.
            return scrolled(scrollId, LOWORD(wParam), HIWORD(wParam));
        }
        case WM_INITMENU: {
            // The wrapper lives only for this call, so a handler must not keep its address.
            ksMenu menu(reinterpret_cast<HMENU>(wParam));
            menuInit(menu);
            return false;
        }
        case WM_INITMENUPOPUP: {
            ksMenu menu(reinterpret_cast<HMENU>(wParam));
            // A nonzero high word marks the window menu; otherwise the low word is the position of
            // the item that opens the popup.
            if (HIWORD(lParam)) {
                sysmenuPopup(menu);
            } else {
                menuPopup(menu, LOWORD(lParam));
            }
            return false;
        }
        case WM_MENUSELECT: {
            ksMenu menu(reinterpret_cast<HMENU>(lParam));
            menuSelect(menu, LOWORD(wParam), HIWORD(wParam));
            return false;
        }
        case WM_MDIACTIVATE:
            // Both the child losing activation and the one gaining it get this message; lParam
            // names the gaining one, so comparing it with hwnd tells which this is.
            return activated(reinterpret_cast<HWND>(lParam) == hwnd ? 1 : 0, IsIconic(hwnd) != 0);
        case WM_DROPFILES:
            return dropFiles0(event);
        case ksMsgLayoutChild:
            return layoutChild();
        case ksMsgNotifyDDE:
            return notifiedDDE(static_cast<int>(wParam), reinterpret_cast<ksDDE*>(lParam));
        case ksMsgThreadEnded:
            return threadEnded(static_cast<int>(wParam), reinterpret_cast<ksThread*>(lParam));
    }

    if (message >= WM_KEYDOWN && message <= 0x108) return kbd(event);
    if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) {
        return mouse(message, ksPoint(LOWORD(lParam), HIWORD(lParam)), static_cast<int>(wParam));
    }
    // Messages from 0x8000 up, registered ones included, go to other unless a case above named
    // them.
    if (message >= WM_USER && message <= 0x7FFF) return user(event);
    if (message >= 0x3E0 && message <= 0x3E8) return dde(event);
    return other(event);
}

bool ksWin::dropFiles0(ksEvent& event) {
    HDROP drop = reinterpret_cast<HDROP>(event.wParam);
    POINT where = {0, 0};
    bool inClient = DragQueryPoint(drop, &where) != 0;
    char name[300];
    // Index 0xFFFFFFFF asks for the number of files and leaves name unfilled.
    int count = static_cast<int>(DragQueryFileA(drop, 0xFFFFFFFF, name, sizeof name));
    ksPoint point(where.x, where.y);
    dropFiles(drop, count, &point, inClient);
    // Frees the drop handle, so dropFiles must fetch the file names during its call and must not
    // finish the drop itself.
    DragFinish(drop);
    return true;
}
