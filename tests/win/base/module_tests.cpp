// The module object, the DLL's life cycle through the real loader, and the
// small utilities beside them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbout_capture.h"
#include "ksModule.h"
#include "ksSetBuffer.h"
#include "ksUtl3.h"
#include "life_state.h"
#include "temp_dir.h"

namespace {

// What a message box of this process showed before it was closed.
struct SeenBox {
    bool found = false;
    std::string caption;
    std::string text;
};

// EnumWindows calls this once per top-level window; FALSE ends the enumeration at the first match
// and TRUE goes on to the next window. The caller passes the address of an HWND as the LPARAM,
// which stays untouched when nothing matches, so a null handle there means no box yet.
BOOL CALLBACK findVisibleBox(HWND window, LPARAM result) {
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // All three conditions count: other processes can have dialogs of the same class on screen,
    // and a box that is not yet visible may still lack its texts. A class name longer than the
    // buffer arrives cut and cannot equal the six characters compared here.
    if (process != GetCurrentProcessId() || std::strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
}

// Runs on a second thread: waits for the message box, reads it, closes it.
DWORD WINAPI closeMessageBox(void* parameter) {
    SeenBox* seen = static_cast<SeenBox*>(parameter);
    // Polls at most 500 times with 20 ms between tries, so it gives up after roughly 10 seconds.
    // In that case `found` stays false and the thread still ends, although a box that is still
    // open keeps its caller blocked.
    for (int attempt = 0; attempt < 500; ++attempt) {
        HWND box = nullptr;
        EnumWindows(findVisibleBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            char text[256] = "";
            GetWindowTextA(box, text, sizeof text);
            seen->caption = text;
            // The message text sits in a child control of the dialog, reached by its identifier,
            // while the caption is the text of the window itself. Both go through the same buffer,
            // so the caption has to be copied out first.
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen->text = text;
            seen->found = true;
            // Posted only after both texts are read, because the box vanishes once it handles the
            // command. To the box this looks like a press of OK, so the blocked message box call
            // returns IDOK.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(20);
    }
    return 1;
}

// Starts the thread that closes the next message box; join() waits for it.
class BoxCloser {
public:
    // The thread writes straight into `seen`, so this object must not go away before the thread
    // ends; the destructor ensures that by joining. Create the closer before showing the box,
    // because the call that shows it does not return until somebody closes it.
    BoxCloser() { thread = CreateThread(nullptr, 0, closeMessageBox, &seen, 0, nullptr); }
    ~BoxCloser() { join(); }
    // Waiting for the thread's end is what makes `seen` ready to read without a lock. The handle
    // is cleared afterwards, so the destructor's second call falls through and waits for nothing.
    const SeenBox& join() {
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
        return seen;
    }

private:
    SeenBox seen;
    HANDLE thread;
};

// A null module yields the path of the test executable, which StoredPathLoadsAndIsReplaced uses to
// find the DLLs' directory.
std::string moduleFileName(HMODULE module) {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    return path;
}

// GetModuleHandleA does not raise the module's reference count, so asking does not keep a DLL
// loaded.
bool isLoaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// An unset variable gives 0. The value is read through the Windows call, as the C runtime's getenv
// may look at its own older copy of the environment. The count belongs to the process and grows
// from test to test, so tests compare differences.
int terminalRuns() {
    char value[16] = "0";
    GetEnvironmentVariableA(terminalCountVariable, value, sizeof value);
    return std::atoi(value);
}

DWORD WINAPI doNothing(void*) { return 0; }

// kslife.dll loaded through the real loader, its exports at hand.
class DllLifeCycle : public testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA(refuseStartupVariable, nullptr);
        // Were the DLL still loaded, LoadLibraryA would only raise its reference count: no
        // start-up would run and the counters would carry values of an earlier test.
        ASSERT_FALSE(isLoaded("kslife.dll"));
        library = LoadLibraryA("kslife.dll");
        ASSERT_NE(library, nullptr) << "error " << GetLastError();
        getState = reinterpret_cast<LifeStateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "lifeState")));
        // With the entry point at hand, a test can play the loader and send attach and detach
        // reasons itself, in orders the real loader would not produce.
        entryPoint = reinterpret_cast<EntryPointFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "DllEntryPoint")));
        showBox = reinterpret_cast<LifeMessageBoxFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "lifeMessageBox")));
        ASSERT_TRUE(getState && entryPoint && showBox);
    }
    // Runs after a failed assertion too, so the refusal cannot leak into the next test's load. A
    // test that frees the DLL itself must set `library` to null, or it would be freed twice here.
    void TearDown() override {
        SetEnvironmentVariableA(refuseStartupVariable, nullptr);
        if (library) FreeLibrary(library);
    }
    // Returns a snapshot by value, so a test can hold one from before and one from after an
    // action. It calls into the DLL and must not be used once the DLL is unloaded.
    LifeState state() {
        LifeState current;
        getState(&current);
        return current;
    }

    HMODULE library = nullptr;
    LifeStateFunction getState = nullptr;
    EntryPointFunction entryPoint = nullptr;
    LifeMessageBoxFunction showBox = nullptr;
};

TEST_F(DllLifeCycle, LoadingMakesTheModuleObject) {
    LifeState loaded = state();
    EXPECT_TRUE(loaded.hasDll);
    EXPECT_TRUE(loaded.moduleIsDll) << "Module and pDll are the same object";
    EXPECT_EQ(loaded.handle, library);
    EXPECT_FALSE(loaded.ownsHandle) << "the object never frees its own DLL";
    EXPECT_STREQ(loaded.displayName, "kslife");
    EXPECT_EQ(std::string(loaded.fullPath), moduleFileName(library));
    EXPECT_STREQ(loaded.objectName, "ksModule");
    EXPECT_EQ(loaded.startups, 1);
    EXPECT_EQ(loaded.terminals, 0);
}

TEST_F(DllLifeCycle, ThreadsRunTheThreadHooks) {
    LifeState before = state();
    HANDLE thread = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The loader runs the DLL's thread-detach call on the ending thread before its handle is
    // signalled, so both hooks have finished when the wait returns.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    LifeState after = state();
    EXPECT_EQ(after.threadEnters - before.threadEnters, 1);
    EXPECT_EQ(after.threadLeaves - before.threadLeaves, 1);
    EXPECT_EQ(after.tracedLines - before.tracedLines, 2) << "one trace line each";
    EXPECT_EQ(after.startups, 1);
}

TEST_F(DllLifeCycle, MessageBoxWithoutCaptionShowsTheDllName) {
    // Has to come before showBox, which blocks this thread until the closer's thread has answered
    // the box.
    BoxCloser closer;
    EXPECT_EQ(showBox("\x96\x7b\x95\xb6"), IDOK);  // 本文
    const SeenBox& seen = closer.join();
    ASSERT_TRUE(seen.found) << "no message box appeared";
    EXPECT_EQ(seen.caption, "kslife");
    EXPECT_EQ(seen.text, "\x96\x7b\x95\xb6");
}

TEST_F(DllLifeCycle, UnloadAndRefusedStartup) {
    // The end hook is checked through two counters: the DLL's own `terminals`, readable while it
    // is loaded, and the environment variable, which can still be read after the last unload.
    const int runsBefore = terminalRuns();

    EXPECT_TRUE(entryPoint(library, DLL_PROCESS_DETACH, nullptr));
    LifeState detached = state();
    EXPECT_FALSE(detached.hasDll);
    EXPECT_TRUE(detached.moduleIsDll) << "both null";
    EXPECT_EQ(detached.terminals, 1);

    // The second detach finds no object, so it succeeds without running the end hook again and the
    // count stays at 1.
    EXPECT_TRUE(entryPoint(library, DLL_PROCESS_DETACH, nullptr)) << "nothing left to delete";
    EXPECT_EQ(state().terminals, 1);

    SetEnvironmentVariableA(refuseStartupVariable, "1");
    // A refused attach returns FALSE yet leaves the object in place. The detach that follows is
    // what removes it, and it runs the end hook for the second time.
    EXPECT_FALSE(entryPoint(library, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_TRUE(state().hasDll) << "the object exists after a refused start-up";
    EXPECT_TRUE(entryPoint(library, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(state().terminals, 2);
    EXPECT_FALSE(state().hasDll);

    SetEnvironmentVariableA(refuseStartupVariable, nullptr);
    // Attaching again gives the loader's own detach in FreeLibrary an object to delete. That makes
    // the third run: 1 after the first detach, 2 after the refused start-up, 3 after the unload.
    EXPECT_TRUE(entryPoint(library, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_STREQ(state().displayName, "kslife");
    EXPECT_TRUE(entryPoint(library, 99, nullptr)) << "an unknown reason";

    FreeLibrary(library);
    library = nullptr;
    EXPECT_FALSE(isLoaded("kslife.dll"));
    EXPECT_EQ(terminalRuns() - runsBefore, 3) << "two by hand, one by the loader";
}

// Stands outside the fixture because SetUp demands a load that succeeds. When an attach returns
// FALSE, the loader itself sends a detach before it drops the DLL, and that gives the single run
// of the end hook.
TEST(DllLoad, RefusedStartupFailsTheLoadAndCleansUpOnce) {
    const int runsBefore = terminalRuns();
    SetEnvironmentVariableA(refuseStartupVariable, "1");
    HMODULE library = LoadLibraryA("kslife.dll");
    // Read before any other Windows call, since the next one may overwrite the thread's last
    // error.
    DWORD error = GetLastError();
    SetEnvironmentVariableA(refuseStartupVariable, nullptr);
    if (library) FreeLibrary(library);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(terminalRuns() - runsBefore, 1);
    EXPECT_FALSE(isLoaded("kslife.dll"));
}

TEST(ModuleLoad, MissingFileAndSecondLoad) {
    {
        // The inner block ends the object's life before the last check, which looks at what its
        // destructor did.
        ksModule module;
        EXPECT_EQ(module.load("no_such_library.dll"), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(module.errorCode, ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(module.handle(), nullptr);
        EXPECT_FALSE(module.ownsHandle);

        EXPECT_EQ(module.load("ksversion.dll"), 0);
        EXPECT_EQ(module.errorCode, 0);
        HMODULE first = module.handle();
        EXPECT_NE(first, nullptr);
        EXPECT_TRUE(module.ownsHandle);
        // With a library already held, load() reports success but keeps the first handle and does
        // not touch the file named in the call.
        EXPECT_EQ(module.load("kslife.dll"), 0);
        EXPECT_EQ(module.handle(), first);
        EXPECT_FALSE(isLoaded("kslife.dll"));
    }
    EXPECT_FALSE(isLoaded("ksversion.dll")) << "deleting the object frees the library it loaded";
}

TEST(ModuleLoad, StoredPathLoadsAndIsReplaced) {
    std::string path = moduleFileName(nullptr);
    // Keeps everything up to and including the last backslash: "C:\t\run.exe" becomes
    // "C:\t\ksversion.dll".
    path = path.substr(0, path.rfind('\\') + 1) + "ksversion.dll";
    ksModule module(path.c_str());
    EXPECT_EQ(module.displayName, "ksversion");
    EXPECT_STREQ(module.name(), "ksModule");
    // A null name loads the path stored by the constructor, which by itself has only set the
    // names.
    EXPECT_EQ(module.load(nullptr), 0);
    EXPECT_TRUE(isLoaded("ksversion.dll"));

    // Storing another path frees the library held so far and takes the display name from the new
    // file name. The new file is not loaded, so it need not exist.
    EXPECT_EQ(module.storePathname("C:\\Tools\\Other.dll"), 0);
    EXPECT_FALSE(isLoaded("ksversion.dll"));
    EXPECT_EQ(module.handle(), nullptr);
    EXPECT_EQ(module.displayName, "Other");
    EXPECT_STREQ(module.pathname.fullPath, "C:\\Tools\\Other.dll");
}

TEST(ModuleLoad, FailingFreeIsReportedAndTheProcessGoesOn) {
    ksModule module;
    module.moduleHandle = reinterpret_cast<HMODULE>(0x20000000);  // no module there
    module.ownsHandle = true;
    dboutLines.clear();
    // The made-up handle makes FreeLibrary fail. The handle and the ownership flag are cleared all
    // the same, so neither the next unload() nor the destructor tries the bad handle again.
    module.unload();
    EXPECT_TRUE(dboutContains("FreeLibrary(handle())"));
    EXPECT_EQ(module.handle(), nullptr);
    EXPECT_FALSE(module.ownsHandle);
    module.unload();  // nothing held: nothing happens
}

TEST(ModuleMessageBox, CaptionIsGivenOrTheDisplayName) {
    struct Case {
        const char* caption;
        const char* expected;
    };
    const Case cases[] = {{nullptr, "Morvane"}, {"\x91\xe8\x96\xbc", "\x91\xe8\x96\xbc"}};  // 題名
    for (const Case& c : cases) {
        ksModule module;
        module.displayName = "Morvane";
        // Each case needs a closer of its own, because the thread ends after closing one box.
        BoxCloser closer;
        EXPECT_EQ(module.msgBox("text", MB_OK, c.caption), IDOK);
        const SeenBox& seen = closer.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.caption, c.expected);
        EXPECT_EQ(seen.text, "text");
    }
}

TEST(ModuleLock, CountsTheNesting) {
    ksModule module;
    module.threadLock();  // no lock object: nothing happens
    module.threadUnlock();
    ksLock lock;
    module.lock = &lock;
    module.threadLock();
    module.threadLock();
    EXPECT_EQ(lock.nesting, 2);
    module.threadUnlock();
    module.threadUnlock();
    EXPECT_EQ(lock.nesting, 0);
    // `lock` is declared after `module` and is therefore destroyed first; without this line the
    // module would hold a dangling pointer while its own destructor runs.
    module.lock = nullptr;
}

TEST(SetBuffer, FixedUpToTheCapacityHeapAbove) {
    unsigned char fixed[500];
    // Starts out non-null so that the check for null below proves that the function wrote to it.
    unsigned char* allocated = fixed;
    EXPECT_EQ(ksSetBuffer(500, 500, fixed, &allocated), fixed);
    EXPECT_EQ(allocated, nullptr);
    EXPECT_EQ(ksSetBuffer(0, 500, fixed, nullptr), fixed);

    // One byte over the capacity switches to the heap. The caller then owns the block and frees it
    // through `allocated`, which is null when the fixed buffer was used and so can go to delete[]
    // in both cases.
    unsigned char* heap = ksSetBuffer(501, 500, fixed, &allocated);
    EXPECT_NE(heap, fixed);
    EXPECT_EQ(heap, allocated);
    heap[500] = 1;  // all 501 bytes are there
    delete[] allocated;
}

TEST(CostTime, MillisecondsSinceTheStartAlsoAcrossTheWrap) {
    // Every reading of the cost lies between two readings of the counter, so
    // it is known up to the ticks that pass meanwhile (compared modulo 2^32).
    DWORD before = GetTickCount();
    ksSetStartTime();
    DWORD cost = ksCostTime();
    DWORD after = GetTickCount();
    // The start was taken no earlier than `before` and the cost no later than `after`, so their
    // distance bounds the cost. The unsigned difference stays right even if the counter wraps
    // between the two readings.
    EXPECT_LE(cost, after - before) << "right after the start";

    struct Case {
        const char* what;
        DWORD msBeforeStart;  // the start lay this long before the counter's reading
        bool beforeTheWrap;   // ... or this long before the counter wrapped to 0
    };
    const Case cases[] = {
        {"10 ms after the start", 10, false},
        // time0 just below 2^32, the counter (the ticks since the wrap) far below it.
        {"started 10 ms before the counter wrapped", 10, true},
        {"started 1 ms before the counter wrapped", 1, true},
    };
    for (const Case& c : cases) {
        before = GetTickCount();
        // For a start 10 ms before the wrap this is 0 - 10 = 4294967286. With the counter at 5000
        // the cost is 5000 - 4294967286 modulo 2^32 = 5010, which is `lowest`: 5000 ms since the
        // wrap plus the 10 before it.
        time0 = (c.beforeTheWrap ? 0u : before) - c.msBeforeStart;
        cost = ksCostTime();
        after = GetTickCount();
        DWORD lowest = (c.beforeTheWrap ? before : 0u) + c.msBeforeStart;
        // The subtraction is unsigned, so a cost below `lowest` turns into a huge number and fails
        // as well; one comparison checks both ends of the range.
        EXPECT_LE(cost - lowest, after - before)
            << c.what << ": got " << cost << ", expected " << lowest << " to " << lowest + (after - before);
    }
}

TEST(DllGetVersion, ResultsOutputsAndFreeing) {
    struct Case {
        const char* file;
        int expected;
        int major, minor, build, platform;
    };
    const Case cases[] = {
        {"ksversion.dll", 0, 5, 6, 7, 2},
        {"kslife.dll", ERROR_PROC_NOT_FOUND, -1, -1, -1, -1},
        {"no_such_library.dll", ERROR_MOD_NOT_FOUND, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // The outputs start at -1, so the failing cases also show that an error leaves them
        // unwritten.
        int major = -1, minor = -1, build = -1, platform = -1;
        EXPECT_EQ(ksDllGetVersion(c.file, &major, &minor, &build, &platform), c.expected) << c.file;
        EXPECT_EQ(major, c.major) << c.file;
        EXPECT_EQ(minor, c.minor) << c.file;
        EXPECT_EQ(build, c.build) << c.file;
        EXPECT_EQ(platform, c.platform) << c.file;
        EXPECT_FALSE(isLoaded(c.file)) << c.file << " is freed again";
    }
    int minor = -1;
    // Each output pointer may be null; the version part that is asked for still arrives.
    EXPECT_EQ(ksDllGetVersion("ksversion.dll", nullptr, &minor, nullptr, nullptr), 0);
    EXPECT_EQ(minor, 6);
}

}  // namespace
