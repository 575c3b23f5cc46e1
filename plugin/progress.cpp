#include "progress.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "ksDlg2.h"
#include "progressids.h"

namespace {

// A run shorter than this shows no window.
const DWORD showAfterMs = 500;
// The engine may report far more often; the messages are looked at, and
// the window updated, at most this often.
const DWORD pumpEveryMs = 15;

// The window over the dialog: the label with the share done, the bar, 中止.
class progressWindow : public ksDialogModeless {
public:
    progressWindow(ksWin* parentObject, std::atomic<bool>& stop)
        : ksDialogModeless(parentObject, "PROGRESS"), stop(stop) {}

    using ksDialog::command;
    // 中止 and Esc come as IDCANCEL, the close box as WM_CLOSE: each asks the
    // run to stop, and the window stays until the run has ended, saying so.
    bool command(int id, int) override {
        if (id == ProgressItem::stop) requestStop();
        return true;
    }
    bool onClose() override {
        requestStop();
        return true;
    }

    bool drawItem(int id, DRAWITEMSTRUCT* item) override {
        if (id != ProgressItem::bar) return false;
        RECT frame = item->rcItem;
        DrawEdge(item->hDC, &frame, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        RECT filled = frame;
        filled.right = frame.left + LONG(double(frame.right - frame.left) * share);
        RECT rest = frame;
        rest.left = filled.right;
        FillRect(item->hDC, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
        FillRect(item->hDC, &rest, GetSysColorBrush(COLOR_WINDOW));
        return true;
    }

    // Shows `done` (0 to 1; anything else as the nearest end, NaN as 0) in
    // whole percent.
    void setShare(double done) {
        if (!(done > 0)) done = 0;
        if (done > 1) done = 1;
        int percent = int(done * 100);
        share = done;
        if (percent == shownPercent || stop.load()) return;
        shownPercent = percent;
        char text[64];
        std::snprintf(text, sizeof text, "頂点を処理しています… %d%%", percent);
        SetDlgItemTextA(hwnd, ProgressItem::label, text);
        InvalidateRect(GetDlgItem(hwnd, ProgressItem::bar), nullptr, FALSE);
    }

private:
    void requestStop() {
        if (!stop.exchange(true)) SetDlgItemTextA(hwnd, ProgressItem::label, "中止しています…");
    }

    std::atomic<bool>& stop;
    double share = 0;
    int shownPercent = -1;
};

bool isInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// Places `window` over the middle of `over`.
void centreOver(HWND window, HWND over) {
    RECT outer, own;
    if (!GetWindowRect(over, &outer) || !GetWindowRect(window, &own)) return;
    int width = own.right - own.left, height = own.bottom - own.top;
    int left = outer.left + ((outer.right - outer.left) - width) / 2;
    int top = outer.top + ((outer.bottom - outer.top) - height) / 2;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

progressWindow* windowObject(HWND window) { return dynamic_cast<progressWindow*>(ksWin::GetWin(window)); }

}  // namespace

SnapProgress::SnapProgress(ksWin* dialog) : dialog(dialog), started(GetTickCount()), lastPumped(started) {}

SnapProgress::~SnapProgress() {
    // The dialog first, so that it is the window activated when this goes.
    if (dialogDisabled) EnableWindow(dialog->hwnd, TRUE);
    if (window && IsWindow(window)) DestroyWindow(window);
    if (quitSeen) PostQuitMessage(int(quitCode));
}

void SnapProgress::report(double done) noexcept {
    DWORD now = GetTickCount();
    if (now - lastPumped < pumpEveryMs) return;
    lastPumped = now;
    // A run that reports its end needs no window any more.
    if (!window && !showFailed && done < 1 && now - started >= showAfterMs) show();
    if (progressWindow* shown = windowObject(window)) shown->setShare(done);
    pump();
}

// Without the window (no memory for it) the run goes on as before, its
// messages still pumped.
void SnapProgress::show() noexcept {
    showFailed = true;
    progressWindow* made = nullptr;
    try {
        made = new progressWindow(dialog, stop);
    } catch (...) {
        return;
    }
    if (!made->create()) {
        delete made;
        return;
    }
    window = made->hwnd;
    showFailed = false;
    centreOver(window, dialog->hwnd);
    ShowWindow(window, SW_SHOW);
    EnableWindow(dialog->hwnd, FALSE);
    dialogDisabled = true;
    UpdateWindow(window);
}

// Every message waiting for this thread, except input to any window but the
// progress window: the host's windows paint and answer, the dialog takes no
// click (its own handler turns away a command that comes in anyway).
void SnapProgress::pump() noexcept {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitSeen = true;
            quitCode = message.wParam;
            stop = true;
            continue;
        }
        bool toProgress = window && (message.hwnd == window || IsChild(window, message.hwnd));
        if (!toProgress && isInput(message.message)) continue;
        if (toProgress) {
            progressWindow* shown = windowObject(window);
            if (shown && shown->isDialogMessage(message)) continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
