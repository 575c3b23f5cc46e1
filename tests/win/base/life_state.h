// What the test DLL kslife.dll shows of its module object and its hooks.
#pragma once

#include <windows.h>

struct LifeState {
    bool hasDll;
    bool moduleIsDll;
    HMODULE handle;
    bool ownsHandle;
    char displayName[64];
    char fullPath[300];
    char objectName[32];
    int startups;
    int terminals;
    int threadEnters;
    int threadLeaves;
    int tracedLines;
};

// kslife.dll refuses its start-up while this variable is set; its end hook
// counts its runs in the second one, which outlives the DLL.
const char refuseStartupVariable[] = "KSLIFE_REFUSE_STARTUP";
const char terminalCountVariable[] = "KSLIFE_TERMINALS";

typedef void(WINAPI* LifeStateFunction)(LifeState*);
typedef int(WINAPI* LifeMessageBoxFunction)(const char* text);
typedef BOOL(WINAPI* EntryPointFunction)(HINSTANCE, DWORD, LPVOID);
