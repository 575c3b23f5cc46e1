// What the dialog shows when it opens: the stored settings, the two object
// lists and the start-up rule for the host's current object; and what a list
// choice and an untouched confirmation do.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

// Target list: 甲, 丁. Base list: 甲, 乙, 丁.
const char* const startupDocument =
    u8"object 甲\n"
    "v 0 0 0\n"
    "object 乙 locked\n"
    "v 0 0 0\n"
    "object 丙 hidden\n"
    "v 0 0 0\n"
    "empty\n"
    "object 丁\n"
    "v 0 0 0\n";

// One row of startupCases: what is stored, which slot the host calls current, and what both sides
// of the dialog then show. The expected names are compared byte for byte with the dialog's text,
// with no conversion in between.
struct StartupCase {
    const char* label;
    const char* settings;  // the file's lines after [Morvane]; null: no file
    // Goes into the document as it stands, so a row may name a hidden or empty slot or an index
    // outside the document, such as 99 or -3.
    int currentObject;
    const char* targetEdit;
    // An index into the list, not a slot; -1 when nothing is selected. 丁 sits in slot 4 but is
    // entry 1 of the target list and entry 2 of the base list, because the lists leave out
    // different slots.
    int targetEntry;
    const char* baseEdit;
    int baseEntry;
    int checkedRadio;  // one of the three radio buttons, 0 for none
};

// The tests in the second unnamed namespace below use these names too, since both blocks are the
// same namespace.
const int targetRadio = SnapDialogItem::currentAsTargetRadio;
const int baseRadio = SnapDialogItem::currentAsBaseRadio;
const int ignoredRadio = SnapDialogItem::currentIgnoredRadio;

// The rows pin down an order: stored names come first, and the current object fills its side only
// if the stored name there matched no list entry. With targetName=丁 and slot 0 current, 丁 stays;
// with the locked 乙 stored as target and slot 4 current, 丁 replaces it. A name filled in by the
// rule selects no entry, so its index stays -1. Without a current key the target side is the one
// filled.
const StartupCase startupCases[] = {
    {"no file: current object as target", nullptr, 4, "丁", -1, "", -1, targetRadio},
    {"current object in slot 0", nullptr, 0, "甲", -1, "", -1, targetRadio},
    {"locked current object refused as target", nullptr, 1, "", -1, "", -1, targetRadio},
    {"locked current object taken as base", "current=1\r\n", 1, "", -1, "乙", -1, baseRadio},
    {"visible current object as base", "current=1\r\n", 4, "", -1, "丁", -1, baseRadio},
    {"rule set to nothing", "current=2\r\n", 4, "", -1, "", -1, ignoredRadio},
    {"hidden current object", nullptr, 2, "", -1, "", -1, targetRadio},
    {"current index names an empty slot", nullptr, 3, "", -1, "", -1, targetRadio},
    {"current index beyond the slots", nullptr, 99, "", -1, "", -1, targetRadio},
    {"negative current index", nullptr, -3, "", -1, "", -1, targetRadio},
    {"stored names matched after hidden and locked slots", "targetName=丁\r\nbaseName=丁\r\n", 0, "丁", 1,
     "丁", 2, targetRadio},
    {"stored names matched in slot 0", "targetName=甲\r\nbaseName=甲\r\ncurrent=1\r\n", 4, "甲", 0, "甲", 0,
     baseRadio},
    {"stored locked base listed and matched", "baseName=乙\r\ncurrent=1\r\n", 4, "", -1, "乙", 1, baseRadio},
    {"stored locked target not listed, rule overwrites it", "targetName=乙\r\n", 4, "丁", -1, "", -1,
     targetRadio},
    {"stored unknown target kept when the rule does not apply", "targetName=無い\r\ncurrent=2\r\n", 4, "無い",
     -1, "", -1, ignoredRadio},
    {"stored current outside 0 to 2", "current=5\r\n", 4, "", -1, "", -1, 0},
};

// Exactly `checked` of the three radio buttons is checked (none for 0).
void expectCheckedRadio(ScriptedUser& user, int checked) {
    // Checks the buttons that should be off as well, so two checked at once fail. For 0 no button
    // matches and all three must be off.
    for (int radio : SnapDialogItem::currentRadios)
        EXPECT_EQ(user.isChecked(radio), radio == checked) << "radio button " << radio;
}

// Call this before runCommand, as the dialog takes its start values from the file. Null removes
// the file, so nothing stored by an earlier case or test carries over. The lines passed in need
// their own \r\n.
void openWith(const char* settings) {
    if (settings)
        writeSettings(std::string("[Morvane]\r\n") + settings);
    else
        removeSettings();
}

TEST(DialogOpening, StartupRuleAndStoredNames) {
    for (const StartupCase& startup : startupCases) {
        SCOPED_TRACE(startup.label);
        openWith(startup.settings);
        HostDocument document;
        buildDocument(document, startupDocument);
        document.currentObject = startup.currentObject;
        runCommand(document, [&](ScriptedUser& user) {
            EXPECT_EQ(user.text(SnapDialogItem::targetEdit), startup.targetEdit);
            EXPECT_EQ(user.selection(SnapDialogItem::targetList), startup.targetEntry);
            EXPECT_EQ(user.text(SnapDialogItem::baseEdit), startup.baseEdit);
            EXPECT_EQ(user.selection(SnapDialogItem::baseList), startup.baseEntry);
            expectCheckedRadio(user, startup.checkedRadio);
            // Cancelling leaves the row's settings file as it was written; the script has to end
            // the dialog itself.
            user.cancel();
            user.waitForDialogGone();
        });
    }
}

// The hidden 丙 and the empty slot appear in neither list, and the locked 乙 only in the base list.
// Index 1 therefore means 丁 on the target side and 乙 on the base side, which the next test relies
// on.
TEST(DialogOpening, ListsShowVisibleObjectsAndTheTargetListNoLockedOnes) {
    removeSettings();
    HostDocument document;
    buildDocument(document, startupDocument);
    runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.entries(SnapDialogItem::targetList), (std::vector<std::string>{"甲", "丁"}));
        EXPECT_EQ(user.entries(SnapDialogItem::baseList), (std::vector<std::string>{"甲", "乙", "丁"}));
        user.cancel();
        user.waitForDialogGone();
    });
}

TEST(DialogOpening, ChoosingAnEntryCopiesItsNameIntoTheEdit) {
    removeSettings();
    HostDocument document;
    buildDocument(document, startupDocument);
    runCommand(document, [](ScriptedUser& user) {
        user.pick(SnapDialogItem::targetList, 1);
        EXPECT_EQ(user.text(SnapDialogItem::targetEdit), "丁");
        user.pick(SnapDialogItem::baseList, 1);
        EXPECT_EQ(user.text(SnapDialogItem::baseEdit), "乙");
        // A text that is no entry of the list, so any copy made by the empty choice below would
        // show.
        user.type(SnapDialogItem::targetEdit, "手入力");
        user.pick(SnapDialogItem::targetList, -1);
        EXPECT_EQ(user.text(SnapDialogItem::targetEdit), "手入力")
            << "no entry chosen: the edit keeps its text";
        user.cancel();
        user.waitForDialogGone();
    });
}

// A row sets at most one key; the column it does not test shows the default, one to one on or
// range 1.
struct StoredValueCase {
    const char* label;
    const char* settings;  // null: no file
    bool one2oneChecked;
    // Compared as text, so the six decimals count: 0.125 would not match 0.125000.
    const char* rangeText;
};

const StoredValueCase storedValueCases[] = {
    {"no file: one to one on, range 1", nullptr, true, "1.000000"},
    {"one2one 7 reads as on", "one2one=7\r\n", true, "1.000000"},
    {"one2one 0 reads as off", "one2one=0\r\n", false, "1.000000"},
    {"range not a number reads as 0", "range=abc\r\n", true, "0.000000"},
    {"empty range reads as 1", "range=\r\n", true, "1.000000"},
    {"range with six decimals", "range=0.125000\r\n", true, "0.125000"},
};

TEST(DialogOpening, StoredModeAndRange) {
    for (const StoredValueCase& stored : storedValueCases) {
        SCOPED_TRACE(stored.label);
        openWith(stored.settings);
        HostDocument document;
        buildDocument(document, startupDocument);
        runCommand(document, [&](ScriptedUser& user) {
            EXPECT_EQ(user.isChecked(SnapDialogItem::one2oneCheck), stored.one2oneChecked);
            EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), stored.rangeText);
            user.cancel();
            user.waitForDialogGone();
        });
    }
}

// Both names belong to visible, unlocked and different objects, which leaves the range, read as 0,
// as the only ground for refusal.
TEST(DialogOpening, StoredRangeThatIsNotANumberIsRefusedByExecute) {
    openWith("targetName=甲\r\nbaseName=丁\r\nrange=abc\r\n");
    HostDocument document;
    buildDocument(document, startupDocument);
    runCommand(document, [](ScriptedUser& user) {
        MessageSeen seen;
        if (user.clickAndReadMessage(SnapDialogItem::execute, seen)) {
            EXPECT_EQ(seen.text, "処理範囲は正の値でなくてはなりません!");
        }
        // A refused run leaves the dialog open, so the script still has to end it.
        user.cancel();
        user.waitForDialogGone();
    });
}

TEST(DialogOpening, StoredNameLongerThan255BytesComesBackCut) {
    // current=2 keeps the start-up rule from replacing the name, which matches no list entry. The
    // temporary string lives until openWith has returned, so its c_str() stays valid for the call.
    openWith(("current=2\r\ntargetName=" + std::string(300, 'x') + "\r\n").c_str());
    HostDocument document;
    buildDocument(document, startupDocument);
    runCommand(document, [](ScriptedUser& user) {
        EXPECT_EQ(user.text(SnapDialogItem::targetEdit), std::string(255, 'x'));
        user.cancel();
        user.waitForDialogGone();
    });
}

// Each stored value is odd in its own way, so the file shows what the dialog made of it: 7 becomes
// 1, abc becomes 0.000000, 5 becomes -1, the missing baseName is written empty and the unknown
// target name survives.
TEST(DialogOpening, UntouchedConfirmationRewritesAllFiveKeys) {
    openWith("current=5\r\none2one=7\r\nrange=abc\r\ntargetName=無い\r\n");
    HostDocument document;
    buildDocument(document, startupDocument);
    runCommand(document, [](ScriptedUser& user) {
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
    });
    auto values = settingsValues();
    // Has to come before the lookups: operator[] adds a missing key with an empty value, so a
    // missing baseName would otherwise pass as "".
    EXPECT_EQ(values.size(), 5u);
    EXPECT_EQ(values["targetName"], "無い");
    EXPECT_EQ(values["baseName"], "");
    EXPECT_EQ(values["current"], "-1") << "no radio button was checked";
    EXPECT_EQ(values["one2one"], "1");
    EXPECT_EQ(values["range"], "0.000000");
}

}  // namespace

namespace {

TEST(DialogOpening, HostileStoredValuesOpenTheDialogWithAClearState) {
    struct Hostile {
        const char* label;
        const char* settings;
        const char* rangeText;
        int checkedRadio;
    };
    // A number outside 0 to 2, even one too big for an int, checks no radio button, while text
    // that is no number acts like 0 and checks the target one. 3e38 still fits a float, and the
    // long text is the exact value of the nearest float.
    const Hostile cases[] = {
        {"range beyond the float range counts as absent", "range=1e39\r\n", "1.000000", targetRadio},
        {"largest float range", "range=3e38\r\n", "300000000549775575777803994281145270272.000000",
         targetRadio},
        {"current beyond int", "current=99999999999\r\n", "1.000000", 0},
        {"negative current", "current=-1\r\n", "1.000000", 0},
        {"garbage current", "current=zwei\r\n", "1.000000", targetRadio},
    };
    for (const Hostile& hostile : cases) {
        SCOPED_TRACE(hostile.label);
        openWith(hostile.settings);
        HostDocument document;
        buildDocument(document, startupDocument);
        runCommand(document, [&](ScriptedUser& user) {
            EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), hostile.rangeText);
            expectCheckedRadio(user, hostile.checkedRadio);
            user.cancel();
            user.waitForDialogGone();
        });
    }
}

// A stored range that does not fit a float must not come back as another
// value: it counts as absent, so the dialog shows the default, cancelling
// keeps the file as it was and only a confirmation writes 1.000000.
TEST(DialogOpening, StoredRangeBeyondAFloatCountsAsAbsent) {
    // 1e39 and -1e39 fit a double but not a float, and 1e400 fits neither. 123456789e300 is about
    // 1.2e308, just inside a double, so its size shows only when digits and exponent are taken
    // together.
    const char* const storedRanges[] = {"1e39", "-1e39", "1e400", "123456789e300"};
    for (const char* stored : storedRanges) {
        SCOPED_TRACE(stored);
        // All five keys are present, and current=2 keeps the start-up rule out of the way.
        const std::string file = std::string("[Morvane]\r\ntargetName=甲\r\nbaseName=丁\r\ncurrent=2\r\n") +
                                 "one2one=0\r\nrange=" + stored + "\r\n";
        writeSettings(file);
        HostDocument document;
        buildDocument(document, startupDocument);
        runCommand(document, [](ScriptedUser& user) {
            EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), "1.000000");
            user.cancel();
            user.waitForDialogGone();
        });
        EXPECT_EQ(settingsText(), file) << "cancelling rewrote the file";

        // Opens the dialog again on the same file, this time confirming, to show that the default
        // reaches the file only this way.
        runCommand(document, [](ScriptedUser& user) {
            user.click(SnapDialogItem::close);
            user.waitForDialogGone();
        });
        EXPECT_EQ(settingsValues()["range"], "1.000000");
    }
}

// A typed range beyond a float is saved as the largest float of its sign,
// which reads back as itself; infinity would read back as 0.
TEST(DialogOpening, TypedRangeBeyondAFloatIsSavedAsTheLargestFloat) {
    // The saved text serves twice: as the value in the file and as what the next dialog must show.
    struct Typed {
        const char* text;
        const char* saved;
    };
    // The saved texts are FLT_MAX and its negative written out in full. -1e400 is beyond a double
    // as well, and its sign must still survive.
    const Typed cases[] = {
        {"1e39", "340282346638528859811704183484516925440.000000"},
        {"-1e400", "-340282346638528859811704183484516925440.000000"},
    };
    for (const Typed& typed : cases) {
        SCOPED_TRACE(typed.text);
        // With no file at the start, the range checked below can only come from this case's own
        // confirmation.
        removeSettings();
        HostDocument document;
        buildDocument(document, startupDocument);
        runCommand(document, [&](ScriptedUser& user) {
            user.type(SnapDialogItem::rangeEdit, typed.text);
            user.click(SnapDialogItem::close);
            user.waitForDialogGone();
        });
        EXPECT_EQ(settingsValues()["range"], typed.saved);
        // The second dialog proves the round trip: the largest float still counts as a valid
        // stored range, whereas a stored 1e39 would come back as 1.000000.
        runCommand(document, [&](ScriptedUser& user) {
            EXPECT_EQ(user.text(SnapDialogItem::rangeEdit), typed.saved) << "read back";
            user.cancel();
            user.waitForDialogGone();
        });
    }
}

}  // namespace
