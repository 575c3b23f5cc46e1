// Makes a loaded module's heap allocations fail on demand. Its import table
// entries for the C runtime's allocation functions (malloc, calloc, realloc,
// _strdup; operator new ends in malloc) are pointed at counting stand-ins
// while the hook is installed. While armed, the k-th allocation after arming,
// on any thread, returns null (or, as in a heap that stays exhausted, the
// k-th and every one after it); the others go to the runtime. One hook at a
// time; the destructor puts the entries back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class AllocationFailer {
public:
    // Patches `module`'s imports; `installed()` says whether all were found.
    explicit AllocationFailer(HMODULE module);
    AllocationFailer(const AllocationFailer&) = delete;
    AllocationFailer& operator=(const AllocationFailer&) = delete;
    ~AllocationFailer();

    bool installed() const { return patched.size() == 4; }
    // Counting starts at 0; the `failAt`-th allocation (from 1) fails, and
    // with `andLater` every one after it too.
    void arm(long failAt, bool andLater = false);
    // Stops failing; returns the allocations counted while armed.
    long disarm();

private:
    struct Patch {
        void** slot;
        void* original;
    };
    std::vector<Patch> patched;
};
