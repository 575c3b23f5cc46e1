// A counting scatter shared out among threads: items 0 to n - 1, each with a
// key below `keys`, are placed in key order, in their own order within a key.
// The items are cut into `chunks` consecutive chunks; each chunk counts its
// items of each key, the counts become each chunk's first slot for each key,
// and each chunk then places its items. countKey(i) is asked in the counting
// pass and placeKey(i) (the same key, perhaps kept from the first) in the
// placing pass; place(i, slot) puts item i in its slot. With `keyStart`, it
// is given where each key's items begin, one more entry for the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapthreads.h"

template <class CountKey, class PlaceKey, class Place>
void scatterByKey(size_t n, size_t keys, size_t chunks, const SnapParallel& parallel, CountKey countKey,
                  PlaceKey placeKey, Place place, std::vector<uint32_t>* keyStart = nullptr) {
    // In 64 bits: n * chunk wraps a 32-bit size_t from 67,108,864 items on.
    auto chunkBegin = [&](size_t chunk) { return size_t(uint64_t(n) * chunk / chunks); };
    // next[chunk * keys + key]: first the count, then where the chunk's next
    // item of that key goes.
    std::vector<uint32_t> next(chunks * keys, 0);
    parallel.forEachPart(
        chunks,
        [&](size_t first, size_t last) {
            for (size_t chunk = first; chunk < last; chunk++)
                for (size_t i = chunkBegin(chunk), end = chunkBegin(chunk + 1); i < end; i++)
                    next[chunk * keys + countKey(i)]++;
        },
        n);
    if (keyStart) keyStart->assign(keys + 1, 0);
    uint32_t running = 0;
    for (size_t key = 0; key < keys; key++) {
        if (keyStart) (*keyStart)[key] = running;
        for (size_t chunk = 0; chunk < chunks; chunk++) {
            uint32_t inChunk = next[chunk * keys + key];
            next[chunk * keys + key] = running;
            running += inChunk;
        }
    }
    if (keyStart) (*keyStart)[keys] = running;
    parallel.forEachPart(
        chunks,
        [&](size_t first, size_t last) {
            for (size_t chunk = first; chunk < last; chunk++)
                for (size_t i = chunkBegin(chunk), end = chunkBegin(chunk + 1); i < end; i++)
                    place(i, next[chunk * keys + placeKey(i)]++);
        },
        n);
}
