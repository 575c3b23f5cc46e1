// Randomised sessions at the real dialog: a seeded random small document
// (hidden, locked, empty and CP932 names, empty slots, NaN and huge
// coordinates, unreferenced vertices), a random settings file (junk lines,
// missing keys, overlong and hostile values) and random user actions (texts
// typed into the three edits, list picks, the check box, the radio buttons,
// 実行 with its message answered), ended by 閉じる, cancel, Esc or the close
// box unless a run closed the dialog. After each session:
//   - the command returned, with 1 exactly when a run moved vertices;
//   - every message was the one the checks and the reference snap foretell;
//   - every object is unchanged except the target of a run that moved
//     vertices, which equals the reference snap for that run's parameters;
//   - the host window is enabled;
//   - after 閉じる or a moving run the settings file holds the five keys with
//     the values the dialog showed, each one that reads back;
//   - after cancel, Esc or the close box without a moving run the settings
//     file is unchanged byte for byte.
//
// 200 sessions run by default from seed 20261219. More, or others, on demand:
//   MORVANE_SESSIONS=5000 MORVANE_SESSION_SEED=7 wine e2e_tests.exe --gtest_filter='Session*'
// Session i uses seed MORVANE_SESSION_SEED + i; a failure names its seed, and
// MORVANE_SESSIONS=1 MORVANE_SESSION_SEED=<that seed> runs it alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "e2e_host.h"
#include "fixture.h"
#include "ksNumber.h"
#include "snaporacle.h"

namespace {

unsigned environmentNumber(const char* name, unsigned fallback) {
    char text[32] = "";
    if (!GetEnvironmentVariableA(name, text, sizeof text)) return fallback;
    return unsigned(std::strtoul(text, nullptr, 10));
}

class Random {
public:
    explicit Random(unsigned seed) : engine(seed) {}
    int below(int n) { return int(engine() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[size_t(below(int(from.size())))];
    }

private:
    std::mt19937 engine;
};

const std::string overlongName(320, 'L');

// Object names, UTF-8 here and CP932 in the document. 表 and ソ have 0x5C as
// their second byte; several objects may draw the same name.
const std::vector<std::string> objectNames = {
    "a", "b", "obj", u8"対象", u8"基準", u8"表", u8"ソ", "", u8"同名", "x y", "100%s", overlongName,
};

// Texts typed into the name edits: mostly names of the document's objects,
// else names of the pool, unknown ones and one longer than the 299 bytes the
// dialog reads.
std::string typedName(Random& random, HostDocument& document) {
    int slot = random.below(int(document.slots.size()));
    if (random.chance(80) && document.slots[size_t(slot)]) return document.slots[size_t(slot)]->name;
    switch (random.below(4)) {
        case 0:
            return utf8ToCp932(u8"無い");
        case 1:
            return std::string(350, 'T');
        default:
            return utf8ToCp932(random.pick(objectNames));
    }
}

const std::vector<std::string> typedRanges = {
    "0.3", "0.5", "1", "2.5",  "1.5",  "0.15", "0.05",  "0",
    "-1",  "abc", "",  "1e39", "3e38", "1e-3", "0.25x", " 0.7",
};

float coordinate(Random& random) {
    if (random.chance(3)) return NAN;
    if (random.chance(2)) return random.chance(50) ? 3e38f : -3e38f;
    static const float values[] = {0, 0.1f, 0.2f, 0.25f, 0.4f, 0.5f, 0.6f, 1.5f};
    return values[random.below(8)];
}

void randomDocument(Random& random, HostDocument& document) {
    int slots = 1 + random.below(6);
    for (int s = 0; s < slots; s++) {
        if (random.chance(12)) {
            document.addEmptySlot();
            continue;
        }
        HostObject* object = document.addObject(utf8ToCp932(random.pick(objectNames)));
        object->visible = !random.chance(20);
        object->locked = random.chance(20);
        int vertices = random.below(11);
        for (int v = 0; v < vertices; v++) {
            // One draw after the other, so a seed makes the same document anywhere.
            float x = coordinate(random);
            float y = coordinate(random);
            float z = coordinate(random);
            object->addVertex(x, y, z, random.chance(10) ? 0 : 1 + random.below(3));
        }
    }
    document.currentObject = random.below(slots + 3) - 1;
}

// A value for a key of the settings file: ordinary, junk or overlong.
std::string storedValue(Random& random, const std::string& key) {
    if (random.chance(10)) return std::string(300 + random.below(200), 'V');
    if (random.chance(10)) return "\x81junk=;[x]";
    if (key == "targetName" || key == "baseName") return utf8ToCp932(random.pick(objectNames));
    if (key == "current") return random.pick(std::vector<std::string>{"0", "1", "2", "5", "-1", "zwei", ""});
    if (key == "one2one") return random.pick(std::vector<std::string>{"0", "1", "7", "-3", "yes", ""});
    return random.pick(std::vector<std::string>{"0.5", "1.000000", "0", "-2", "abc", "", "1e39", "2.5e1"});
}

// No file, or one section "Morvane" with some of the five keys, each at
// most once, among junk lines and other sections.
void randomSettings(Random& random) {
    if (random.chance(20)) {
        removeSettings();
        return;
    }
    std::string text;
    if (random.chance(30)) text += "[Other]\r\ntargetName=elsewhere\r\n";
    if (random.chance(20)) text += "junk without an equals sign\r\n";
    text += "[Morvane]\r\n";
    for (const char* key : {"targetName", "baseName", "current", "one2one", "range"}) {
        if (random.chance(75)) text += std::string(key) + "=" + storedValue(random, key) + "\r\n";
        if (random.chance(10)) text += "; a comment\r\n";
    }
    if (random.chance(20)) text += "[Later]\r\nrange=9\r\n";
    writeSettings(text);
}

// What the dialog reads from its controls when it runs or saves.
struct DialogState {
    std::string targetName;
    std::string baseName;
    std::string rangeText;
    float range = 0;
    bool one2one = false;
    int current = -1;
};

DialogState readDialog(ScriptedUser& user) {
    const size_t editTextBytes = 299;
    DialogState state;
    state.targetName = user.text(SnapDialogItem::targetEdit).substr(0, editTextBytes);
    state.baseName = user.text(SnapDialogItem::baseEdit).substr(0, editTextBytes);
    state.rangeText = user.text(SnapDialogItem::rangeEdit).substr(0, editTextBytes);
    double value = ksParseFloat(state.rangeText.c_str());
    state.range = value > FLT_MAX ? FLT_MAX : value < -FLT_MAX ? -FLT_MAX : float(value);
    state.one2one = user.isChecked(SnapDialogItem::one2oneCheck);
    for (int selection = 0; selection < 3; selection++)
        if (user.isChecked(SnapDialogItem::currentRadios[selection])) state.current = selection;
    return state;
}

// The first object of the name in slot order, or -1.
int searchSlot(HostDocument& document, const std::string& name) {
    for (size_t slot = 0; slot < document.slots.size(); slot++)
        if (document.slots[slot] && document.slots[slot]->name == name) return int(slot);
    return -1;
}

MemObject memObject(const HostObject& object) { return MemObject(object.positions, object.refCounts); }

// What 実行 shows for the state, and the target's positions afterwards when
// the run moves vertices (targetSlot -1 otherwise).
struct Foretold {
    std::string message;
    int targetSlot = -1;
    std::vector<MQPoint> positions;
};

Foretold foretell(HostDocument& document, const DialogState& state) {
    Foretold foretold;
    if (state.range <= 0) {
        foretold.message = "処理範囲は正の値でなくてはなりません!";
        return foretold;
    }
    int target = searchSlot(document, state.targetName);
    if (target < 0) {
        foretold.message = state.targetName + " オブジェクトが見つかりません!";
        return foretold;
    }
    if (document.object(target)->locked) {
        foretold.message = state.targetName + " はロックされています!";
        return foretold;
    }
    int base = searchSlot(document, state.baseName);
    if (base < 0) {
        foretold.message = state.baseName + " オブジェクトが見つかりません!";
        return foretold;
    }
    if (base == target) {
        foretold.message = "同じオブジェクトです!";
        return foretold;
    }
    MemObject moved = memObject(*document.object(target));
    int count =
        oracleSnap(moved, memObject(*document.object(base)), state.range * state.range, state.one2one);
    foretold.message = std::to_string(count) + " 個の頂点を処理しました";
    if (count > 0) {
        foretold.targetSlot = target;
        foretold.positions = moved.positions;
    }
    return foretold;
}

std::string formatRange(float range) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(range));
    return text;
}

bool samePositions(const std::vector<MQPoint>& a, const std::vector<MQPoint>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MQPoint)) == 0);
}

enum Ending { byClose, byCancel, byEsc, byCloseBox, byMovingRun };

// How the sessions went, printed at the end so a reader sees what they covered.
struct Tally {
    int endings[5] = {};
    int refusedRuns = 0;
    int runsMovingNothing = 0;
};

struct SessionOutcome {
    Ending ending = byCancel;
    DialogState saved;  // the controls when the dialog saved
    Foretold moving;    // the run that moved vertices, if one did
};

// The user's random actions; ends the dialog one way or another.
void playSession(Random& random, HostDocument& document, ScriptedUser& user, SessionOutcome& outcome,
                 Tally& tally) {
    // Most users first name two objects of the document and a usual range.
    if (random.chance(85)) {
        std::string target = typedName(random, document);
        std::string base = typedName(random, document);
        if (base == target) base = typedName(random, document);
        user.type(SnapDialogItem::targetEdit, target);
        user.type(SnapDialogItem::baseEdit, base);
        if (random.chance(80))
            user.type(SnapDialogItem::rangeEdit,
                      random.pick(std::vector<std::string>{"0.3", "0.5", "1", "1.5", "2.5"}));
    }
    int actions = random.below(7);
    for (int a = 0; a < actions; a++) {
        switch (random.below(9)) {
            case 0:
                user.type(SnapDialogItem::targetEdit, typedName(random, document));
                break;
            case 1:
                user.type(SnapDialogItem::baseEdit, typedName(random, document));
                break;
            case 2:
                user.type(SnapDialogItem::rangeEdit, random.pick(typedRanges));
                break;
            case 3: {
                bool targetSide = random.chance(50);
                int list = targetSide ? SnapDialogItem::targetList : SnapDialogItem::baseList;
                int edit = targetSide ? SnapDialogItem::targetEdit : SnapDialogItem::baseEdit;
                std::vector<std::string> entries = user.entries(list);
                int index = entries.empty() || random.chance(10) ? -1 : random.below(int(entries.size()));
                std::string before = user.text(edit);
                user.pick(list, index);
                EXPECT_EQ(user.text(edit), index < 0 ? before : entries[size_t(index)])
                    << "the edit beside list " << list << " after picking entry " << index;
                break;
            }
            case 4:
                user.click(SnapDialogItem::one2oneCheck);
                break;
            case 5:
                user.click(SnapDialogItem::currentRadios[random.below(3)]);
                break;
            default: {
                DialogState state = readDialog(user);
                Foretold foretold = foretell(document, state);
                MessageSeen seen;
                if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
                if (foretold.message == "0 個の頂点を処理しました")
                    tally.runsMovingNothing++;
                else if (foretold.targetSlot < 0)
                    tally.refusedRuns++;
                EXPECT_EQ(seen.caption, "Morvane");
                EXPECT_EQ(seen.text, foretold.message)
                    << "target \"" << state.targetName << "\", base \"" << state.baseName << "\", range "
                    << state.rangeText << (state.one2one ? ", one to one" : ", nearest");
                if (foretold.targetSlot >= 0 && seen.text == foretold.message) {
                    outcome.ending = byMovingRun;
                    outcome.saved = state;
                    outcome.moving = foretold;
                    user.waitForDialogGone();
                    return;
                }
                break;
            }
        }
    }
    outcome.ending = Ending(random.below(4));
    switch (outcome.ending) {
        case byClose:
            outcome.saved = readDialog(user);
            user.click(SnapDialogItem::close);
            break;
        case byCancel:
            user.cancel();
            break;
        case byEsc:
            user.pressEsc();
            break;
        default:
            user.closeWithCloseBox();
            break;
    }
    user.waitForDialogGone();
}

void checkSavedSettings(const DialogState& saved) {
    std::map<std::string, std::string> values = settingsValues();
    EXPECT_EQ(values.size(), 5u) << "the section holds other keys or misses some";
    EXPECT_EQ(values["targetName"], saved.targetName);
    EXPECT_EQ(values["baseName"], saved.baseName);
    EXPECT_EQ(values["current"], std::to_string(saved.current));
    EXPECT_EQ(values["one2one"], saved.one2one ? "1" : "0");
    EXPECT_EQ(values["range"], formatRange(saved.range));
    double readBack = ksParseFloat(values["range"].c_str());
    EXPECT_TRUE(std::isfinite(readBack) && float(readBack) == saved.range)
        << "the saved range " << values["range"] << " does not read back as " << saved.range;
}

void runSession(unsigned seed, Tally& tally) {
    Random random(seed);
    HostDocument document;
    randomDocument(random, document);
    randomSettings(random);
    const bool hadSettings = settingsExist();
    const std::string settingsBefore = settingsText();
    const std::vector<std::vector<MQPoint>> before = vertexPositions(document);

    SessionOutcome outcome;
    ScriptedRun run = runCommand(
        document, [&](ScriptedUser& user) { playSession(random, document, user, outcome, tally); });
    tally.endings[outcome.ending]++;

    const bool moved = outcome.ending == byMovingRun;
    EXPECT_EQ(run.result, moved ? TRUE : FALSE);
    EXPECT_TRUE(IsWindowEnabled(hostMainWindow)) << "the host window was left disabled";
    std::vector<std::vector<MQPoint>> after = vertexPositions(document);
    for (size_t slot = 0; slot < after.size(); slot++) {
        bool isTarget = moved && int(slot) == outcome.moving.targetSlot;
        EXPECT_TRUE(samePositions(after[slot], isTarget ? outcome.moving.positions : before[slot]))
            << "slot " << slot
            << (isTarget ? " (the target of the moving run)" : " (not a moving run's target)");
    }
    if (moved || outcome.ending == byClose) {
        checkSavedSettings(outcome.saved);
    } else {
        EXPECT_EQ(settingsExist(), hadSettings);
        EXPECT_EQ(settingsText(), settingsBefore) << "cancelling changed the settings file";
    }
}

TEST(Session, RandomSessionsKeepTheHostDocumentAndSettingsSound) {
    const unsigned sessions = environmentNumber("MORVANE_SESSIONS", 200);
    const unsigned firstSeed = environmentNumber("MORVANE_SESSION_SEED", 20261219);
    Tally tally;
    for (unsigned i = 0; i < sessions && !HasFailure(); i++) {
        unsigned seed = firstSeed + i;
        SCOPED_TRACE("session seed " + std::to_string(seed));
        runSession(seed, tally);
    }
    std::printf(
        "sessions ended by 閉じる %d, cancel %d, Esc %d, close box %d, a moving run %d; "
        "runs refused by a check %d, runs moving nothing %d\n",
        tally.endings[byClose], tally.endings[byCancel], tally.endings[byEsc], tally.endings[byCloseBox],
        tally.endings[byMovingRun], tally.refusedRuns, tally.runsMovingNothing);
}

}  // namespace
