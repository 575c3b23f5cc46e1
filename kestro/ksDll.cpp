#include <windows.h>

static HINSTANCE dllInstance = nullptr;

extern "C" BOOL WINAPI ksDllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) dllInstance = instance;
    return TRUE;
}
