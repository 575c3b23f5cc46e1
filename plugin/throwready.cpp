#include "throwready.h"

#include <cstddef>

extern "C" void* __real_malloc(size_t size);

namespace {

// Set only while the module loads, when no other thread runs its code.
volatile bool failNextAllocation = false;

struct ReadyingThrow {};

void throwAndCatch() {
    try {
        throw ReadyingThrow();
    } catch (const ReadyingThrow&) {
    }
}

}  // namespace

// Every heap allocation of the module comes here (it is linked with
// --wrap=malloc). The first one of the readying throw, that of the
// exception, fails, so the exception is placed in the reserve and its lock
// is made.
extern "C" void* __wrap_malloc(size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        return nullptr;
    }
    return __real_malloc(size);
}

void readyThrowsForShortage() {
    throwAndCatch();  // the thread's data first: its allocations must not fail
    failNextAllocation = true;
    throwAndCatch();
    failNextAllocation = false;
}

void readyThreadForThrows() { throwAndCatch(); }
