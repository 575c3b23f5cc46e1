/*
 * Cuts the room and the later memory into chunks, each with an atomic state that lets just one
 * thread write zeros into its pages. The background job and readyChunk() compete for the room's
 * chunks through claim(). Later memory has no such wait, so it must stay unwritten until the job
 * is over.
 */
#include "snappages.h"

#include <algorithm>
#include <thread>

#include "snapthreads.h"

namespace {

const size_t kPageSize = 4096;
const unsigned char kUntouched = 0, kClaimed = 1, kTouched = 2;

}  // namespace

PageToucher::PageToucher(const SnapParallel& parallel, SnapPoints& room, std::vector<FreshMemory> later)
    : parallel(parallel) {
    size_t bytes = room.size() * sizeof(SnapPoint);
    for (const FreshMemory& piece : later) bytes += piece.bytes;
    if (parallel.partsFor(bytes / sizeof(SnapPoint)) < 2) return;  // no workers to share the faults with
    memory.push_back(FreshMemory{room.data(), room.size() * sizeof(SnapPoint)});
    memory.insert(memory.end(), later.begin(), later.end());
    firstChunk.push_back(0);
    // Sizes round up, so pieces of 2.5 and 2 chunks give 0, 3, 5.
    for (const FreshMemory& piece : memory)
        firstChunk.push_back(firstChunk.back() + (piece.bytes + kChunkBytes - 1) / kChunkBytes);
    size_t chunkCount = firstChunk.back();
    state.reset(new std::atomic<unsigned char>[chunkCount]);
    for (size_t chunk = 0; chunk < chunkCount; chunk++) state[chunk].store(kUntouched);
    this->parallel.startInBackground(
        chunkCount,
        [this](size_t begin, size_t end) {
            for (size_t chunk = begin; chunk < end; chunk++)
                if (claim(chunk)) touch(chunk);
        },
        bytes / sizeof(SnapPoint));
}

// The touching cannot fail, and a destructor must not throw: whatever the
// job came to, it is over.
PageToucher::~PageToucher() { parallel.endBackground(); }

void PageToucher::readyChunk(size_t chunk) {
    if (!state || chunk >= firstChunk[1] || state[chunk].load() == kTouched) return;
    // A worker's late zero would overwrite a point already written, so a chunk claimed elsewhere
    // is waited for.
    if (claim(chunk)) {
        touch(chunk);
        return;
    }
    while (state[chunk].load() != kTouched) std::this_thread::yield();
}

bool PageToucher::claim(size_t chunk) {
    unsigned char untouched = kUntouched;
    return state[chunk].compare_exchange_strong(untouched, kClaimed);
}

void PageToucher::touch(size_t chunk) {
    // With firstChunk 0, 3, 5, chunk 3 finds index 2, less 1: piece 1. An empty piece repeats an
    // entry and is stepped over.
    size_t piece =
        size_t(std::upper_bound(firstChunk.begin(), firstChunk.end(), chunk) - firstChunk.begin()) - 1;
    size_t offset = (chunk - firstChunk[piece]) * kChunkBytes;
    size_t bytes = std::min(memory[piece].bytes - offset, kChunkBytes);
    char* start = static_cast<char*>(memory[piece].start) + offset;
    for (size_t at = 0; at < bytes; at += kPageSize) start[at] = 0;
    // Stored after the zeros, since a thread that reads kTouched may write points at once.
    state[chunk].store(kTouched);
}
