/*
 * Writes a zero byte into fresh memory at page-size steps, each chunk's atomic state going from
 * untouched through claimed to touched. Whichever thread wins the claim does the writes; the
 * calling thread waits out a claim it lost, because a late zero would overwrite a point already
 * stored.
 */
#include "snappages.h"

#include <algorithm>
#include <thread>

#include "snapthreads.h"

namespace {

const size_t kPageSize = 4096;
const unsigned char kUntouched = 0, kClaimed = 1, kTouched = 2;

}  // namespace

PageToucher::PageToucher(SnapPoints& room) : memory(room.data()), length(room.size()) {
    if (snapPartsFor(length) < 2) return;  // no workers to share the faults with
    // Rounds up: 10000 points make 3 chunks, the last holding 1808, where touch() stops at length.
    chunkCount = (length + kChunkPoints - 1) / kChunkPoints;
    state.reset(new std::atomic<unsigned char>[chunkCount]);
    for (size_t chunk = 0; chunk < chunkCount; chunk++) state[chunk].store(kUntouched);
    startInBackground(
        chunkCount,
        [this](size_t begin, size_t end) {
            for (size_t chunk = begin; chunk < end; chunk++)
                if (claim(chunk)) touch(chunk);
        },
        length);
}

PageToucher::~PageToucher() { finishBackground(); }

void PageToucher::readyChunk(size_t chunk) {
    // After an early return of the constructor chunkCount is 0, so the first test keeps the null
    // state from being read.
    if (chunk >= chunkCount || state[chunk].load() == kTouched) return;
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
    size_t first = chunk * kChunkPoints;
    size_t bytes = (std::min(length, first + kChunkPoints) - first) * sizeof(SnapPoint);
    char* start = reinterpret_cast<char*>(memory + first);
    for (size_t offset = 0; offset < bytes; offset += kPageSize) start[offset] = 0;
    state[chunk].store(kTouched);
}
