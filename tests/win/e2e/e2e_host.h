// The stand-in host as the end-to-end tests use it: the built plug-in,
// copied into a folder of its own so its settings file is the tests' alone,
// loaded and started once; a hidden host main window; and one call that runs
// the command on a document while a script plays the user.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostdoc.h"
#include "scripteduser.h"

// The plug-in as the build made it.
std::string builtPluginPath();
// The folder of the plug-in copy, with a trailing backslash.
std::string pluginFolder();
// Morvane.INI beside the plug-in copy.
std::string settingsPath();

// The loaded plug-in copy, or null when it could not be started.
HMODULE pluginModule();

// Points the plug-in's bound host function `name` at a replacement while it
// lives, for a host that misbehaves in one way. `found` is how many pointers
// held the host's function: the binding is replaced only when it is 1.
class ReboundHostFunction {
public:
    ReboundHostFunction(HMODULE plugin, const char* name, void* replacement);
    ~ReboundHostFunction();
    int found = 0;

private:
    void* original = nullptr;
    void** slot = nullptr;
};

// Deletes the settings file (and what the profile service caches of it).
void removeSettings();
// Writes the settings file's bytes as they stand (lines end with CRLF).
void writeSettings(const std::string& text);
bool settingsExist();
// The file's bytes, empty when it does not exist.
std::string settingsText();
// The entries of section "Morvane", key to value.
std::map<std::string, std::string> settingsValues();

// Builds a document from the fixture text format (host/fixture.h); the text
// is UTF-8 (u8 literals), names become CP932 as the host keeps them.
void buildDocument(HostDocument& document, const std::string& fixture);

// Every vertex position of every object, slot by slot.
std::vector<std::vector<MQPoint>> vertexPositions(HostDocument& document);

// Runs MQModifyObject on the document with the script as the user. Checks
// that the script met no failure and that no unused host function was called.
ScriptedRun runCommand(HostDocument& document, const std::function<void(ScriptedUser&)>& script);

// Texts and comparisons.
std::string describe(const MQPoint& point);
bool samePoint(const MQPoint& a, const MQPoint& b);
