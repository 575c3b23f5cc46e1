// A short run shows no progress window at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "e2e_host.h"
#include "progressids.h"

namespace {

// Progress windows made on the host's thread, counted by their bar as the
// system creates it.
std::atomic<int> progressWindowsMade(0);

LRESULT CALLBACK countProgressWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA* created = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        if ((created->style & WS_CHILD) && INT_PTR(created->hMenu) == ProgressItem::bar)
            progressWindowsMade++;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts on the calling thread (the host's) while it lives.
struct ProgressWindowCount {
    HHOOK hook;
    ProgressWindowCount()
        : hook(SetWindowsHookExA(WH_CBT, countProgressWindows, nullptr, GetCurrentThreadId())) {
        progressWindowsMade = 0;
    }
    ~ProgressWindowCount() {
        if (hook) UnhookWindowsHookEx(hook);
    }
};

TEST(ProgressWindow, AShortRunShowsNone) {
    HostDocument document;
    buildDocument(document, u8"object 対象\nv 0.1 0 0\nv 5 0 0\nobject 基準\nv 0 0 0\n");
    for (bool one2one : {false, true}) {
        SCOPED_TRACE(one2one ? "one to one" : "nearest");
        removeSettings();
        document.object(0)->positions[0] = MQPoint{0.1f, 0, 0};
        ProgressWindowCount counted;
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            MessageSeen seen = user.runSnap({"対象", "基準", "0.5", one2one});
            EXPECT_EQ(seen.text, "1 個の頂点を処理しました");
            user.waitForDialogGone();
        });
        EXPECT_NE(counted.hook, nullptr) << "the window hook could not be set";
        EXPECT_EQ(progressWindowsMade, 0) << "progress windows made by a short run";
        EXPECT_EQ(run.result, TRUE);
    }
}

}  // namespace
