// A run that takes long shows a progress window over the dialog, with 中止;
// the host's window keeps painting and answering meanwhile. Stopped from the
// window's button, by Esc or from its close box, the run writes nothing, the
// dialog says so and stays, and the next run works. A short run shows no
// window at all. Everything goes through real windows and posted messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "e2e_host.h"
#include "hostwindow.h"
#include "progressids.h"

namespace {

const char* const stoppedMessage = "処理を中止しました。頂点は移動されていません。";

// How long a window may take to appear on a slow, shared machine.
const DWORD kWindowWaitMs = 60000;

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

// Base vertices over a sphere of radius 1, target vertices each at a
// position of its own within 1e-7 of its centre, and a range above the
// radius: for every target vertex every base vertex lies at a squared
// distance that rounds to one of a few floats, so the nearest mode must
// weigh all of them, for each, and the run lasts far longer than any test
// waits. Beside them a small pair whose run moves one vertex.
const int kSphereVertices = 1000000;
const int kCentreVertices = 1000000;

void buildLongRunDocument(HostDocument& document) {
    HostObject* centre = document.addObject("centre");
    HostObject* sphere = document.addObject("sphere");
    const double golden = 3.14159265358979 * (3 - std::sqrt(5.0));
    for (int i = 0; i < kSphereVertices; i++) {
        double z = 1 - 2 * (i + 0.5) / kSphereVertices, r = std::sqrt(1 - z * z);
        sphere->addVertex(float(r * std::cos(golden * i)), float(r * std::sin(golden * i)), float(z));
    }
    for (int i = 0; i < kCentreVertices; i++)
        centre->addVertex(1e-7f * float(i % 101 - 50) / 50, 1e-7f * float(i / 101 % 101 - 50) / 50,
                          1e-7f * float(i / 10201 - 50) / 50);
    HostObject* nearby = document.addObject("near");
    nearby->addVertex(0.1f, 0, 0);
    HostObject* onto = document.addObject("onto");
    onto->addVertex(0, 0, 0);
}

std::string itemText(HWND window, int id) {
    char text[256] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

std::string windowText(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The window with the keyboard focus on the host's thread, where a key
// the user presses goes.
HWND focusOf(DWORD thread, HWND otherwise) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus) return info.hwndFocus;
    return otherwise;
}

struct StopCase {
    const char* label;
    void (*stop)(HWND progress, DWORD hostThread);
};

const StopCase stopCases[] = {
    {"中止 clicked",
     [](HWND progress, DWORD) { PostMessageA(GetDlgItem(progress, ProgressItem::stop), BM_CLICK, 0, 0); }},
    {"Esc pressed",
     [](HWND progress, DWORD hostThread) {
         HWND focus = focusOf(hostThread, progress);
         PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
         PostMessageA(focus, WM_KEYUP, VK_ESCAPE, LPARAM(0xC0010001u));
     }},
    {"the close box", [](HWND progress, DWORD) { PostMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0); }},
};

// While the run works: the progress window as the user sees it, the host
// alive, and the dialog turning away a second 実行, 閉じる and its close box.
void checkWhileRunning(ScriptedUser& user, HWND progress) {
    EXPECT_EQ(windowText(progress), "Morvane");
    EXPECT_EQ(itemText(progress, ProgressItem::label).rfind("頂点を処理しています", 0), 0u)
        << "the label says \"" << itemText(progress, ProgressItem::label) << "\"";
    EXPECT_EQ(itemText(progress, ProgressItem::stop), "中止");
    EXPECT_EQ(GetWindow(progress, GW_OWNER), user.dialog) << "the progress window is not owned by the dialog";
    EXPECT_FALSE(IsWindowEnabled(user.dialog)) << "the dialog takes input while the run works";

    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(user.hostWindow, WM_NULL, 0, 0, SMTO_NORMAL, kWindowWaitMs, &answer), 0)
        << "the host's window did not answer while the run worked";
    long painted = hostWindowPaints;
    RedrawWindow(user.hostWindow, nullptr, nullptr, RDW_INVALIDATE);
    for (DWORD waited = 0; hostWindowPaints == painted && waited < kWindowWaitMs; waited += 10) Sleep(10);
    EXPECT_GT(hostWindowPaints, painted) << "the host's window did not paint while the run worked";

    user.clickLater(SnapDialogItem::execute);
    user.clickLater(SnapDialogItem::close);
    PostMessageA(user.dialog, WM_CLOSE, 0, 0);
    // Sent, so that both clicks above have been handled once it returns.
    SendMessageTimeoutA(user.dialog, WM_NULL, 0, 0, SMTO_NORMAL, kWindowWaitMs, &answer);
}

TEST(ProgressWindow, ALongRunIsStoppedNothingMovesAndTheDialogWorksOn) {
    HostDocument document;
    buildLongRunDocument(document);
    HostObject* centre = document.object(0);
    const std::vector<MQPoint> centreBefore = centre->positions;
    if (!hostMainWindow) createHostMainWindow();
    ShowWindow(hostMainWindow, SW_SHOWNOACTIVATE);
    const DWORD hostThread = GetCurrentThreadId();

    for (const StopCase& c : stopCases) {
        SCOPED_TRACE(c.label);
        removeSettings();
        document.object(2)->positions[0] = MQPoint{0.1f, 0, 0};
        centre->resetCounts();
        ProgressWindowCount counted;
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            user.type(SnapDialogItem::targetEdit, "centre");
            user.type(SnapDialogItem::baseEdit, "sphere");
            user.type(SnapDialogItem::rangeEdit, "2");
            if (user.isChecked(SnapDialogItem::one2oneCheck)) user.click(SnapDialogItem::one2oneCheck);
            user.clickLater(SnapDialogItem::execute);
            HWND progress = user.waitForProgressWindow(kWindowWaitMs);
            if (!progress) return;
            checkWhileRunning(user, progress);
            c.stop(progress, hostThread);

            MessageSeen seen;
            if (!user.readMessage(seen)) return;
            EXPECT_EQ(seen.text, stoppedMessage);
            EXPECT_EQ(seen.caption, "Morvane");
            EXPECT_FALSE(IsWindow(progress)) << "the progress window outlived the run";
            EXPECT_TRUE(IsWindowEnabled(user.dialog)) << "the dialog did not get its input back";
            EXPECT_TRUE(user.dialogStaysOpen());
            EXPECT_EQ(centre->setVertexCalls, 0) << "a stopped run wrote vertices";

            // The next run, a short one, works as ever and closes the dialog.
            seen = user.runSnap({"near", "onto", "0.5", false});
            EXPECT_EQ(seen.text, "1 個の頂点を処理しました");
            user.waitForDialogGone();
        });
        EXPECT_EQ(run.result, TRUE);
        ASSERT_EQ(run.messages.size(), 2u) << "expected the stop and the count, nothing else";
        EXPECT_EQ(progressWindowsMade, 1) << "progress windows made";
        EXPECT_EQ(
            std::memcmp(centre->positions.data(), centreBefore.data(), centreBefore.size() * sizeof(MQPoint)),
            0)
            << "the stopped run's target changed";
        EXPECT_TRUE(samePoint(document.object(2)->positions[0], MQPoint{0, 0, 0}));
    }
    ShowWindow(hostMainWindow, SW_HIDE);
}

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
