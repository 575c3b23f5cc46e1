// A long run's sign of life and its stop. The engine reports its progress
// on the host's thread as it works; from about half a second into the run a
// small window over the snap dialog shows how far it is, with 中止 (or Esc,
// or its close box) to stop the run. Meanwhile the thread's messages are
// pumped so that the host's windows keep painting and answering, while no
// window but the progress window takes the user's input.
#pragma once

#include <windows.h>

#include <atomic>

#include "ksWin.h"

class SnapProgress {
public:
    // `dialog` is the window the progress window stands over and whose
    // input it takes for the time it is shown.
    explicit SnapProgress(ksWin* dialog);
    // Closes the window and gives the dialog its input back.
    ~SnapProgress();
    SnapProgress(const SnapProgress&) = delete;
    SnapProgress& operator=(const SnapProgress&) = delete;

    // The engine's progress callback: `done` is the share of the run done.
    void report(double done) noexcept;
    // What the engine looks at to stop; set by 中止, Esc or the close box
    // (and by a WM_QUIT, which is posted again afterwards).
    const std::atomic<bool>* stopRequest() const { return &stop; }
    bool stopped() const { return stop.load(); }

private:
    void show() noexcept;
    void pump() noexcept;

    ksWin* dialog;
    DWORD started;
    DWORD lastPumped;
    HWND window = nullptr;  // the progress window, once shown
    bool showFailed = false;
    bool dialogDisabled = false;
    bool quitSeen = false;
    WPARAM quitCode = 0;
    std::atomic<bool> stop{false};
};
