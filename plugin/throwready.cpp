#include "throwready.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <malloc.h>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void __real_free(void* block);

namespace {

// Set only while the module loads, when no other thread runs its code.
volatile bool failNextAllocation = false;

// A thread's exception data is a few small blocks (the runtime's thread
// record, the array of its thread-local variables, the exception globals).
// The reserve holds enough for a few threads readied in a shortage at once;
// its blocks go back when the runtime frees them with the thread.
const size_t reserveBlockSize = 512;
const int reserveBlocks = 32;
alignas(16) unsigned char reserve[reserveBlocks][reserveBlockSize];
std::atomic<bool> reserveTaken[reserveBlocks];

// The thread-local slot (the system's, which needs no heap) that marks a
// thread readying its data; made while the module loads.
DWORD readyingSlot = TLS_OUT_OF_INDEXES;

bool readying() { return readyingSlot != TLS_OUT_OF_INDEXES && TlsGetValue(readyingSlot) != nullptr; }

void* fromReserve(size_t size) {
    if (size > reserveBlockSize || !readying()) return nullptr;
    for (int k = 0; k < reserveBlocks; k++)
        if (!reserveTaken[k].exchange(true)) return reserve[k];
    return nullptr;
}

// The reserve's block holding `block`, or -1.
int reserveBlockOf(const void* block) {
    const unsigned char* byte = static_cast<const unsigned char*>(block);
    if (byte < reserve[0] || byte >= reserve[0] + sizeof reserve) return -1;
    return int(size_t(byte - reserve[0]) / reserveBlockSize);
}

struct ReadyingThrow {};

void throwAndCatch() {
    try {
        throw ReadyingThrow();
    } catch (const ReadyingThrow&) {
    }
}

}  // namespace

// Every heap allocation of the module comes here (it is linked with
// --wrap for these four). The first one of the readying throw at load, that
// of the exception, fails, so the exception is placed in the emergency
// reserve and its lock is made. A thread readying its data takes from our
// reserve what the heap refuses.
extern "C" void* __wrap_malloc(size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        return nullptr;
    }
    void* block = __real_malloc(size);
    return block ? block : fromReserve(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (block || (size != 0 && count > reserveBlockSize / size)) return block;
    block = fromReserve(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

// The threads library grows a thread's table of keys from nothing this way.
extern "C" void* __wrap_realloc(void* block, size_t size) {
    int k = reserveBlockOf(block);
    if (k < 0) {
        void* moved = __real_realloc(block, size);
        if (moved || size == 0) return moved;
        moved = fromReserve(size);
        if (moved && block) {
            std::memcpy(moved, block, std::min(size, _msize(block)));
            __real_free(block);
        }
        return moved;
    }
    // A reserve block grows into the heap, or stays where it fits.
    if (size <= reserveBlockSize) return block;
    void* moved = __real_malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, reserveBlockSize);
    reserveTaken[k] = false;
    return moved;
}

extern "C" void __wrap_free(void* block) {
    int k = reserveBlockOf(block);
    if (k < 0)
        __real_free(block);
    else
        reserveTaken[k] = false;
}

void readyThrowsForShortage() {
    readyingSlot = TlsAlloc();
    readyThreadForThrows();  // the thread's data first: its allocations must not fail
    failNextAllocation = true;
    throwAndCatch();
    failNextAllocation = false;
}

void readyThreadForThrows() {
    if (readyingSlot != TLS_OUT_OF_INDEXES) TlsSetValue(readyingSlot, reinterpret_cast<void*>(1));
    throwAndCatch();
    if (readyingSlot != TLS_OUT_OF_INDEXES) TlsSetValue(readyingSlot, nullptr);
}
