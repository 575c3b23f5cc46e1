/*
 * Turns the loader's notifications into the life of one ksDll object. Process attach creates it
 * and publishes it through both pDll and Module, thread notifications go to its hooks, and process
 * detach deletes it and clears both pointers. The work runs inside ksGuard, so an exception ends
 * in a plain result.
 */
#include <new>

#include "ksTrace.h"
#include "ksGuard.h"
#include "ksModule.h"

ksDll* pDll = nullptr;

ksDll::~ksDll() {}

namespace {

BOOL attachProcess(HINSTANCE instance, void* reserved) {
    ksDll* dll = new (std::nothrow) ksDll();
    if (!dll) return FALSE;
    // Both globals are set before startup runs, so the hook can already use them, and an object
    // whose startup refuses stays reachable for detachProcess.
    pDll = dll;
    Module = dll;

    char path[300] = {};
    // One byte less than the buffer is offered, so a path cut at 299 characters still ends in the
    // zero from the initialiser.
    GetModuleFileNameA(instance, path, sizeof path - 1);
    dll->storePathname0(path);
    // The object never frees its own DLL: the system is loading it.
    dll->ownsHandle = false;
    dll->moduleHandle = instance;
    return dll->startup(reserved) ? TRUE : FALSE;
}

void detachProcess(void* reserved) {
    if (!pDll) return;
    pDll->terminal(reserved);
    delete pDll;
    pDll = nullptr;
    Module = nullptr;
}

BOOL entryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return attachProcess(instance, reserved);
        case DLL_PROCESS_DETACH:
            detachProcess(reserved);
            return TRUE;
        case DLL_THREAD_ATTACH:
            dbout("ksDll: thread %lu enters\n", GetCurrentThreadId());
            return pDll ? (pDll->threadEnter(reserved) ? TRUE : FALSE) : TRUE;
        case DLL_THREAD_DETACH:
            dbout("ksDll: thread %lu leaves\n", GetCurrentThreadId());
            if (pDll) pDll->threadLeave(reserved);
            return TRUE;
        default:
            return TRUE;
    }
}

}  // namespace

extern "C" BOOL WINAPI ksDllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    // A load whose set-up threw is refused; the other notifications have
    // nothing to refuse.
    BOOL result = reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    ksGuard("ksDllEntryPoint", [&] { result = entryPoint(instance, reason, reserved); });
    return result;
}
