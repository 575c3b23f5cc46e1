// Loads the plug-in the way the host does: LoadLibraryA of the DLL, then its
// exports by name.
#pragma once

#include <windows.h>

#include <string>

#include "mqtypes.h"

class PluginLoader {
public:
    ~PluginLoader() { unload(); }

    // Loads the DLL and looks up its eight exports; false when any is missing.
    bool load(const std::string& dllPath);
    void unload();

    // The host's start-up sequence: version check, MQInit with the path of the
    // module exporting the host functions, identity, type and menu queries.
    bool start(const std::string& hostModulePath);

    HMODULE module = nullptr;
    DWORD(WINAPI* checkVersion)(DWORD) = nullptr;
    int(WINAPI* init)(const char*) = nullptr;
    void(WINAPI* getPlugInID)(DWORD*, DWORD*) = nullptr;
    const char*(WINAPI* getPlugInName)(void) = nullptr;
    int(WINAPI* getPlugInType)(void) = nullptr;
    const char*(WINAPI* enumString)(int) = nullptr;
    BOOL(WINAPI* modifyObject)(int, MQDocument) = nullptr;
};

// The full path of the running program, which exports the host functions.
std::string thisModulePath();

// The folder of the running program, with its trailing backslash.
std::string thisModuleFolder();

// Copies the plug-in built beside this program into a folder of its own, so
// the settings file there belongs to the caller alone, then loads the copy
// and runs the host's start-up sequence. Null, with the reason in `error`,
// when a step fails.
PluginLoader* startPluginCopy(const std::string& folder, std::string& error);
