#include "addressspace.h"

namespace {

const size_t granularity = 64 * 1024;  // where reservations may start

size_t roundDown(size_t value) { return value / granularity * granularity; }
size_t roundUp(size_t value) { return roundDown(value + granularity - 1); }

struct Region {
    size_t begin, end;  // [begin, end) free, begin on the granularity
    bool tailFree;      // free pages beyond `end` that no reservation can take
};

void* reserve(size_t begin, size_t size) {
    return VirtualAlloc(reinterpret_cast<void*>(begin), size, MEM_RESERVE, PAGE_NOACCESS);
}

// Whether VirtualQuery's region may be free. Wine answers for free space in
// the areas it keeps for the process's allocations as reserved, no-access
// (where a real reservation has no protection).
bool mayBeFree(const MEMORY_BASIC_INFORMATION& info) {
    return info.State == MEM_FREE || (info.State == MEM_RESERVE && info.Protect == PAGE_NOACCESS);
}

// Adds the parts of [begin, end) that a reservation can take, halving the
// range where it cannot take the whole.
void addReservable(size_t begin, size_t end, bool tailFree, std::vector<Region>& regions) {
    if (void* probe = reserve(begin, end - begin)) {
        VirtualFree(probe, 0, MEM_RELEASE);
        if (!regions.empty() && regions.back().end == begin && !regions.back().tailFree)
            regions.back().end = end;
        else
            regions.push_back(Region{begin, end, false});
        regions.back().tailFree = tailFree;
        return;
    }
    if (end - begin <= granularity) return;
    size_t middle = roundDown(begin + (end - begin) / 2);
    addReservable(begin, middle, false, regions);
    addReservable(middle, end, tailFree, regions);
}

// The free regions of the address space: what VirtualQuery calls free or
// may be free and a reservation can really take.
std::vector<Region> freeRegions() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::vector<Region> regions;
    size_t address = size_t(system.lpMinimumApplicationAddress);
    const size_t last = size_t(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION info;
    while (address < last &&
           VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) == sizeof info) {
        size_t begin = size_t(info.BaseAddress), end = begin + info.RegionSize;
        if (mayBeFree(info) && roundUp(begin) < roundDown(end))
            addReservable(roundUp(begin), roundDown(end), roundDown(end) < end, regions);
        if (end <= address) break;
        address = end;
    }
    return regions;
}

DWORD WINAPI endAtOnce(LPVOID) { return 0; }

// Under Wine the first thread that ends loads a library on the Linux side,
// in the same address space; with it crowded, that load fails and ends the
// process. So one thread has ended before any squeeze.
void endOneThread() {
    static bool ended = false;
    if (ended) return;
    if (HANDLE thread = CreateThread(nullptr, 0, endAtOnce, nullptr, 0, nullptr)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        ended = true;
    }
}

}  // namespace

FreeSpace freeAddressSpace() {
    FreeSpace space;
    for (const Region& region : freeRegions()) {
        size_t size = region.end - region.begin;
        space.total += size;
        if (size > space.largest) space.largest = size;
    }
    return space;
}

// Reserves [begin, begin + size) in as few reservations as it can.
void AddressSpaceSqueeze::reserveAll(size_t begin, size_t size) {
    if (void* taken = reserve(begin, size)) {
        reservations.push_back(taken);
        return;
    }
    if (size <= granularity) return;
    size_t half = roundDown(size / 2);
    reserveAll(begin, half);
    reserveAll(begin + half, size - half);
}

// Each free region is cut into pieces of the largest allowed block; pieces
// with no free neighbour are left free until the amount is reached, the
// last one in part, and the rest is reserved.
FreeSpace AddressSpaceSqueeze::leave(size_t freeBytes, size_t largestBytes) {
    endOneThread();
    size_t piece = roundDown(largestBytes), left = roundDown(freeBytes);
    if (piece == 0) piece = granularity;
    for (const Region& region : freeRegions()) {
        bool neighbourFree = false;
        for (size_t begin = region.begin; begin < region.end; begin += piece) {
            size_t size = region.end - begin < piece ? region.end - begin : piece;
            // A block at the region's end would grow by the pages beyond it.
            bool leaveFree = left > 0 && !neighbourFree && !(region.tailFree && begin + size == region.end);
            size_t kept = leaveFree ? (size < left ? size : left) : 0;
            left -= kept;
            if (kept < size) reserveAll(begin + kept, size - kept);
            neighbourFree = kept == size;
        }
    }
    return freeAddressSpace();
}

void AddressSpaceSqueeze::release() {
    for (void* reservation : reservations) VirtualFree(reservation, 0, MEM_RELEASE);
    reservations.clear();
}
