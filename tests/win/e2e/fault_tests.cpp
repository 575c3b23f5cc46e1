// A run that meets a fault, not a shortage: the host's target changes its
// vertex count while the run reads it. The user is told an error stopped
// the run (not that memory ran short), nothing is written, the dialog stays,
// the fault's description goes to the debug output, and once the host
// behaves again 実行 works.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

const char* const faultMessage = "処理中にエラーが発生したため、頂点は移動されませんでした。";
const char* const memoryMessage = "メモリが不足したため、頂点は移動されませんでした。";

// The object whose count grows by one after its first answer while set.
std::atomic<HostObject*> growingObject(nullptr);
std::atomic<int> answersGiven(0);

int __stdcall growingCount(MQObject obj) {
    HostObject* object = objectOf(obj);
    int count = int(object->positions.size());
    if (object != growingObject) return count;
    return answersGiven++ == 0 ? count : count + 1;
}

// What the process wrote to the debug output: the system raises it as an
// exception that a vectored handler sees first.
std::mutex debugLinesLock;
std::vector<std::string> debugLines;

LONG CALLBACK keepDebugOutput(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        std::lock_guard<std::mutex> hold(debugLinesLock);
        debugLines.push_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

bool debugOutputHas(const std::string& part) {
    std::lock_guard<std::mutex> hold(debugLinesLock);
    for (const std::string& line : debugLines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(Fault, AnErrorIsToldApartFromShortageNothingWrittenAndTheDialogWorksOn) {
    HMODULE plugin = pluginModule();
    ASSERT_NE(plugin, nullptr);
    ReboundHostFunction rebound(plugin, "MQObj_GetVertexCount", reinterpret_cast<void*>(growingCount));
    ASSERT_EQ(rebound.found, 1) << "expected the plug-in to hold MQObj_GetVertexCount in one pointer";
    PVOID handler = AddVectoredExceptionHandler(1, keepDebugOutput);
    ASSERT_NE(handler, nullptr);

    for (bool one2one : {false, true}) {
        SCOPED_TRACE(one2one ? "one to one" : "nearest");
        removeSettings();
        {
            std::lock_guard<std::mutex> hold(debugLinesLock);
            debugLines.clear();
        }
        HostDocument document;
        buildDocument(document, u8"object 対象\nv 0.1 0 0\nv 5 0 0\nobject 基準\nv 0 0 0\n");
        HostObject* target = document.object(0);
        answersGiven = 0;
        growingObject = target;
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            MessageSeen seen = user.runSnap({"対象", "基準", "0.5", one2one});
            EXPECT_EQ(seen.text, faultMessage);
            EXPECT_NE(seen.text, memoryMessage);
            EXPECT_EQ(seen.caption, "Morvane");
            EXPECT_TRUE(seen.okButtonOnly && seen.informationIcon)
                << "expected an OK button and the information icon";
            EXPECT_TRUE(user.dialogStaysOpen());
            EXPECT_EQ(target->setVertexCalls, 0) << "a run that met a fault wrote vertices";
            growingObject = nullptr;
            if (user.clickAndReadMessage(SnapDialogItem::execute, seen)) {
                EXPECT_EQ(seen.text, "1 個の頂点を処理しました");
            }
            user.waitForDialogGone();
        });
        growingObject = nullptr;
        EXPECT_EQ(run.result, TRUE);
        EXPECT_TRUE(debugOutputHas("vertex count changed"))
            << "the fault was not written to the debug output";
        EXPECT_TRUE(samePoint(target->positions[0], MQPoint{0, 0, 0}));
    }
    RemoveVectoredExceptionHandler(handler);
}

}  // namespace
