// MorvaneHost: the stand-in host program. It loads the plug-in through its
// real exports, reads a document and runs the plug-in's command on it, with a
// scripted user at the dialog (or, with --interactive, a person). It prints,
// in UTF-8 (u8 literals; the host keeps CP932), what the dialog showed, the vertices that moved, the
// command's result and the settings file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "hostdoc.h"
#include "hostwindow.h"
#include "pluginloader.h"
#include "scripteduser.h"

namespace {

std::string utf8(const std::string& cp932) { return cp932ToUtf8(cp932); }

void showDialogState(ScriptedUser& user) {
    // The dialog hands out CP932 bytes, so each text passes through utf8 before it is printed.
    std::printf("the dialog opened with target \"%s\", base \"%s\", range \"%s\", one to one %s\n",
                utf8(user.text(SnapDialogItem::targetEdit)).c_str(),
                utf8(user.text(SnapDialogItem::baseEdit)).c_str(),
                utf8(user.text(SnapDialogItem::rangeEdit)).c_str(),
                user.isChecked(SnapDialogItem::one2oneCheck) ? "on" : "off");
    for (int list : {SnapDialogItem::targetList, SnapDialogItem::baseList}) {
        std::printf("  %s list:", list == SnapDialogItem::targetList ? "target" : "base");
        for (const std::string& entry : user.entries(list)) std::printf(" %s", utf8(entry).c_str());
        std::printf("\n");
    }
}

void printMessage(const MessageSeen& seen) {
    std::printf("  message [%s]: %s\n", utf8(seen.caption).c_str(), utf8(seen.text).c_str());
}

// What the user does with the sample: first picks one object as both target
// and base and presses 実行 (refused), then names the second object as base
// and runs the snap with the range 0.5, each vertex to its nearest; after
// that the dialog saves its settings and closes.
void sampleScript(ScriptedUser& user) {
    showDialogState(user);
    std::vector<std::string> targets = user.entries(SnapDialogItem::targetList);
    std::vector<std::string> bases = user.entries(SnapDialogItem::baseList);
    // The script uses targets[0] and bases[1] below, so it needs at least one target and two
    // bases. With fewer it closes the dialog itself, because a dialog left open is recorded as a
    // failure.
    if (targets.empty() || bases.size() < 2) {
        std::printf(u8"the document has too few objects; the user presses 閉じる\n");
        user.click(SnapDialogItem::close);
        user.waitForDialogGone();
        return;
    }
    std::printf(u8"the user picks %s from both lists and presses 実行\n", utf8(targets[0]).c_str());
    user.pick(SnapDialogItem::targetList, 0);
    user.pick(SnapDialogItem::baseList, 0);
    MessageSeen refused;
    // When no message box comes up, nothing is printed here; the user object has already recorded
    // the failure, and main prints it after the run.
    if (user.clickAndReadMessage(SnapDialogItem::execute, refused)) printMessage(refused);
    std::printf(u8"the user snaps %s onto %s, range 0.5, one to one off, and presses 実行\n",
                utf8(targets[0]).c_str(), utf8(bases[1]).c_str());
    // This time the names are typed into the edit fields instead of picked from the lists. If no
    // box appears, the message printed is empty.
    printMessage(user.runSnap({targets[0], bases[1], "0.5", false}));
    if (user.waitForDialogGone()) std::printf("the dialog closed itself\n");
}

std::string describe(const MQPoint& point) {
    char text[120];
    // %g shows six significant digits, so a very small move can print the same numbers on both
    // sides of the arrow: 1.0000001 comes out as 1.
    std::snprintf(text, sizeof text, "(%g, %g, %g)", point.x, point.y, point.z);
    return text;
}

// `before` must hold one entry per slot, taken before the command ran, with as many positions as
// the object has now. Computed objects store no positions, so none of their vertices are listed.
void printMovedVertices(HostDocument& document, const std::vector<std::vector<MQPoint>>& before) {
    int moved = 0;
    for (size_t slot = 0; slot < document.slots.size(); slot++) {
        HostObject* object = document.slots[slot].get();
        if (!object) continue;
        for (size_t v = 0; v < object->positions.size(); v++) {
            const MQPoint& was = before[slot][v];
            const MQPoint& now = object->positions[v];
            // The comparison is exact and by value, so a vertex written back to its old place is
            // not counted as moved.
            if (was.x == now.x && was.y == now.y && was.z == now.z) continue;
            std::printf("  %s vertex %zu: %s -> %s\n", utf8(object->name).c_str(), v, describe(was).c_str(),
                        describe(now).c_str());
            moved++;
        }
    }
    std::printf("%d vertices moved\n", moved);
}

// Keeps the trailing backslash: "C:\a\b.dll" gives "C:\a\". Without a backslash find_last_of
// returns npos, npos + 1 wraps to 0, and the result is empty.
std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

void printSettingsFile(HMODULE plugin) {
    // The zeroed extra byte keeps the path terminated even when it fills all MAX_PATH characters.
    char dllPath[MAX_PATH + 1] = {};
    GetModuleFileNameA(plugin, dllPath, MAX_PATH);
    std::string settings = folderOf(dllPath) + "Morvane.INI";
    // With null for section, key and value, this call flushes the system's cached copy of the INI
    // file to disk; without it the stream below could read an older state.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings.c_str());
    std::ifstream file(settings, std::ios::binary);
    if (!file) {
        std::printf("no settings file %s\n", settings.c_str());
        return;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::printf("settings file %s:\n%s", utf8(settings).c_str(), utf8(text.str()).c_str());
}

// Given no buffer, the call returns the size the value would need, and 0 when the variable is not
// set.
bool displayAvailable() { return GetEnvironmentVariableA("DISPLAY", nullptr, 0) > 0; }

}  // namespace

int main(int argc, char** argv) {
    std::string dll = "MorvaneObj.dll";
    std::string documentPath;
    bool interactive = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--dll" && i + 1 < argc)
            dll = argv[++i];
        else if (arg == "--interactive")
            interactive = true;
        else
            documentPath = arg;
    }
    // Checked before anything is loaded. Exit code 2 is kept for this case; the other failures
    // return 1.
    if (interactive && !displayAvailable()) {
        std::printf("--interactive needs a display (set DISPLAY)\n");
        return 2;
    }

    PluginLoader plugin;
    if (!plugin.load(dll)) {
        std::printf("cannot load the plug-in %s (error %lu)\n", dll.c_str(), GetLastError());
        return 1;
    }
    if (!plugin.start(thisModulePath())) {
        std::printf("the plug-in refused to start\n");
        return 1;
    }
    std::printf("loaded %s: %s, menu \"%s\"\n", dll.c_str(), plugin.getPlugInName(), plugin.enumString(0));

    HostDocument document;
    // Without a path the command runs on a document that has no slots at all.
    if (!documentPath.empty()) {
        std::string error;
        if (!readFixture(documentPath, document, error)) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
    }
    // The positions are copied now because the command changes them in place. An empty slot gets
    // an empty entry, so that before[slot] and document.slots[slot] keep meaning the same slot.
    std::vector<std::vector<MQPoint>> before;
    for (auto& object : document.slots) before.push_back(object ? object->positions : std::vector<MQPoint>());

    // The window has to exist before the command runs, as MQ_GetWindowHandle answers with it and
    // the scripted user finds the dialog by its owner.
    if (!createHostMainWindow(interactive)) {
        std::printf("cannot create the host window (error %lu)\n", GetLastError());
        return 1;
    }
    BOOL changed = FALSE;
    bool scriptFailed = false;
    if (interactive) {
        changed = plugin.modifyObject(0, document.handle());
    } else {
        // The command runs on this thread while sampleScript plays on a second one. The call
        // returns when both have ended, so the references captured here outlive their use.
        ScriptedRun run = runWithScriptedUser(
            hostMainWindow, [&] { return plugin.modifyObject(0, document.handle()); }, sampleScript);
        changed = run.result;
        for (const std::string& failure : run.failures) std::printf("scripted user: %s\n", failure.c_str());
        scriptFailed = !run.failures.empty();
    }
    // Comes after the run, since the scripted user still searches for windows owned by this one
    // until its thread ends.
    destroyHostMainWindow();

    printMovedVertices(document, before);
    std::printf("MQModifyObject returned %d\n", changed);
    printSettingsFile(plugin.module);
    // Tested after the report is printed, so the moved vertices and the settings are shown even
    // when the run fails. A stub call fails the run even if the script went well.
    if (!hostStubCalls.empty()) {
        std::printf("the plug-in called %zu host functions it must never call\n", hostStubCalls.size());
        return 1;
    }
    return scriptFailed ? 1 : 0;
}
