// A run that cannot get the memory it needs: the host declares the target
// with 2,147,483,647 vertices, more than a 32-bit process can hold. The user
// reads the memory message, nothing is written, the dialog stays open, and
// once the host declares the real count again 実行 works.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <string>

#include "e2e_host.h"

namespace {

const char* const memoryMessage = "メモリが不足したため、頂点は移動されませんでした。";

// The object whose count is declared huge while set; the user's thread
// clears it while the host's thread waits in the dialog.
std::atomic<HostObject*> hugeObject(nullptr);

int __stdcall declaredCount(MQObject obj) {
    HostObject* object = objectOf(obj);
    return object == hugeObject ? INT_MAX : int(object->positions.size());
}

struct MemoryCase {
    const char* label;
    bool one2one;
    bool runAgain;  // after the message: 実行 once the count is real, or cancel
};

const MemoryCase memoryCases[] = {
    {"nearest, then run again", false, true},
    {"one to one, then run again", true, true},
    {"nearest, then cancel", false, false},
    {"one to one, then cancel", true, false},
};

TEST(OutOfMemory, MessageNothingWrittenDialogStaysAndARunAfterwardsWorks) {
    HMODULE plugin = pluginModule();
    ASSERT_NE(plugin, nullptr);
    ReboundHostFunction rebound(plugin, "MQObj_GetVertexCount", reinterpret_cast<void*>(declaredCount));
    ASSERT_EQ(rebound.found, 1) << "expected the plug-in to hold MQObj_GetVertexCount in one pointer";

    for (const MemoryCase& c : memoryCases) {
        SCOPED_TRACE(c.label);
        removeSettings();
        HostDocument document;
        buildDocument(document, u8"object 対象\nv 0.1 0 0\nv 5 0 0\nobject 基準\nv 0 0 0\n");
        HostObject* target = document.object(0);
        hugeObject = target;
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            MessageSeen seen = user.runSnap({"対象", "基準", "0.5", c.one2one});
            EXPECT_EQ(seen.text, memoryMessage);
            EXPECT_EQ(seen.caption, "Morvane");
            EXPECT_TRUE(seen.okButtonOnly && seen.informationIcon)
                << "expected an OK button and the information icon";
            EXPECT_TRUE(user.dialogStaysOpen());
            EXPECT_EQ(target->setVertexCalls, 0) << "a failed run wrote vertices";
            hugeObject = nullptr;
            if (!c.runAgain) {
                user.cancel();
                user.waitForDialogGone();
                return;
            }
            if (user.clickAndReadMessage(SnapDialogItem::execute, seen)) {
                EXPECT_EQ(seen.text, "1 個の頂点を処理しました");
            }
            user.waitForDialogGone();
        });
        hugeObject = nullptr;
        EXPECT_EQ(run.result, c.runAgain ? TRUE : FALSE);
        MQPoint expected = c.runAgain ? MQPoint{0, 0, 0} : MQPoint{0.1f, 0, 0};
        EXPECT_TRUE(samePoint(target->positions[0], expected))
            << "got " << describe(target->positions[0]) << ", expected " << describe(expected);
        EXPECT_TRUE(samePoint(target->positions[1], MQPoint{5, 0, 0}));
        EXPECT_EQ(settingsExist(), c.runAgain) << "only the moving run's close saves";
    }
}

}  // namespace
