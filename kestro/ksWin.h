// The window object: one object tied to one window handle. The window's
// messages run through ksWinProc into overridable handlers; any code finds
// the object of a handle through GetWin.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <string>

#include "ksObject.h"

class ksDDE;
class ksDevContext;
class ksScrollBar;
class ksWin;

// A worker thread object; the window layer only deletes the one whose end it
// is told of.
class ksThread : public ksObject {
public:
    explicit ksThread(const char* name = "ksThread") : ksObject(name) {}
};

// The library's own messages, in the application range; ksWinProc hands each
// to its handler. Nothing in this system sends them.
const UINT ksMsgLayoutChild = 1998;  // layoutChild()
const UINT ksMsgNotifyDDE = 2000;    // notifiedDDE(wParam, lParam as ksDDE*)
const UINT ksMsgThreadEnded = 2008;  // threadEnded(wParam, lParam as ksThread*)

// One message as the window procedure received it. result is what goes back
// to the system when a handler reports the message as handled.
struct ksEvent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

struct ksPoint {
    ksPoint() : x(0), y(0) {}
    ksPoint(int px, int py) : x(px), y(py) {}
    int x;
    int y;
};

struct ksRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A menu handle handed to the menu handlers; the menu is destroyed with the
// wrapper only when a handler takes it over by setting owned.
class ksMenu : public ksObject {
public:
    explicit ksMenu(HMENU menu, bool own = false);
    ~ksMenu() override;

    HMENU hmenu;
    bool owned;
};

// Every linked object under its window handle; exists only while at least
// one object is linked.
extern std::map<HWND, ksWin*>* ksWindowsMap;
// The next automatic child-window id.
extern int ksWinID;

// Enters the pair unless the handle already has an entry; true when entered.
bool ksWinStoreManagerTable(HWND window, ksWin* object);

// The window procedure of every linked window.
LRESULT CALLBACK ksWinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class ksWin : public ksObject {
public:
    // Asks for an automatic id from ksWinID.
    static const int autoId = -999;

    // An object that creates its window (or that a subclass ties to a dialog
    // item); it owns its window.
    ksWin(ksWin* parentObject, const char* windowClass, int childId);
    // An object for an existing window: linked and owning with link true,
    // only remembering the handle with link false.
    ksWin(HWND window, bool link);
    ~ksWin() override;

    // Handlers, in the order their slots have; true means handled unless the
    // comment says otherwise.
    virtual bool queryClose();
    virtual bool queryEndSession();
    virtual bool onClose();
    virtual void onEndSession(bool ending, bool flagged);
    virtual bool terminateCheck();
    virtual bool command(int id, int code);
    virtual bool command(int id, int code, HWND control);
    virtual bool getMinMaxInfo(MINMAXINFO* info);
    virtual bool paint();
    virtual bool activated(int state, bool minimized);
    virtual bool enabled(bool enabled);
    virtual bool gotFocus(ksWin* previous);
    virtual bool killedFocus(ksWin* next);
    virtual void onShow(int status);
    virtual void onHide(int status);
    virtual bool resized(int width, int height, int kind);
    virtual bool minimized(int width, int height);
    virtual bool timer(int id);
    virtual bool queryMaximize();
    virtual bool drawItem(int id, DRAWITEMSTRUCT* item);
    virtual bool compareItem(ksEvent& event);
    virtual bool measureItem(int id, MEASUREITEMSTRUCT* item);
    virtual bool deleteItem(int id, DELETEITEMSTRUCT* item);
    // The comparison result a list control receives.
    virtual int compareItem(void* data1, void* data2, COMPAREITEMSTRUCT* item);
    // Item width in x, item height in y.
    virtual ksPoint measureItem(MEASUREITEMSTRUCT* item);
    virtual bool paint(ksDevContext& context, ksRect& area, DRAWITEMSTRUCT& item);
    virtual bool scrolled(int id, int code, int position);
    virtual void menuSelect(ksMenu& menu, unsigned item, unsigned flags);
    virtual void menuInit(ksMenu& menu);
    virtual void menuPopup(ksMenu& menu, int index);
    virtual void sysmenuPopup(ksMenu& menu);
    virtual void onCreate();
    virtual bool layoutChild();
    virtual bool notified(NMHDR* header, LRESULT& result);
    virtual bool notified(int id, NMHDR* header, LRESULT& result);
    virtual bool dropFiles0(ksEvent& event);
    virtual bool other(ksEvent& event);
    virtual void dropFiles(HDROP drop, int count, ksPoint* point, bool inClient);
    virtual bool mouse(int message, ksPoint point, int keys);
    virtual bool kbd(ksEvent& event);
    virtual bool user(ksEvent& event);
    virtual bool dde(ksEvent& event);
    virtual bool getDialogCode(ksEvent& event);
    virtual bool threadEnded(int code, ksThread* thread);
    virtual bool notifiedDDE(int code, ksDDE* conversation);
    virtual int destroy();
    // Whether the window was visible before.
    virtual bool show(int command);
    virtual int setText(const char* text);
    virtual void setText(std::string text);
    // Characters copied.
    virtual int getText(char* buffer, int size);
    virtual int getText(std::string& text);
    virtual int getTextLen();
    virtual int setInt(int value, const char* format = "%d");
    virtual int getInt();
    virtual int setFloat(float value, const char* format = "%f");
    virtual float getFloat();
    virtual int textHeight();
    // Whether the window was disabled before.
    virtual bool enable(bool enable);

    bool registClass();
    bool create(const char* title);
    // Ties the object to the window; when it throws (no memory), neither
    // points at the other.
    void linkWin(HWND window);
    void unlinkWin();
    static ksWin* GetWin(HWND window);
    LRESULT msgProc(ksEvent& event);
    bool dispatchEvent(ksEvent& event);

    // Focus moves in a dialog (WM_NEXTDLGCTL), sent or posted.
    LRESULT SetControl(HWND control, bool send);
    LRESULT NextControl(bool send);
    LRESULT PrevControl(bool send);
    bool postParent(UINT message, WPARAM wParam, LPARAM lParam);
    bool setPos(ksPoint* position, ksPoint* size);
    bool moveCenter();
    bool getPlacement(WINDOWPLACEMENT& placement);
    bool peekMsg(UINT first, UINT last, UINT remove, MSG* message);
    int msgBox(const char* text, int type, const char* caption);

    WNDPROC oldProc;
    HWND hwnd;
    WNDCLASSEXA wndClass;
    const char* defaultTitle;
    DWORD style;
    DWORD exStyle;
    ksRect rect;
    int id;
    void* createParam;
    std::string className;
    bool linked;
    ksWin* parent;
};
