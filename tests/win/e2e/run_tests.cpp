// Runs of the command: the snap through the dialog, how the dialog ends and
// what it saves, two commands in a row, the host window while it runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <clocale>
#include <cmath>
#include <string>

#include "e2e_host.h"

namespace {

// Two target vertices near base vertex 0, one near base vertex 1, one far
// from everything and one unreferenced.
const char* const runDocument =
    u8"object 対象\n"
    "v 0.1 0 0\n"
    "v 0 0.2 0\n"
    "v 2.05 0 0\n"
    "v 9 9 9\n"
    "v 2 0.1 0 0\n"
    "object 基準\n"
    "v 0 0 0\n"
    "v 2 0 0\n"
    "object 鍵 locked\n"
    "v 0 0 0\n"
    "object 影 hidden\n"
    "v 2.1 0 0\n";

// The slot must hold an object with that vertex; neither is checked here.
void expectPosition(HostDocument& document, int slot, int vertex, MQPoint expected) {
    const MQPoint& got = document.object(slot)->positions[vertex];
    EXPECT_TRUE(samePoint(got, expected)) << "slot " << slot << " vertex " << vertex << ": got "
                                          << describe(got) << ", expected " << describe(expected);
}

// The array has one entry for each of the five target vertices in runDocument, including those
// expected to stay.
struct SnapCase {
    const char* label;
    const char* target;
    const char* base;
    bool one2one;
    const char* expectedMessage;
    MQPoint expected[5];  // the target's vertices afterwards
};

// All rows use range 0.5. Nearest mode moves the vertices 0.1 and 0.2 from base vertex 0 and the
// one 0.05 from base vertex 1, three in all. One to one lets base vertex 0 be used once, so the
// vertex at 0.2 stays and the count is 2. The locked base has just a vertex at the origin, the
// hidden one just a vertex at 2.1, which gives 2 and 1. The fifth vertex is 0.1 from base vertex 1
// but unreferenced, so it stays in each row.
const SnapCase snapCases[] = {
    {"nearest mode",
     "対象",
     "基準",
     false,
     "3 個の頂点を処理しました",
     {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {9, 9, 9}, {2, 0.1f, 0}}},
    {"one to one: the nearer target vertex takes base vertex 0",
     "対象",
     "基準",
     true,
     "2 個の頂点を処理しました",
     {{0, 0, 0}, {0, 0.2f, 0}, {2, 0, 0}, {9, 9, 9}, {2, 0.1f, 0}}},
    {"a locked base is accepted",
     "対象",
     "鍵",
     false,
     "2 個の頂点を処理しました",
     {{0, 0, 0}, {0, 0, 0}, {2.05f, 0, 0}, {9, 9, 9}, {2, 0.1f, 0}}},
    {"a hidden base is accepted when typed",
     "対象",
     "影",
     false,
     "1 個の頂点を処理しました",
     {{0.1f, 0, 0}, {0, 0.2f, 0}, {2.1f, 0, 0}, {9, 9, 9}, {2, 0.1f, 0}}},
};

TEST(CommandRun, RunThatMovesVerticesReportsSavesClosesAndReturns1) {
    for (const SnapCase& snap : snapCases) {
        SCOPED_TRACE(snap.label);
        removeSettings();
        HostDocument document;
        buildDocument(document, runDocument);
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            MessageSeen seen = user.runSnap({snap.target, snap.base, "0.5", snap.one2one});
            EXPECT_EQ(seen.text, snap.expectedMessage);
            EXPECT_EQ(seen.caption, "Morvane");
            // The script clicks nothing after reading the message, so the dialog can only be gone
            // if the plug-in closed it.
            EXPECT_TRUE(user.waitForDialogGone()) << "the dialog should close itself after the run";
        });
        EXPECT_EQ(run.result, TRUE);
        for (int v = 0; v < 5; v++) expectPosition(document, 0, v, snap.expected[v]);
        // The settings are written as the dialog closes, so they are read after the command has
        // returned. Indexing a missing key yields an empty string, which fails the comparison.
        auto values = settingsValues();
        EXPECT_EQ(values["targetName"], snap.target);
        EXPECT_EQ(values["baseName"], snap.base);
        EXPECT_EQ(values["one2one"], snap.one2one ? "1" : "0");
        // The typed "0.5" comes back with six decimals, because the number is saved and not the
        // text.
        EXPECT_EQ(values["range"], "0.500000");
    }
}

// Hidden objects are looked up by typed name. The vertex at 2.1 is 0.1 from the base vertex at 2,
// and with a single target vertex both modes give the same result.
TEST(CommandRun, HiddenObjectTypedAsTargetIsSnapped) {
    removeSettings();
    HostDocument document;
    buildDocument(document, runDocument);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.runSnap({"影", "基準", "0.5"}).text, "1 個の頂点を処理しました");
        user.waitForDialogGone();
    });
    EXPECT_EQ(run.result, TRUE);
    expectPosition(document, 3, 0, {2, 0, 0});
}

// The closest pair in the document is 0.05 apart, so range 0.01 reaches nothing.
TEST(CommandRun, RunThatMovesNothingReportsZeroAndTheDialogStays) {
    removeSettings();
    HostDocument document;
    buildDocument(document, runDocument);
    auto before = vertexPositions(document);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.runSnap({"対象", "基準", "0.01"}).text, "0 個の頂点を処理しました");
        EXPECT_TRUE(user.dialogStaysOpen());
        // Checked while the dialog is still open, before the close button saves; afterwards the
        // file must exist.
        EXPECT_FALSE(settingsExist()) << "a run by itself saves nothing";
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    // The close button saves settings but leaves the result FALSE, which reports whether the
    // document changed.
    EXPECT_EQ(run.result, FALSE);
    EXPECT_EQ(vertexPositions(document)[0].size(), before[0].size());
    for (size_t v = 0; v < before[0].size(); v++) expectPosition(document, 0, int(v), before[0][v]);
    EXPECT_EQ(settingsValues()["range"], "0.010000");
}

// The whole file is compared as bytes, so key order, CRLF line ends and number formats are all
// pinned. The names are swapped from their usual roles and nothing is run, so closing must save
// entries just as typed.
TEST(CommandRun, CloseSavesAllFiveKeysInOrder) {
    removeSettings();
    HostDocument document;
    buildDocument(document, runDocument);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        user.type(SnapDialogItem::targetEdit, "基準");
        user.type(SnapDialogItem::baseEdit, "対象");
        user.type(SnapDialogItem::rangeEdit, "0.25");
        user.click(SnapDialogItem::one2oneCheck);  // one to one was on
        user.click(SnapDialogItem::currentIgnoredRadio);
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    EXPECT_EQ(run.result, FALSE);
    EXPECT_EQ(
        settingsText(),
        "[Morvane]\r\ntargetName=基準\r\nbaseName=対象\r\ncurrent=2\r\none2one=0\r\nrange=0.250000\r\n");
}

// The stored text has forms the plug-in does not write itself: one2one=7 where it saves 0 or 1,
// and range=2.5 where it would save 2.500000. Even a save of unchanged values would therefore
// alter the file and show.
TEST(CommandRun, CancelEscAndCloseBoxSaveNothing) {
    const char* const stored =
        "[Morvane]\r\ntargetName=対象\r\nbaseName=基準\r\ncurrent=1\r\none2one=7\r\nrange=2.5\r\n";
    // Pairs a label with a member function of the script's user, so one loop body covers the three
    // ways out.
    struct Way {
        const char* label;
        void (ScriptedUser::*leave)();
    };
    const Way ways[] = {{"cancel", &ScriptedUser::cancel},
                        {"Esc", &ScriptedUser::pressEsc},
                        {"close box", &ScriptedUser::closeWithCloseBox}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        writeSettings(stored);
        HostDocument document;
        buildDocument(document, runDocument);
        ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
            // Entries are changed before leaving, so a save by mistake would also store different
            // values.
            user.type(SnapDialogItem::targetEdit, "影");
            user.type(SnapDialogItem::rangeEdit, "9");
            user.click(SnapDialogItem::currentIgnoredRadio);
            (user.*way.leave)();
            user.waitForDialogGone();
        });
        EXPECT_EQ(run.result, FALSE);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(settingsText(), stored);
    }
}

// The dialog is filled in and closed without a run, then opened again on the same document; what
// the second one shows has to come from the file.
TEST(CommandRun, SecondCommandReadsWhatTheFirstSaved) {
    removeSettings();
    HostDocument document;
    buildDocument(document, runDocument);
    runCommand(document, [](ScriptedUser& user) {
        user.type(SnapDialogItem::targetEdit, "対象");
        user.type(SnapDialogItem::baseEdit, "鍵");
        user.type(SnapDialogItem::rangeEdit, "0.75");
        // With no settings file one to one starts checked, so this click turns it off, and the
        // second dialog must show it off.
        user.click(SnapDialogItem::one2oneCheck);
        user.click(SnapDialogItem::currentAsBaseRadio);
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    ScriptedRun second = runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.text(SnapDialogItem::targetEdit), "対象");
        EXPECT_EQ(user.text(SnapDialogItem::baseEdit), "鍵");
        EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), "0.750000");
        EXPECT_FALSE(user.isChecked(SnapDialogItem::one2oneCheck));
        // All three radio buttons are read, to prove that just the stored choice is set.
        EXPECT_FALSE(user.isChecked(SnapDialogItem::currentAsTargetRadio));
        EXPECT_TRUE(user.isChecked(SnapDialogItem::currentAsBaseRadio));
        EXPECT_FALSE(user.isChecked(SnapDialogItem::currentIgnoredRadio));
        // The stored names are also selected in the lists: the first object at index 0, the locked
        // one at index 2.
        EXPECT_EQ(user.selection(SnapDialogItem::targetList), 0);
        EXPECT_EQ(user.selection(SnapDialogItem::baseList), 2) << "the base list shows the locked object";
        user.cancel();
        user.waitForDialogGone();
    });
    EXPECT_EQ(second.result, FALSE);
}

// The plug-in stays loaded between commands, so a "moved" flag kept from the first would make the
// second return TRUE. The second command is cancelled at once to expose that.
TEST(CommandRun, CommandWithoutAMovingRunReturns0AfterOneThatMoved) {
    removeSettings();
    HostDocument document;
    buildDocument(document, runDocument);
    ScriptedRun first = runCommand(document, [](ScriptedUser& user) {
        user.runSnap({"対象", "基準", "0.5"});
        user.waitForDialogGone();
    });
    EXPECT_EQ(first.result, TRUE);
    ScriptedRun second = runCommand(document, [](ScriptedUser& user) {
        user.cancel();
        user.waitForDialogGone();
    });
    EXPECT_EQ(second.result, FALSE) << "the document did not change in the second command";
}

TEST(CommandRun, SettingsFileLiesBesideTheDllWhateverTheWorkingDirectory) {
    removeSettings();
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof previous, previous);
    std::string elsewhere = pluginFolder() + "elsewhere";
    // Fails without harm when the folder is left from an earlier run.
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    // A file left there by an earlier run would make the last check fail.
    DeleteFileA((elsewhere + "\\Morvane.INI").c_str());
    ASSERT_TRUE(SetCurrentDirectoryA(elsewhere.c_str()));
    HostDocument document;
    buildDocument(document, runDocument);
    runCommand(document, [](ScriptedUser& user) {
        // No object has this name; closing saves it all the same, since the checks belong to a run
        // and not to the close button.
        user.type(SnapDialogItem::targetEdit, "ここ");
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and before other tests run.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(settingsValues()["targetName"], "ここ");
    EXPECT_EQ(GetFileAttributesA((elsewhere + "\\Morvane.INI").c_str()), INVALID_FILE_ATTRIBUTES);
}

// No settings are removed first, because nothing checked here depends on them.
TEST(CommandRun, HostWindowOwnsTheDialogAndIsDisabledWhileItRuns) {
    HostDocument document;
    buildDocument(document, runDocument);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        // Read from inside the script, while the dialog is up; after the command the same window
        // must be enabled again, or the host would be left unusable.
        EXPECT_FALSE(IsWindowEnabled(user.hostWindow));
        user.cancel();
        user.waitForDialogGone();
    });
    EXPECT_TRUE(run.dialogOwnedByHostWindow);
    EXPECT_TRUE(run.hostWindowDisabledDuringDialog);
    EXPECT_TRUE(IsWindowEnabled(hostMainWindow));
}

// French writes decimals with a comma, so locale-aware code would show "0,500000" and read "1.25"
// as 1. Both directions are covered: the value loaded from the file and the one typed and saved.
TEST(CommandRun, RangeUsesAFullStopWhateverTheLocale) {
    writeSettings("[Morvane]\r\nrange=0.5\r\n");
    // Setting the locale returns null when it is not available, and the test then stops with the
    // locale unchanged.
    ASSERT_NE(std::setlocale(LC_ALL, "French_France.1252"), nullptr);
    HostDocument document;
    buildDocument(document, runDocument);
    runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), "0.500000");
        user.type(SnapDialogItem::rangeEdit, "1.25");
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    // Restored before the file is checked, as the locale is shared by later tests in the process.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(settingsValues()["range"], "1.250000");
}

}  // namespace

namespace {

// Built by direct calls, with names in the host's own encoding, to place NaN and values near the
// float limit. Differences such as -3e38 minus 3e38 overflow a float to infinity, as do squares of
// such sizes, and comparisons with NaN are false; none of these may count as within 0.5. Just the
// vertex at 0.1 has a base vertex in reach, so the count is 1.
TEST(CommandRun, NotANumberAndHugeCoordinatesAreNeverWithinRange) {
    removeSettings();
    HostDocument document;
    HostObject* target = document.addObject("対象");
    target->addVertex(NAN, 0, 0);
    target->addVertex(3e38f, 0, 0);
    target->addVertex(-3e38f, 3e38f, 0);
    target->addVertex(0.1f, 0, 0);
    HostObject* base = document.addObject("基準");
    base->addVertex(0, 0, 0);
    base->addVertex(NAN, NAN, NAN);
    // Shares its x with the second target vertex, so that difference is 0 and y alone, 1e38 apart,
    // must keep the two from matching.
    base->addVertex(3e38f, 1e38f, 0);
    ScriptedRun run = runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.runSnap({"対象", "基準", "0.5"}).text, "1 個の頂点を処理しました");
        user.waitForDialogGone();
    });
    EXPECT_EQ(run.result, TRUE);
    // NaN is tested by itself because samePoint would report even an untouched NaN vertex as
    // different.
    EXPECT_TRUE(std::isnan(target->positions[0].x));
    expectPosition(document, 0, 1, {3e38f, 0, 0});
    expectPosition(document, 0, 2, {-3e38f, 3e38f, 0});
    expectPosition(document, 0, 3, {0, 0, 0});
}

}  // namespace
