/*
 * Runs the plug-in inside the test process and gives the tests a view of its effects. A command
 * starts the plug-in copy on first use, creates the host window if there is none, then calls the
 * plug-in while the script acts as the user, and turns script failures and stub calls into test
 * failures. Settings are read and written as a plain file, so the profile service's cache is
 * flushed before the file is deleted and after each command. The loaded plug-in and the host
 * window are shared by all tests in the process.
 */
#include "e2e_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "hostwindow.h"
#include "plugincopy.h"
#include "pluginloader.h"

namespace {

// The static is initialised on the first call and kept, so a failed start stays null for later
// callers and is not tried again.
PluginLoader* plugin() {
    static PluginLoader* started = startPluginCopyOrFail(pluginFolder());
    return started;
}

}  // namespace

std::string builtPluginPath() { return thisModuleFolder() + "MorvaneObj.dll"; }

std::string pluginFolder() { return thisModuleFolder() + "e2e-plugin\\"; }

std::string settingsPath() { return pluginFolder() + "Morvane.INI"; }

HMODULE pluginModule() {
    PluginLoader* loaded = plugin();
    return loaded ? loaded->module : nullptr;
}

// The plug-in keeps each bound function in a pointer of its own writable
// data: the one holding the host's address is the binding.
ReboundHostFunction::ReboundHostFunction(HMODULE plugin, const char* name, void* replacement) {
    // The functions are looked up in the running program itself, since the test executable plays
    // the host and exports them.
    original = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), name));
    BYTE* base = reinterpret_cast<BYTE*>(plugin);
    IMAGE_NT_HEADERS* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (int i = 0; i < headers->FileHeader.NumberOfSections; i++, section++) {
        // Read-only sections are skipped, as the pointer is filled in at run time and must be
        // writable for the swap.
        if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE)) continue;
        void** words = reinterpret_cast<void**>(base + section->VirtualAddress);
        size_t count = section->Misc.VirtualSize / sizeof(void*);
        for (size_t w = 0; w < count; w++) {
            if (words[w] != original) continue;
            found++;
            slot = &words[w];
        }
    }
    // With two or more matches, slot holds just the last one and nothing is replaced; callers
    // check found before they rely on the replacement.
    if (found == 1) *slot = replacement;
}

ReboundHostFunction::~ReboundHostFunction() {
    if (found == 1) *slot = original;
}

void removeSettings() {
    // All-null names make Windows flush its cached copy of the file; done first, so a later flush
    // cannot bring the deleted file back.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settingsPath().c_str());
    DeleteFileA(settingsPath().c_str());
}

void writeSettings(const std::string& text) {
    removeSettings();
    // Binary mode keeps CRLF as given; text mode would write an extra CR.
    std::ofstream file(settingsPath(), std::ios::binary);
    file << text;
}

bool settingsExist() { return GetFileAttributesA(settingsPath().c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string settingsText() {
    std::ifstream file(settingsPath(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line splits at its first equals sign, so "a=b=c" gives key a and value "b=c". Of duplicate
// keys the last wins, and a missing file gives an empty map.
std::map<std::string, std::string> settingsValues() {
    std::map<std::string, std::string> values;
    std::istringstream lines(settingsText());
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[Morvane]";
            continue;
        }
        size_t equals = line.find('=');
        if (inSection && equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The assertion leaves just this function; the calling test goes on with the document as it is.
void buildDocument(HostDocument& document, const std::string& fixture) {
    std::string error;
    ASSERT_TRUE(parseFixture(fixture, document, error)) << error;
}

std::vector<std::vector<MQPoint>> vertexPositions(HostDocument& document) {
    std::vector<std::vector<MQPoint>> positions;
    // An empty slot still adds an empty list, so indices stay equal to slot numbers.
    for (auto& object : document.slots)
        positions.push_back(object ? object->positions : std::vector<MQPoint>());
    return positions;
}

ScriptedRun runCommand(HostDocument& document, const std::function<void(ScriptedUser&)>& script) {
    PluginLoader* loaded = plugin();
    if (!loaded) return ScriptedRun();
    if (!hostMainWindow) createHostMainWindow();
    // The list is global, so calls left from an earlier command would be blamed on this one.
    hostStubCalls.clear();
    ScriptedRun run = runWithScriptedUser(
        hostMainWindow, [&] { return loaded->modifyObject(0, document.handle()); }, script);
    for (const std::string& failure : run.failures) ADD_FAILURE() << "scripted user: " << failure;
    for (const std::string& name : hostStubCalls) ADD_FAILURE() << "the plug-in called " << name;
    // The profile service may hold what it read; the tests look at the file.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settingsPath().c_str());
    return run;
}

std::string describe(const MQPoint& point) {
    char text[100];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", point.x, point.y, point.z);
    return text;
}

// Exact comparison without tolerance: a snapped vertex must equal the base vertex bit for bit in
// value, and a point holding NaN equals nothing, itself included.
bool samePoint(const MQPoint& a, const MQPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
