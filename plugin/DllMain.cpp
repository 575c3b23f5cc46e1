// mingw's start-up code initialises the runtime and constructs globals, then
// calls DllMain; the library's entry point runs from here, exported under the
// name DllEntryPoint.
#include <windows.h>

#include "throwready.h"

extern "C" BOOL WINAPI ksDllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) readyThrowsForShortage();
    return ksDllEntryPoint(instance, reason, reserved);
}
