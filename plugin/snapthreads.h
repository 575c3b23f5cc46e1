// Work of a snap run that does not call the host, spread over a few worker
// threads. The host is called only on the calling thread; the workers touch
// only the run's own arrays and have finished when a call here returns.
#pragma once

#include <cstddef>
#include <functional>

// How many threads a run may use and from how many items on. Tests lower
// the threshold and set the count to drive the threaded path on small inputs.
struct SnapThreading {
    unsigned threads = 0;          // 0: as many as the processor has, at most 8
    size_t minimumItems = 20000;   // fewer items are worked on the calling thread
    size_t shortestRound = 65536;  // one-to-one choices worked out ahead together, at least
};
SnapThreading& snapThreading();

// The number of parts a job over `items` items is split into; 1 means the
// calling thread does it all.
unsigned snapPartsFor(size_t items);

// Calls work(begin, end) for consecutive parts of [0, count), each on its own
// thread, the calling thread taking the first; returns once all are done.
// A thread that cannot be started leaves its part to the calling thread. An
// exception thrown by a part is passed on after every thread has finished.
void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work);
