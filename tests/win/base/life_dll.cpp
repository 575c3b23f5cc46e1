// A DLL whose entry point is the library's, with hooks that count their
// calls, so a test can follow the module object through the DLL's life.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ksTrace.h"
#include "ksModule.h"
#include "life_state.h"

namespace {

// Follows a module object through a DLL's life: DllMain hands its notifications to
// ksDllEntryPoint, the ksDll hooks defined here raise counters, and lifeState copies these and the
// object's fields into the caller's struct. The counters go away with the DLL, so terminal calls
// are also counted in an environment variable, which outlives unloading.
int startups = 0;
int terminals = 0;
int threadEnters = 0;
int threadLeaves = 0;
int tracedLines = 0;

void copyText(char* destination, size_t size, const char* text) {
    std::snprintf(destination, size, "%s", text);
}

}  // namespace

// Takes the place of trace output: calls are counted and their text is dropped.
void dbout(const char*, ...) { ++tracedLines; }

bool ksDll::startup(void*) {
    ++startups;
    char value[8];
    // A result of 0 means the variable is absent or empty; setting it to some text makes startup
    // fail.
    return GetEnvironmentVariableA(refuseStartupVariable, value, sizeof value) == 0;
}

void ksDll::terminal(void*) {
    ++terminals;
    // A missing variable counts as 0, so the first call stores 1.
    char value[16] = "0";
    GetEnvironmentVariableA(terminalCountVariable, value, sizeof value);
    char count[16];
    std::snprintf(count, sizeof count, "%d", std::atoi(value) + 1);
    SetEnvironmentVariableA(terminalCountVariable, count);
}

bool ksDll::threadEnter(void*) {
    ++threadEnters;
    return true;
}

void ksDll::threadLeave(void*) { ++threadLeaves; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return ksDllEntryPoint(instance, reason, reserved);
}

extern "C" void WINAPI lifeState(LifeState* state) {
    std::memset(state, 0, sizeof *state);
    state->hasDll = pDll != nullptr;
    // This also holds when both pointers are null, so it has to be read together with hasDll.
    state->moduleIsDll = Module == pDll;
    if (pDll) {
        state->handle = pDll->handle();
        state->ownsHandle = pDll->ownsHandle;
        copyText(state->displayName, sizeof state->displayName, pDll->displayName.c_str());
        copyText(state->fullPath, sizeof state->fullPath, pDll->pathname.fullPath);
        copyText(state->objectName, sizeof state->objectName, pDll->name());
    }
    state->startups = startups;
    state->terminals = terminals;
    state->threadEnters = threadEnters;
    state->threadLeaves = threadLeaves;
    state->tracedLines = tracedLines;
}

// A message box without caption, through the DLL's own module object.
extern "C" int WINAPI lifeMessageBox(const char* text) {
    return pDll ? pDll->msgBox(text, MB_OK, nullptr) : -1;
}
