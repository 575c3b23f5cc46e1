// Window utilities: placing, focus moves, posting to the parent, message
// boxes, the window text as a string or a number, and the handlers that pass
// owner-drawn and notification messages on to the control's own object.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ksGdi.h"
#include "ksModule.h"
#include "ksNumber.h"
#include "ksScrollBar.h"
#include "ksWin.h"

namespace {

// SetWindowPos takes 16-bit coordinates in the end; keep the low 16 bits
// with their sign, as the window manager would.
int low16Signed(int value) { return static_cast<short>(static_cast<unsigned short>(value & 0xFFFF)); }

}  // namespace

// The 1 in lParam makes the dialog read wParam as a control handle; with 0 there, as in
// NextControl and PrevControl, wParam is a direction. Sent, the dialog's answer comes back;
// posted, nonzero means the message was queued.
LRESULT ksWin::SetControl(HWND control, bool send) {
    WPARAM target = reinterpret_cast<WPARAM>(control);
    if (send) return SendMessageA(hwnd, WM_NEXTDLGCTL, target, 1);
    return PostMessageA(hwnd, WM_NEXTDLGCTL, target, 1);
}

LRESULT ksWin::NextControl(bool send) {
    if (send) return SendMessageA(hwnd, WM_NEXTDLGCTL, 0, 0);
    return PostMessageA(hwnd, WM_NEXTDLGCTL, 0, 0);
}

// A nonzero wParam with lParam 0 moves the focus backwards.
LRESULT ksWin::PrevControl(bool send) {
    if (send) return SendMessageA(hwnd, WM_NEXTDLGCTL, 1, 0);
    return PostMessageA(hwnd, WM_NEXTDLGCTL, 1, 0);
}

// The linked parent object goes first, and Windows is asked for the parent when there is none.
// True means a target was found; the message itself is handled later, so pointers in it must
// outlive this call.
bool ksWin::postParent(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND target;
    if (parent) {
        target = parent->hwnd;
    } else {
        if (!hwnd) return false;
        target = GetParent(hwnd);
        if (!target) return false;
    }
    PostMessageA(target, message, wParam, lParam);
    return true;
}

bool ksWin::setPos(ksPoint* position, ksPoint* size) {
    if (!position && !size) return true;

    if (!hwnd) {
        // Before creation only rect changes; a missing part keeps what rect
        // holds (a moved rectangle keeps its width and height).
        int width = static_cast<int>(static_cast<unsigned>(rect.right) - static_cast<unsigned>(rect.left));
        // Both extents are taken before left and top change below, or a move would alter the size.
        // Unsigned arithmetic wraps where signed overflow would be undefined.
        int height = static_cast<int>(static_cast<unsigned>(rect.bottom) - static_cast<unsigned>(rect.top));
        if (position) {
            rect.left = position->x;
            rect.top = position->y;
        }
        if (size) {
            width = size->x;
            height = size->y;
        }
        // With left 10 and right 110, a move to x 50 gives right 150; a new width of 30 alone
        // gives right 40.
        rect.right = static_cast<int>(static_cast<unsigned>(rect.left) + static_cast<unsigned>(width));
        rect.bottom = static_cast<int>(static_cast<unsigned>(rect.top) + static_cast<unsigned>(height));
        return true;
    }

    UINT flags = position ? SWP_NOZORDER : SWP_NOMOVE;
    if (!size) flags |= SWP_NOSIZE;
    // Values outside the 16-bit range wrap: 40000 becomes -25536 and 70000 becomes 4464.
    int x = position ? low16Signed(position->x) : 0;
    int y = position ? low16Signed(position->y) : 0;
    int width = size ? low16Signed(size->x) : 0;
    int height = size ? low16Signed(size->y) : 0;
    return SetWindowPos(hwnd, nullptr, x, y, width, height, flags) != 0;
}

// A 400 wide window on a 1920 wide area gets x 760; one wider than the area gets a negative x. The
// null size keeps the window's extent.
bool ksWin::moveCenter() {
    RECT frame;
    if (!GetWindowRect(hwnd, &frame)) frame = RECT{0, 0, 0, 0};
    ksPoint position((GetSystemMetrics(SM_CXFULLSCREEN) - (frame.right - frame.left)) / 2,
                     (GetSystemMetrics(SM_CYFULLSCREEN) - (frame.bottom - frame.top)) / 2);
    return setPos(&position, nullptr);
}

bool ksWin::getPlacement(WINDOWPLACEMENT& placement) {
    // Windows requires the length to be filled in before the call, or the query fails.
    placement.length = sizeof(WINDOWPLACEMENT);
    return GetWindowPlacement(hwnd, &placement) != 0;
}

bool ksWin::peekMsg(UINT first, UINT last, UINT remove, MSG* message) {
    // Receives the message when the caller passes null, for example to discard it with PM_REMOVE
    // or just to learn that one is waiting.
    MSG dropped;
    return PeekMessageA(message ? message : &dropped, hwnd, first, last, remove) != 0;
}

int ksWin::msgBox(const char* text, int type, const char* caption) {
    if (!caption) caption = Module ? Module->displayName.c_str() : "Kestro4";
    return MessageBoxA(hwnd, text, caption, type);
}

// Returns the count getText reports, or -1 without touching the string when no buffer could be
// allocated.
int ksWin::getText(std::string& text) {
    int length = getTextLen();
    if (length < 0) length = 0;

    char fixed[1008];
    char* allocated = nullptr;
    char* buffer = fixed;
    // Lengths up to 900 need at most 904 bytes and fit the fixed buffer; longer texts go to the
    // heap. The 4 extra bytes leave room for the NUL.
    if (length > 900) {
        allocated = new (std::nothrow) char[length + 4];
        if (!allocated) return -1;
        buffer = allocated;
    }
    // If getText writes nothing, the string comes out empty instead of holding stack contents.
    buffer[0] = '\0';
    int count = getText(buffer, length + 4);
    text.assign(buffer, strnlen(buffer, length + 4));
    delete[] allocated;
    return count;
}

int ksWin::setInt(int value, const char* format) {
    char text[112];
    // Output is cut at 111 characters plus the NUL. The format must consume exactly one int.
    std::snprintf(text, sizeof text, format, value);
    return setText(text);
}

// Leading digits count and the rest is ignored: "12abc" gives 12, and text without a number gives
// 0.
int ksWin::getInt() {
    char text[300] = {};
    getText(text, sizeof text);
    text[sizeof text - 1] = '\0';
    // Like atoi, but a number too large for int gives the nearest int
    // instead of an undefined value.
    long long value = std::strtoll(text, nullptr, 10);
    // "3000000000" gives 2147483647. strtoll itself stops at the limits of long long, so even
    // longer numbers end up here.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int ksWin::setFloat(float value, const char* format) {
    char text[112];
    // A negative result means the text could not be formatted, and the window text is then
    // emptied.
    if (ksFormatFloat(text, sizeof text, format, value) < 0) text[0] = '\0';
    return setText(text);
}

float ksWin::getFloat() {
    char text[300] = {};
    getText(text, sizeof text);
    text[sizeof text - 1] = '\0';
    double value = ksParseFloat(text);
    // Narrowing a double beyond the float range is undefined; give infinity,
    // as the hardware would.
    if (value > FLT_MAX) return HUGE_VALF;
    // A NaN fails both comparisons and passes through the cast unchanged.
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

int ksWin::textHeight() {
    // Null means the control uses the system font; the context's own font is then measured.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    HDC context = GetWindowDC(hwnd);
    HGDIOBJ replaced = nullptr;
    if (font) replaced = SelectObject(context, font);
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(context, "abcdefgh", 8, &extent);
    // The earlier font goes back before the context is released, so the control's font is not left
    // selected in it.
    if (font) SelectObject(context, replaced);
    ReleaseDC(hwnd, context);
    return extent.cy;
}

// Runs in the owner of the control, which receives the message, and lets the control's object
// paint itself. The result tells whether such an object exists, not what paint returned.
bool ksWin::drawItem(int itemId, DRAWITEMSTRUCT* item) {
    ksDevContext context(item->hDC);
    ksWin* object = GetWin(GetDlgItem(hwnd, itemId));
    if (!object) return false;
    ksRect area;
    area.left = item->rcItem.left;
    area.top = item->rcItem.top;
    area.right = item->rcItem.right;
    area.bottom = item->rcItem.bottom;
    object->paint(context, area, *item);
    return true;
}

bool ksWin::measureItem(int itemId, MEASUREITEMSTRUCT* item) {
    ksWin* object = GetWin(GetDlgItem(hwnd, itemId));
    // A control without an object gets 200 by 10, while an object that does not override
    // measureItem answers 200 by 20. Windows may ask for the size while the control is being
    // created, before an object is tied to it.
    ksPoint size = object ? object->measureItem(item) : ksPoint(200, 10);
    item->itemWidth = size.x;
    item->itemHeight = size.y;
    return true;
}

bool ksWin::compareItem(ksEvent& event) {
    COMPAREITEMSTRUCT* item = reinterpret_cast<COMPAREITEMSTRUCT*>(event.lParam);
    ksWin* object = GetWin(GetDlgItem(hwnd, static_cast<int>(event.wParam)));
    // Stays 0, meaning equal, when the control has no object. The order travels in event.result,
    // since the return value just says handled.
    event.result = 0;
    if (object) {
        event.result = object->compareItem(reinterpret_cast<void*>(item->itemData1),
                                           reinterpret_cast<void*>(item->itemData2), item);
    }
    return true;
}

bool ksWin::notified(int, NMHDR* header, LRESULT& result) {
    // The sending window names the control; the id may belong to another.
    ksWin* object = GetWin(header->hwndFrom);
    return object ? object->notified(header, result) : false;
}

bool ksWin::scrolled(int itemId, int code, int position) {
    // dynamic_cast gives null for a null pointer as well as for an object of another class, so one
    // test covers both.
    ksScrollBar* bar = dynamic_cast<ksScrollBar*>(GetWin(GetDlgItem(hwnd, itemId)));
    if (!bar) return false;
    bar->scroll(code, position);
    return true;
}
