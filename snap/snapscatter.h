// Count, prefix, place: the scatter every reordering of the snap shares out
// among threads. Items come from `parts` consecutive parts, each putting
// items out under keys below `keys`. First each part counts what it puts
// out under each key; the counts then become each part's first place for
// each key (key by key, and within a key part by part, so that the items of
// a key keep the parts' order); then each part puts its items out, in the
// order it counted them, at those places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapthreads.h"

class SnapScatter {
public:
    // The counts' room is made here, on the calling thread: work on a worker
    // must not allocate.
    SnapScatter(size_t parts, size_t keys) : parts(parts), keys(keys), next(parts * keys, 0) {}

    // count(part, counts) adds one to counts[key] for each item the part
    // puts out under `key`; `work` is how many items all parts hold, for
    // sharing out. Returns how many items the parts put out. With
    // `keyStart`, it is given where each key's items begin, one more entry
    // for the end.
    template <class Count>
    size_t count(const SnapParallel& parallel, size_t work, Count count,
                 std::vector<uint32_t>* keyStart = nullptr) {
        parallel.forEachPart(
            parts,
            [&](size_t first, size_t last) {
                for (size_t part = first; part < last; part++) count(part, &next[part * keys]);
            },
            work);
        if (keyStart) keyStart->assign(keys + 1, 0);
        uint32_t running = 0;
        for (size_t key = 0; key < keys; key++) {
            if (keyStart) (*keyStart)[key] = running;
            for (size_t part = 0; part < parts; part++) {
                uint32_t inPart = next[part * keys + key];
                next[part * keys + key] = running;
                running += inPart;
            }
        }
        if (keyStart) (*keyStart)[keys] = running;
        return running;
    }

    // place(part, next) puts each of the part's items, in the order count()
    // counted them, at next[key]++ for its key.
    template <class Place>
    void place(const SnapParallel& parallel, size_t work, Place place) {
        parallel.forEachPart(
            parts,
            [&](size_t first, size_t last) {
                for (size_t part = first; part < last; part++) place(part, &next[part * keys]);
            },
            work);
    }

private:
    size_t parts, keys;
    // next[part * keys + key]: first the count, then where the part's next
    // item under that key goes.
    std::vector<uint32_t> next;
};

// Items 0 to n - 1, each with a key below `keys`, placed in key order, in
// their own order within a key, the items cut into `chunks` consecutive
// chunks. countKey(i) is asked in the counting pass and placeKey(i) (the
// same key, perhaps kept from the first) in the placing pass; place(i,
// slot) puts item i in its slot. With `keyStart`, it is given where each
// key's items begin, one more entry for the end.
template <class CountKey, class PlaceKey, class Place>
void scatterByKey(size_t n, size_t keys, size_t chunks, const SnapParallel& parallel, CountKey countKey,
                  PlaceKey placeKey, Place place, std::vector<uint32_t>* keyStart = nullptr) {
    // In 64 bits: n * chunk wraps a 32-bit size_t from 67,108,864 items on.
    auto chunkBegin = [&](size_t chunk) { return size_t(uint64_t(n) * chunk / chunks); };
    SnapScatter scatter(chunks, keys);
    scatter.count(
        parallel, n,
        [&](size_t chunk, uint32_t* counts) {
            for (size_t i = chunkBegin(chunk), end = chunkBegin(chunk + 1); i < end; i++)
                counts[countKey(i)]++;
        },
        keyStart);
    scatter.place(parallel, n, [&](size_t chunk, uint32_t* next) {
        for (size_t i = chunkBegin(chunk), end = chunkBegin(chunk + 1); i < end; i++)
            place(i, next[placeKey(i)]++);
    });
}
