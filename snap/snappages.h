// Touching the pages of fresh memory on the snap workers while the calling
// thread fills it. Portable, like the rest of the snap.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "snapmemory.h"
#include "snapthreads.h"
#include "snaptuning.h"

// Fresh memory that a run fills later.
struct FreshMemory {
    void* start;
    size_t bytes;
};

// The first touch of each page of fresh memory costs a page fault. The
// workers take those together, chunk by chunk from the front, while the
// calling thread fills the memory from the front too: before it writes into
// a chunk it makes sure the chunk is touched, touching it itself when no
// worker has begun it. The memory the run fills later is touched after that.
// With no workers it does nothing.
class PageToucher {
public:
    PageToucher(const SnapParallel& parallel, SnapPoints& room, std::vector<FreshMemory> later);
    // Waits until every chunk is touched, the calling thread touching those
    // no worker has begun.
    ~PageToucher();
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

    // Called before point `point` of the room is written; cheap except at the
    // first point of a chunk.
    void ready(size_t point) {
        if (point % kChunkPoints == 0) readyChunk(point / kChunkPoints);
    }

private:
    static constexpr size_t kChunkPoints = snapTuning::touchChunkPoints;
    static constexpr size_t kChunkBytes = kChunkPoints * sizeof(SnapPoint);

    void readyChunk(size_t chunk);
    bool claim(size_t chunk);
    void touch(size_t chunk);

    // The room first, then the later memory, each cut into chunks.
    std::vector<FreshMemory> memory;
    std::vector<size_t> firstChunk;  // of each piece of memory, and one past the last
    std::unique_ptr<std::atomic<unsigned char>[]> state;
    SnapParallel parallel;
};
