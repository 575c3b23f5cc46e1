/*
 * Swaps four C runtime entries in a module's import table for hooks that either return null or
 * pass the call on. The constructor saves each original address twice: in a file-wide pointer the
 * hook calls through, and in the object's patch list, from which the destructor restores the slot.
 * The hooks are plain functions with no object to refer to, so the counters and limits they share
 * with arm and disarm are file-wide too.
 */
#include "allochook.h"

#include <cstdlib>
#include <cstring>

namespace {

volatile LONG armed = 0;
volatile LONG counted = 0;
volatile LONG failAtCount = 0;
volatile LONG failLater = 0;

typedef void*(__cdecl* MallocProc)(size_t);
typedef void*(__cdecl* CallocProc)(size_t, size_t);
typedef void*(__cdecl* ReallocProc)(void*, size_t);
typedef char*(__cdecl* StrdupProc)(const char*);
MallocProc realMalloc = nullptr;
CallocProc realCalloc = nullptr;
ReallocProc realRealloc = nullptr;
StrdupProc realStrdup = nullptr;

// Whether this allocation is the one to fail.
bool failsNow() {
    // While disarmed, calls pass through uncounted, so the total covers armed calls only.
    if (!armed) return false;
    LONG n = InterlockedIncrement(&counted);
    // The interlocked increment gives each call its own number, even across threads. After arm(3),
    // calls 1 and 2 pass, 3 fails and 4 passes unless failLater is set.
    return n == failAtCount || (failLater && n > failAtCount);
}

void* __cdecl hookedMalloc(size_t size) { return failsNow() ? nullptr : realMalloc(size); }
void* __cdecl hookedCalloc(size_t count, size_t size) {
    return failsNow() ? nullptr : realCalloc(count, size);
}
void* __cdecl hookedRealloc(void* block, size_t size) {
    return failsNow() ? nullptr : realRealloc(block, size);
}
char* __cdecl hookedStrdup(const char* text) { return failsNow() ? nullptr : realStrdup(text); }

// `real` points at the pointer the hook calls through; the constructor fills it from the slot.
struct Replacement {
    const char* name;
    void* hook;
    void** real;
};

const Replacement replacements[] = {
    {"malloc", reinterpret_cast<void*>(hookedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(hookedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(hookedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(hookedStrdup), reinterpret_cast<void**>(&realStrdup)},
};

void writeSlot(void** slot, void* value) {
    DWORD protection;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return;
    *slot = value;
    // VirtualProtect fails without a place for the old protection, so the variable is reused.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

// Walks the C runtime's import descriptor: the names (original thunks) and
// the addresses the loader filled in (first thunks) run side by side.
AllocationFailer::AllocationFailer(HMODULE module) {
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; d++) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), "msvcrt.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            // An import by ordinal has no name to read.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const Replacement& r : replacements) {
                if (std::strcmp(name, r.name) != 0) continue;
                // The original is saved before the slot changes, since the hook may be called at
                // once.
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                *r.real = *slot;
                patched.push_back(Patch{slot, *slot});
                writeSlot(slot, r.hook);
            }
        }
    }
}

AllocationFailer::~AllocationFailer() {
    disarm();
    for (const Patch& patch : patched) writeSlot(patch.slot, patch.original);
}

// `armed` is set last, so that a hook that sees it after a disarmed spell finds the new limits.
// Numbering starts at 1, so arm(0) fails nothing and merely counts.
void AllocationFailer::arm(long failAt, bool andLater) {
    InterlockedExchange(&counted, 0);
    InterlockedExchange(&failAtCount, failAt);
    InterlockedExchange(&failLater, andLater ? 1 : 0);
    InterlockedExchange(&armed, 1);
}

long AllocationFailer::disarm() {
    InterlockedExchange(&armed, 0);
    return counted;
}
