// Object names from a host that does not end them with NUL inside the
// buffer (it copies the way strncpy does): the plug-in still reads each name
// as at most the buffer less one byte, in its lists, as the current object's
// name and when it looks a name up.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "e2e_host.h"

namespace {

// The stand-in host answers MQObj_GetName correctly. This one fills the
// buffer and leaves it unterminated when the name is as long as the buffer.
void __stdcall unterminatedName(MQObject obj, char* buffer, int size) {
    if (size > 0) std::strncpy(buffer, objectOf(obj)->name.c_str(), size_t(size));
}

TEST(ObjectNames, NamesThatFillTheBufferAreCutInsideIt) {
    const std::string longName(1200, 'a');
    const std::string name999(999, 'a');
    const std::string name299(299, 'a');
    HMODULE plugin = pluginModule();
    ASSERT_NE(plugin, nullptr);
    ReboundHostFunction rebound(plugin, "MQObj_GetName", reinterpret_cast<void*>(unterminatedName));
    ASSERT_EQ(rebound.found, 1) << "expected the plug-in to hold MQObj_GetName in one pointer";

    struct Case {
        const char* label;
        std::string name;          // of the host's current object, listed in both lists
        std::string listed;        // the entry the lists show for it
        std::string targetOnOpen;  // the current object's name as the start-up rule writes it
    };
    const Case cases[] = {
        {"longer than both buffers", longName, name999, name299},
        {"exactly the list buffer", std::string(1000, 'a'), name999, name299},
        {"exactly the current-name buffer", std::string(300, 'a'), std::string(300, 'a'), name299},
        {"one byte short of the current-name buffer", name299, name299, name299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        removeSettings();
        HostDocument document;
        buildDocument(document, u8"object 対象\nv 0.1 0 0\nobject 基準\nv 0 0 0\n");
        document.addObject(c.name)->addVertex(5, 5, 5);
        document.currentObject = 2;
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            EXPECT_EQ(user.entries(SnapDialogItem::targetList).back(), c.listed) << "target list";
            EXPECT_EQ(user.entries(SnapDialogItem::baseList).back(), c.listed) << "base list";
            EXPECT_EQ(user.text(SnapDialogItem::targetEdit), c.targetOnOpen);
            // Looking the names up passes the long one without reading past it.
            user.runSnap({"対象", "基準", "1"});
            user.waitForDialogGone();
        });
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_EQ(run.messages[0].text, "1 個の頂点を処理しました");
        EXPECT_EQ(run.result, TRUE);
    }
}

}  // namespace
