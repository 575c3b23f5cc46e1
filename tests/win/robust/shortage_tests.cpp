// The plug-in's heap stays exhausted: from the k-th allocation of a run (or
// of opening the dialog) on, every one fails, or only the k-th, for every k
// until a run meets no failure. Warm (after runs in the same process) and
// cold (a process of its own, whose first command it is): each run ends with
// the host alive, the memory message with nothing written or the exact
// result, no worker thread left behind, and the processor left alone.
#include "robust_run.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "allochook.h"

// A cold run's process is told what to run through this variable.
const char* const kColdVariable = "MORVANE_COLD_RUN";

// And which of the runs going on at once it is.
const char* const kColdSlotVariable = "MORVANE_COLD_SLOT";

// A cold run's process loads a copy of its own: the sweeping one, and the
// other cold runs going on, hold theirs.
std::string pluginFolder() {
    const char* slot = std::getenv(kColdSlotVariable);
    return thisModuleFolder() + (slot ? "shortage-cold-plugin-" + std::string(slot) : "shortage-plugin") +
           "\\";
}

namespace {

// 40,000 x 40,000: above the count from which runs share their work among
// worker threads.
const int kSide = 200;
const int kCount = kSide * kSide;

// A scene of stored vertices whose exact result is that of a run no failure
// met, taken in the same process.
struct Scene {
    const char* label;
    void (*make)(HostObject& target, HostObject& base);
    const char* range;
};

// Base vertices on a unit lattice, every 50th a copy of the one before;
// target vertices halfway between two of them (a tie), on one, or off the
// lattice within range of one.
void makeTies(HostObject& target, HostObject& base) {
    for (int i = 0; i < kCount; i++) {
        float x = float(i % kSide), y = float(i / kSide);
        if (i % 50 == 49)
            base.addVertex(base.positions.back().x, base.positions.back().y, 0);
        else
            base.addVertex(x, y, 0);
        int kind = i % 3;
        target.addVertex(kind == 0 ? x + 0.5f : kind == 1 ? x : x + 0.25f, kind == 2 ? y + 0.25f : y, 0);
    }
}

// A dense patch with one stray vertex far off in each object.
void makeStray(HostObject& target, HostObject& base) {
    for (int i = 0; i < kCount; i++) {
        float x = 0.01f * float(i % kSide), y = 0.01f * float(i / kSide);
        base.addVertex(i == 0 ? 1e7f : x, y, 0);
        target.addVertex(i == 1 ? 1e7f : x + 0.002f, y + 0.001f, 0);
    }
}

const Scene scenes[] = {{"ties", makeTies, "0.6"}, {"stray vertex", makeStray, "0.004"}};

struct Form {
    const char* label;
    bool andLater;
};
const Form forms[] = {{"the k-th failing", false}, {"the k-th and all after failing", true}};

// A sweep stops after so many allocations: a run needing more is a fault of
// its own.
const long kMostAllocations = 2000;

int threadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) count++;
    CloseHandle(snapshot);
    return count;
}

ULONGLONG processCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

// Processor time over a short while once the command has returned: a
// spinning thread takes all of it.
ULONGLONG cpuMsWhileIdle() {
    Sleep(50);
    ULONGLONG before = processCpuMs();
    Sleep(200);
    return processCpuMs() - before;
}
const ULONGLONG kIdleAllowedMs = 60;

// The document of a scene, with its exact result: the target's positions
// after a run that met no failure.
struct Document {
    HostDocument document;
    HostObject* target;
    HostObject* base;
    std::vector<MQPoint> start, exact;
    long long exactMoves = 0;

    explicit Document(const Scene& scene)
        : target(document.addObject("target")), base(document.addObject("base")) {
        scene.make(*target, *base);
        start = target->positions;
    }
    void restore() {
        target->positions = start;
        target->resetCounts();
        base->resetCounts();
    }
    long long moved() const {
        long long n = 0;
        for (size_t i = 0; i < start.size(); i++)
            n += std::memcmp(&start[i], &target->positions[i], sizeof(MQPoint)) != 0;
        return n;
    }
    bool isExact() const {
        return std::memcmp(target->positions.data(), exact.data(), exact.size() * sizeof(MQPoint)) == 0;
    }
    bool untouched() const { return target->setVertexCalls == 0 && moved() == 0; }
};

// What one run came to, as the user and the document show it; empty when it
// is the exact result or the memory message with nothing written.
std::string judgeRun(const MessageSeen& seen, const Document& doc) {
    if (doc.base->setVertexCalls != 0) return "the base object was written to";
    if (seen.text == memoryMessage)
        return doc.untouched() ? "" : "the memory message, but the target was written";
    if (seen.text != countMessage(doc.exactMoves)) return "the message \"" + seen.text + "\"";
    return doc.isExact() ? "" : "the count message, but not the exact result";
}

// What a command's runs came to: the messages read, whether the last run
// met no failure, and what went wrong (empty when nothing did).
struct CommandOutcome {
    std::vector<MessageSeen> seen;
    bool complete = false;
    std::string failure;
};

// One command: the user presses 実行 for k = failAt onwards, the hook armed
// before the click and disarmed as the message is read, until a run moves
// vertices (which closes the dialog), meets no failure or goes wrong.
CommandOutcome sweepRuns(Document& doc, bool one2one, const Scene& scene, AllocationFailer& failer,
                         const Form& form, long& failAt) {
    CommandOutcome outcome;
    runCommand(doc.document, [&](ScriptedUser& user) {
        user.timeoutMs = 15000;
        prepareRun(user, one2one, scene.range);
        const int threadsIdle = threadsOfThisProcess();
        long counted = 0;
        user.whenMessageRead = [&](const MessageSeen&) { counted = failer.disarm(); };
        while (failAt < kMostAllocations) {
            doc.restore();
            failer.arm(failAt, form.andLater);
            MessageSeen seen;
            bool shown = user.clickAndReadMessage(SnapDialogItem::execute, seen);
            if (!shown) counted = failer.disarm();
            std::string at = "allocation " + std::to_string(failAt) + ": ";
            outcome.complete = counted < failAt;
            failAt++;
            if (!shown) {
                outcome.failure = at + "no message";
                break;
            }
            outcome.seen.push_back(seen);
            std::string wrong = judgeRun(seen, doc);
            int threadsNow = threadsOfThisProcess();
            if (wrong.empty() && threadsNow != threadsIdle)
                wrong = std::to_string(threadsNow - threadsIdle) + " threads left after the run";
            if (wrong.empty() && outcome.complete && seen.text == memoryMessage)
                wrong = "the memory message with no allocation failing";
            if (!wrong.empty()) {
                outcome.failure = at + wrong;
                break;
            }
            if (seen.text != memoryMessage || outcome.complete) break;
        }
        // A run that moved vertices closes the dialog itself.
        if (!outcome.failure.empty()) user.tearDown();
        if (outcome.seen.empty() || outcome.seen.back().text == memoryMessage) user.cancel();
        user.waitForDialogGone();
    });
    return outcome;
}

// The exact result of a scene in a mode, from a run no failure meets.
void takeExact(Document& doc, bool one2one, const Scene& scene) {
    doc.restore();
    runCommand(doc.document, [&](ScriptedUser& user) {
        prepareRun(user, one2one, scene.range);
        MessageSeen seen;
        if (user.clickAndReadMessage(SnapDialogItem::execute, seen))
            doc.exactMoves = std::atoll(seen.text.c_str());
        user.waitForDialogGone();  // a run that moves vertices closes the dialog
    });
    doc.exact = doc.target->positions;
    ASSERT_GT(doc.exactMoves, 0) << "the scene moves nothing";
    ASSERT_EQ(doc.moved(), doc.exactMoves) << "vertices moved in the run that met no failure";
}

// The warm sweeps: all in this process, after runs that met no failure.
TEST_F(Robust, RunsEndExactOrInTheMessageWhileMemoryStaysShort) {
    AllocationFailer failer(plugin()->module);
    ASSERT_TRUE(failer.installed()) << "the plug-in's allocation imports were not all found";
    for (const Scene& scene : scenes) {
        for (const Mode& mode : modes) {
            Document doc(scene);
            takeExact(doc, mode.one2one, scene);
            for (const Form& form : forms) {
                SCOPED_TRACE(std::string(scene.label) + ", " + mode.label + ", " + form.label);
                long failAt = 1;
                CommandOutcome outcome;
                while (!outcome.complete && outcome.failure.empty() && failAt < kMostAllocations)
                    outcome = sweepRuns(doc, mode.one2one, scene, failer, form, failAt);
                // No thread is left after a run (each run checks): once is enough.
                EXPECT_LT(cpuMsWhileIdle(), kIdleAllowedMs) << "ms of processor time after the commands";
                EXPECT_EQ(outcome.failure, "");
                EXPECT_TRUE(outcome.complete)
                    << "no run completed within " << kMostAllocations << " allocations";
                std::printf("[ %s, %s, %s: %ld allocations swept ]\n", scene.label, mode.label, form.label,
                            failAt - 1);
            }
        }
    }
}

// Opening the dialog with allocation `failAt` failing (and all after it):
// the dialog opens, or the memory message appears over the host window and
// the command returns having changed nothing.
CommandOutcome openOnce(Document& doc, AllocationFailer& failer, long failAt, bool andLater) {
    CommandOutcome outcome;
    doc.restore();
    long counted = 0;
    if (!hostMainWindow) createHostMainWindow();
    PluginLoader* loaded = plugin();
    ScriptedRun run = runWithScriptedUser(
        hostMainWindow,
        [&] {
            failer.arm(failAt, andLater);
            return loaded->modifyObject(0, doc.document.handle());
        },
        [&](ScriptedUser& user) {
            HWND shown = user.waitForDialog();
            counted = failer.disarm();
            if (!shown) return;
            char text[512] = {};
            GetDlgItemTextA(shown, 0xFFFF, text, sizeof text);
            if (GetDlgItem(shown, SnapDialogItem::targetEdit)) {
                user.cancel();
                user.waitForDialogGone();
            } else if (std::string(text) == memoryMessage) {
                PostMessageA(shown, WM_COMMAND, IDOK, 0);
                user.dialog = nullptr;
            } else {
                outcome.failure = std::string("a box saying \"") + text + "\"";
                user.tearDown();
            }
        });
    if (counted == 0) counted = failer.disarm();
    std::string at = "allocation " + std::to_string(failAt) + " of opening: ";
    for (const std::string& failure : run.failures) outcome.failure += at + "scripted user: " + failure;
    if (outcome.failure.empty() && run.result != FALSE)
        outcome.failure = at + "the command reported a change";
    if (outcome.failure.empty() && !doc.untouched()) outcome.failure = at + "the target was written";
    outcome.complete = counted < failAt;
    return outcome;
}

TEST_F(Robust, OpeningTheDialogEndsInTheDialogOrTheMessageWhileMemoryStaysShort) {
    AllocationFailer failer(plugin()->module);
    ASSERT_TRUE(failer.installed());
    Document doc(scenes[0]);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.label);
        long failAt = 1;
        for (CommandOutcome outcome; !outcome.complete && failAt < kMostAllocations; failAt++) {
            outcome = openOnce(doc, failer, failAt, form.andLater);
            ASSERT_EQ(outcome.failure, "");
        }
        EXPECT_LT(cpuMsWhileIdle(), kIdleAllowedMs) << "ms of processor time after the commands";
        std::printf("[ opening, %s: %ld allocations swept ]\n", form.label, failAt - 1);
    }
}

// Runs `body` on a thread made for it, one that has never called into the
// plug-in, and waits for its end.
DWORD WINAPI runBody(LPVOID body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

void onFreshThread(const std::function<void()>& body) {
    HANDLE thread = CreateThread(nullptr, 0, runBody, const_cast<std::function<void()>*>(&body), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// A host whose command comes from a thread of its own (with a window of its
// own there), new to the plug-in each time, while one of the command's first
// allocations fails, or all from it on: the dialog opens, or the memory
// message appears, and the process goes on.
TEST_F(Robust, ACommandFromAFreshThreadEndsInTheDialogOrTheMessageWhileMemoryIsShort) {
    AllocationFailer failer(plugin()->module);
    ASSERT_TRUE(failer.installed());
    Document doc(scenes[0]);
    for (const Form& form : forms) {
        for (long failAt = 1; failAt <= 8; failAt++) {
            SCOPED_TRACE(std::string(form.label) + ", allocation " + std::to_string(failAt));
            CommandOutcome outcome;
            onFreshThread([&] {
                HWND mainThreadWindow = hostMainWindow;
                createHostMainWindow();
                outcome = openOnce(doc, failer, failAt, form.andLater);
                destroyHostMainWindow();
                hostMainWindow = mainThreadWindow;
            });
            EXPECT_EQ(outcome.failure, "");
        }
    }
}

// A cold run: what the process is to run, from kColdVariable: the scene,
// the mode, the form, k, and whether k counts from opening the dialog or
// from pressing 実行. It ends the process with kColdComplete or kColdMet when
// the run held (kColdMet: an allocation failed), or anything else when not.
struct ColdRun {
    int scene, one2one, andLater;
    long failAt;
    int opening;
};
const int kColdMet = 40, kColdComplete = 41;

std::string coldArguments(const ColdRun& run) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %ld %d", run.scene, run.one2one, run.andLater, run.failAt,
                  run.opening);
    return text;
}

// Runs in the cold process: the first command of the process meets the
// failures; a second one, meeting none, gives the exact result.
TEST(ShortageCold, OneRun) {
    const char* wanted = std::getenv(kColdVariable);
    if (!wanted) GTEST_SKIP() << "run by the cold sweep only";
    SetUnhandledExceptionFilter(reportCrash);
    ColdRun cold{};
    ASSERT_EQ(std::sscanf(wanted, "%d %d %d %ld %d", &cold.scene, &cold.one2one, &cold.andLater, &cold.failAt,
                          &cold.opening),
              5);
    const Scene& scene = scenes[cold.scene];
    ASSERT_NE(plugin(), nullptr);
    AllocationFailer failer(plugin()->module);
    ASSERT_TRUE(failer.installed());
    Document doc(scene);
    CommandOutcome outcome;
    std::vector<MQPoint> afterFailing;
    MessageSeen seen;
    if (cold.opening) {
        outcome = openOnce(doc, failer, cold.failAt, cold.andLater != 0);
    } else {
        runCommand(doc.document, [&](ScriptedUser& user) {
            user.timeoutMs = 15000;
            prepareRun(user, cold.one2one != 0, scene.range);
            long counted = 0;
            user.whenMessageRead = [&](const MessageSeen&) { counted = failer.disarm(); };
            failer.arm(cold.failAt, cold.andLater != 0);
            if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) {
                counted = failer.disarm();
                outcome.failure = "no message";
            }
            outcome.complete = counted < cold.failAt;
            if (user.dialogStaysOpen()) user.cancel();
            user.waitForDialogGone();
        });
        afterFailing = doc.target->positions;
        bool wroteWhileFailing = doc.target->setVertexCalls != 0;
        takeExact(doc, cold.one2one != 0, scene);
        doc.target->positions = afterFailing;
        doc.target->setVertexCalls = wroteWhileFailing ? 1 : 0;
        if (outcome.failure.empty()) outcome.failure = judgeRun(seen, doc);
    }
    EXPECT_LT(cpuMsWhileIdle(), kIdleAllowedMs) << "ms of processor time after the command";
    if (!outcome.failure.empty()) std::fprintf(stderr, "cold run %s: %s\n", wanted, outcome.failure.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    if (outcome.failure.empty() && !HasFailure()) ExitProcess(outcome.complete ? kColdComplete : kColdMet);
}

// Starts this program for one cold run, its output but failures dropped;
// null when it could not be started.
HANDLE startCold(const ColdRun& run, int slot) {
    SetEnvironmentVariableA(kColdVariable, coldArguments(run).c_str());
    SetEnvironmentVariableA(kColdSlotVariable, std::to_string(slot).c_str());
    std::string command = "\"" + thisModulePath() + "\" --gtest_filter=ShortageCold.OneRun";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nothing =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nothing;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(kColdVariable, nullptr);
    SetEnvironmentVariableA(kColdSlotVariable, nullptr);
    CloseHandle(nothing);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD exitCodeOf(HANDLE process) {
    DWORD code = DWORD(-2);
    if (!process) return DWORD(-1);
    if (WaitForSingleObject(process, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, 9);
    CloseHandle(process);
    return code;
}

// The cold sweeps, a process per run. The process start costs most of a
// cold run (about a second under Wine), so every k is swept where a cold
// start can differ from a warm one, the k-th and all after it failing on the
// ties scene and on opening the dialog; the other sweeps take every fourth k
// (and the run that meets no failure). The sweep is shared among programs
// run side by side, each in a Wine prefix of its own (kColdShareVariable,
// "s/n": share s of n takes every n-th k from the s-th on); within a share
// the cold processes run one at a time, so that no two of them meet in one
// prefix.
const char* const kColdShareVariable = "MORVANE_COLD_SHARE";

TEST(ShortageColdSweep, FirstRunsOfTheProcessEndExactOrInTheMessage) {
    const char* shareText = std::getenv(kColdShareVariable);
    if (!shareText) GTEST_SKIP() << "run by the cold shares, each in a prefix of its own";
    int share = 0, shares = 0;
    ASSERT_EQ(std::sscanf(shareText, "%d/%d", &share, &shares), 2) << shareText;
    ASSERT_TRUE(shares > 0 && share >= 0 && share < shares) << shareText;
    struct Sweep {
        int scene;
        bool one2one;
        int opening;
        bool andLater;
        long stride;
    };
    std::vector<Sweep> sweeps;
    for (int opening : {0, 1})
        for (int scene = 0; scene < (opening ? 1 : 2); scene++)
            for (bool one2one : {false, true})
                for (bool andLater : {true, false}) {
                    if (opening && one2one) continue;
                    bool everyK = andLater && scene == 0;
                    sweeps.push_back({scene, one2one, opening, andLater, everyK ? 1 : 4});
                }
    for (const Sweep& sweep : sweeps) {
        std::string label = std::string(sweep.opening ? "opening" : scenes[sweep.scene].label) + ", " +
                            (sweep.one2one ? "one to one" : "nearest") + ", " +
                            forms[sweep.andLater ? 1 : 0].label;
        SCOPED_TRACE(label);
        bool complete = false;
        long failAt = 1 + share * sweep.stride;
        for (; !complete && failAt < kMostAllocations; failAt += shares * sweep.stride) {
            DWORD code = exitCodeOf(
                startCold({sweep.scene, sweep.one2one, sweep.andLater, failAt, sweep.opening}, share));
            EXPECT_TRUE(code == DWORD(kColdMet) || code == DWORD(kColdComplete))
                << "allocation " << failAt << ": the cold run ended with code " << code;
            complete = code == DWORD(kColdComplete);
            if (HasFailure()) return;
        }
        std::printf("[ cold, %s, share %d of %d: swept to allocation %ld ]\n", label.c_str(), share + 1,
                    shares, failAt - 1);
    }
}

}  // namespace
