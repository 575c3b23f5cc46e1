// Crowds the process's address space the way a busy host does: free space
// is taken with reservations (address space without memory) in a pattern,
// so that only a chosen amount is left, in blocks no larger than a chosen
// size, and given back again.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

// What an allocation could still get: the usable free space in all and its
// largest block (free space that starts on the allocation granularity).
struct FreeSpace {
    size_t total = 0;
    size_t largest = 0;
};
FreeSpace freeAddressSpace();

class AddressSpaceSqueeze {
public:
    AddressSpaceSqueeze() = default;
    AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
    AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;
    ~AddressSpaceSqueeze() { release(); }

    // Reserves all free space but `freeBytes`, which is left in blocks of at
    // most `largestBytes` (both rounded down to the allocation granularity).
    // Returns what is actually left.
    FreeSpace leave(size_t freeBytes, size_t largestBytes);
    // Leaves `freeBytes` with no limit on the blocks but their total.
    FreeSpace leaveOnly(size_t freeBytes) { return leave(freeBytes, freeBytes); }
    // Gives every reservation back.
    void release();

private:
    void reserveAll(size_t begin, size_t size);
    std::vector<void*> reservations;
};
