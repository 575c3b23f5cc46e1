// Binds the host functions by name, all or nothing. Only the loader's
// functions are called: nothing here can throw.
#include <windows.h>

#include "msif.h"
#include "plugin.h"

int WINAPI MQInit(const char* name) {
    HMODULE module = LoadLibraryA(name);
    if (!module) return 0;
    for (const MQHostFunctionSlot& function : MQHostFunctionTable) {
        void* address = reinterpret_cast<void*>(GetProcAddress(module, function.name));
        *function.slot = address;
        if (!address) {
            FreeLibrary(module);
            return 0;
        }
    }
    // The host keeps its module loaded; our reference was only for the look-up.
    FreeLibrary(module);
    return 1;
}
