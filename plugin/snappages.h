// Touching the pages of fresh memory on the snap workers while the calling
// thread fills it. Portable, like the rest of the snap.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "snapgrid.h"

// The first touch of each page of fresh memory costs a page fault. The
// workers take those together, chunk by chunk from the front, while the
// calling thread fills the memory from the front too: before it writes into
// a chunk it makes sure the chunk is touched, touching it itself when no
// worker has begun it. With no workers it does nothing.
class PageToucher {
public:
    explicit PageToucher(SnapPoints& room);
    // Waits until every chunk is touched.
    ~PageToucher();
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

    // Called before point `point` of the room is written; cheap except at the
    // first point of a chunk.
    void ready(size_t point) {
        if (point % kChunkPoints == 0) readyChunk(point / kChunkPoints);
    }

private:
    static const size_t kChunkPoints = 4096;

    void readyChunk(size_t chunk);
    bool claim(size_t chunk);
    void touch(size_t chunk);

    SnapPoint* memory;
    size_t length;
    size_t chunkCount = 0;
    std::unique_ptr<std::atomic<unsigned char>[]> state;
};
