// What the programs of the crowded-host rows share: the plug-in copy, one
// command run with a scripted user, and the judgement of a run of the
// lattice scene: exactly the scene's moves with the count message, or the
// memory message with nothing written.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "hostdoc.h"
#include "hostwindow.h"
#include "lattice_scene.h"
#include "plugincopy.h"
#include "pluginloader.h"
#include "scripteduser.h"

const size_t MB = size_t(1) << 20;
const char* const memoryMessage = "メモリが不足したため、頂点は移動されませんでした。";

inline std::string countMessage(long long moved) { return std::to_string(moved) + " 個の頂点を処理しました"; }

// Each program has a plug-in copy of its own, so its settings file is its own.
std::string pluginFolder();

inline PluginLoader* plugin() {
    static PluginLoader* started = startPluginCopyOrFail(pluginFolder());
    return started;
}

// Runs the command on the document while `script` plays the user.
inline ScriptedRun runCommand(
    HostDocument& document, const std::function<void(ScriptedUser&)>& script,
    const std::function<void()>& whenReturned = [] {}) {
    if (!hostMainWindow) createHostMainWindow();
    PluginLoader* loaded = plugin();
    ScriptedRun run = runWithScriptedUser(
        hostMainWindow,
        [&] {
            BOOL result = loaded->modifyObject(0, document.handle());
            whenReturned();
            return result;
        },
        [&](ScriptedUser& user) {
            if (user.waitForDialog()) script(user);
        });
    for (const std::string& failure : run.failures) ADD_FAILURE() << "scripted user: " << failure;
    return run;
}

inline void prepareRun(ScriptedUser& user, bool one2one, const char* range = lattice::range) {
    user.type(SnapDialogItem::targetEdit, "target");
    user.type(SnapDialogItem::baseEdit, "base");
    user.type(SnapDialogItem::rangeEdit, range);
    if (user.isChecked(SnapDialogItem::one2oneCheck) != one2one) user.click(SnapDialogItem::one2oneCheck);
}

inline std::string firstWrongWrites(const HostObject& object) {
    std::string text;
    for (const std::string& line : object.writes.firstWrong) text += "\n  " + line;
    return text;
}

// What a run came to, as the user saw it and as the document shows it.
enum class Outcome { exact, refused, wrong };

// The count message with exactly the scene's moves, or the memory message
// with no write at all; anything else is a failure.
inline Outcome judge(const MessageSeen& seen, const lattice::Scene& scene) {
    const WriteCheck& writes = scene.target->writes;
    EXPECT_EQ(scene.base->setVertexCalls, 0) << "the base object was written to";
    if (seen.text == memoryMessage) {
        EXPECT_EQ(seen.caption, "Morvane");
        EXPECT_EQ(scene.target->setVertexCalls, 0)
            << "the memory message, but the target was written to" << firstWrongWrites(*scene.target);
        return scene.target->setVertexCalls == 0 ? Outcome::refused : Outcome::wrong;
    }
    long long expected = scene.expectedMoves();
    EXPECT_EQ(seen.text, countMessage(expected));
    EXPECT_EQ(writes.wrong, 0) << "wrong writes, the first:" << firstWrongWrites(*scene.target);
    EXPECT_EQ(writes.correct, expected) << "correct moves";
    bool exact = seen.text == countMessage(expected) && writes.wrong == 0 && writes.correct == expected;
    return exact ? Outcome::exact : Outcome::wrong;
}

struct Mode {
    const char* label;
    bool one2one;
};
const Mode modes[] = {{"nearest", false}, {"one to one", true}};

// A crash ends the program at once, saying where, instead of waiting for a
// debugger that never comes.
inline LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "crash: exception %08lx at %p\n", exception->ExceptionRecord->ExceptionCode,
                 exception->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

class Robust : public testing::Test {
protected:
    void SetUp() override {
        SetUnhandledExceptionFilter(reportCrash);
        ASSERT_NE(plugin(), nullptr);
        std::string settings = pluginFolder() + "Morvane.INI";
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings.c_str());
        DeleteFileA(settings.c_str());
    }
};
