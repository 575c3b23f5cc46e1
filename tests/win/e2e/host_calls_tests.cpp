// The host's view of a command: every host function call the plug-in makes,
// in order, while a user fails two checks, runs a snap that moves nothing,
// one that moves vertices in each mode, and closes. The sequence is compared
// line by line with the one recorded from an earlier build
// (host_calls_expected.inc), so a change inside the plug-in that the host
// could notice shows here. Also: the wait cursor while the snap works.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

// Copies on the base side, an unreferenced target vertex, one far away, a
// locked and a hidden object around them.
const char* const callDocument =
    "object target\n"
    "v 0.1 0 0\n"
    "v 0 0.2 0\n"
    "v 2.05 0 0\n"
    "v 9 9 9\n"
    "v 2 0.1 0 0\n"
    "v 0.05 0.05 0\n"
    "object base\n"
    "v 0 0 0\n"
    "v 2 0 0\n"
    "v 0 0 0\n"
    "object locked locked\n"
    "v 0 0 0\n"
    "object hidden hidden\n"
    "v 2.1 0 0\n";

const char* const expectedCalls =
#include "host_calls_expected.inc"
    ;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The two commands, journalled.
std::vector<std::string> recordCommands() {
    std::vector<std::string> journal;
    for (bool one2one : {false, true}) {
        removeSettings();
        HostDocument document;
        buildDocument(document, callDocument);
        journal.push_back(one2one ? "# one to one" : "# nearest");
        hostCallJournal = &journal;
        runCommand(document, [&](ScriptedUser& user) {
            user.runSnap({"locked", "base", "0.5", one2one});
            user.runSnap({"target", "target", "0.5", one2one});
            user.runSnap({"target", "base", "0.01", one2one});
            user.runSnap({"target", "base", "0.5", one2one});
            user.waitForDialogGone();
        });
        hostCallJournal = nullptr;
    }
    return journal;
}

TEST(HostCalls, TheSameCallsInTheSameOrderAsRecorded) {
    std::vector<std::string> got = recordCommands();
    std::vector<std::string> expected = linesOf(expectedCalls);
    std::string all;
    for (const std::string& line : got) all += line + "\n";
    for (size_t i = 0; i < std::max(got.size(), expected.size()); i++) {
        std::string g = i < got.size() ? got[i] : "(nothing)";
        std::string e = i < expected.size() ? expected[i] : "(nothing)";
        if (g != e) {
            FAIL() << "call " << i + 1 << ": got " << g << ", expected " << e << "\nthe whole sequence:\n"
                   << all;
        }
    }
}

// The snap asks for vertex counts while it works: the cursor then is the
// wait cursor; after a check's refusal, a run and the command it is the one
// from before again.
TEST(HostCalls, WaitCursorWhileTheSnapWorks) {
    removeSettings();
    HostDocument document;
    buildDocument(document, callDocument);
    const HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    const HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    SetCursor(arrow);
    std::vector<HCURSOR> whileCounting;
    hostCursorsWhileCounting = &whileCounting;
    runCommand(document, [&](ScriptedUser& user) {
        user.runSnap({"locked", "base", "0.5", false});
        user.runSnap({"target", "base", "0.01", false});
        user.runSnap({"target", "base", "0.5", false});
        user.waitForDialogGone();
    });
    hostCursorsWhileCounting = nullptr;
    ASSERT_FALSE(whileCounting.empty()) << "the snap asked for no vertex count";
    for (HCURSOR seen : whileCounting) EXPECT_EQ(seen, wait) << "a count asked for without the wait cursor";
    EXPECT_EQ(GetCursor(), arrow) << "the cursor after the command";
}

}  // namespace
