// The checks made before a run: each refusal shows its message with the
// dialog as owner and leaves the dialog open and the document untouched.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "e2e_host.h"

namespace {

// The u8 prefix on the first piece makes the whole joined literal UTF-8. With range 1 the first
// object's vertices both lie within reach of the second's (0.1 and 0.9 away), so a check that let
// such a run through would move something. With range 0.5 just the vertex at 0 is in reach.
const char* const checkDocument =
    u8"object 対象\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "object 基準\n"
    "v 0.1 0 0\n"
    "object 固定 locked\n"
    "v 0.2 0 0\n"
    "object 隠れ hidden\n"
    "v 0.3 0 0\n"
    "object 同名\n"
    "v 5 0 0\n"
    "object 同名\n"
    "v 5.1 0 0\n";

// Names are std::string because some are built from longName at start-up.
struct CheckCase {
    const char* label;
    std::string target;
    std::string base;
    const char* range;
    std::string expected;  // CP932
};

// The leading space separates the name from the text and is expected even when the name is empty.
const std::string notFound = " オブジェクトが見つかりません!";
const std::string rangeMessage = "処理範囲は正の値でなくてはなりません!";
const std::string longName(299, 'n');

// Rows with more than one fault pin the order of the checks: with both names unknown and range 0,
// the range message must win. The row with two objects of one name expects both lookups to end at
// the same object, so its 5 and 5.1 vertices never meet. A 302-byte name must be reported as its
// first 299 bytes.
const CheckCase checkCases[] = {
    {"range not a number", "対象", "基準", "abc", rangeMessage},
    {"range zero", "対象", "基準", "0", rangeMessage},
    {"range negative", "対象", "基準", "-1.5", rangeMessage},
    {"range checked before the names", "無い", "無い", "0", rangeMessage},
    {"empty target", "", "基準", "1", notFound},
    {"unknown target", "無い", "基準", "1", "無い" + notFound},
    {"locked target", "固定", "基準", "1", "固定 はロックされています!"},
    {"unknown base", "対象", "無い", "1", "無い" + notFound},
    {"empty base", "対象", "", "1", notFound},
    {"target and base the same", "対象", "対象", "1", "同じオブジェクトです!"},
    {"two objects of one name", "同名", "同名", "1", "同じオブジェクトです!"},
    {"longest name the edit gives", longName, "基準", "1", longName + notFound},
    {"longer name cut to 299 bytes", longName + "xyz", "基準", "1", longName + notFound},
    {"longest base name", "対象", longName, "1", longName + notFound},
};

// Each row starts without settings and with a fresh document, so no refusal can depend on the one
// before it.
TEST(CheckParam, EachRefusalShowsItsMessageAndChangesNothing) {
    for (const CheckCase& check : checkCases) {
        SCOPED_TRACE(check.label);
        removeSettings();
        HostDocument document;
        buildDocument(document, checkDocument);
        auto before = vertexPositions(document);

        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            MessageSeen seen = user.runSnap({check.target, check.base, check.range});
            EXPECT_EQ(seen.text, check.expected);
            EXPECT_EQ(seen.caption, "Morvane");
            EXPECT_TRUE(seen.okButtonOnly);
            EXPECT_TRUE(seen.informationIcon);
            EXPECT_TRUE(user.dialogStaysOpen()) << "the dialog closed after a refused check";
            // Leaving by cancel matters: the close button would save settings and break the check
            // below that no file exists.
            user.cancel();
            user.waitForDialogGone();
        });

        // One message in all, so cancelling after the refusal must not raise a second.
        EXPECT_EQ(run.messages.size(), 1u);
        EXPECT_EQ(run.result, FALSE);
        EXPECT_FALSE(settingsExist());
        auto after = vertexPositions(document);
        for (size_t slot = 0; slot < before.size(); slot++)
            for (size_t v = 0; v < before[slot].size(); v++)
                EXPECT_TRUE(samePoint(before[slot][v], after[slot][v]))
                    << "slot " << slot << " vertex " << v << " moved to " << describe(after[slot][v]);
    }
}

TEST(CheckParam, RefusedRunCanBeCorrectedAndRunAgain) {
    removeSettings();
    HostDocument document;
    buildDocument(document, checkDocument);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.runSnap({"固定", "基準", "0.5"}).text, "固定 はロックされています!");
        EXPECT_EQ(user.text(SnapDialogItem::targetEdit), "固定") << "the user's entries stay";
        // Just the target is retyped; base and range are still those of the refused run, which
        // shows that the entries are read anew at each click.
        user.type(SnapDialogItem::targetEdit, "対象");
        MessageSeen seen;
        if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
        // The vertex at 0 moves 0.1 to the base vertex; the one at 1 is 0.9 away, beyond 0.5.
        EXPECT_EQ(seen.text, "1 個の頂点を処理しました");
        user.waitForDialogGone();
    });
    EXPECT_EQ(run.result, TRUE);
    EXPECT_TRUE(samePoint(document.object(0)->positions[0], MQPoint{0.1f, 0, 0}))
        << describe(document.object(0)->positions[0]);
}

}  // namespace
