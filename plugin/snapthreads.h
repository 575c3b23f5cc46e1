// Work of a snap run that does not call the host, spread over a few worker
// threads. The host is called only on the calling thread; the workers touch
// only the run's own arrays, and each call here returns once they are done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// The worker threads of one run. Starting a thread costs about a millisecond
// on some systems, so they are started at the first job that needs them,
// wait between jobs, and are joined when the run ends (destruction). While
// one exists, forEachPart hands its parts to these workers.
class SnapWorkers {
public:
    SnapWorkers();
    ~SnapWorkers();
    SnapWorkers(const SnapWorkers&) = delete;
    SnapWorkers& operator=(const SnapWorkers&) = delete;

    void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work);

private:
    void startUpTo(unsigned workers);
    void serve(unsigned part);
    void runPart(unsigned part);

    std::mutex lock;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;  // threads[i] works part i + 1
    const std::function<void(size_t, size_t)>* job = nullptr;
    size_t jobCount = 0;
    unsigned jobParts = 0;
    unsigned jobWorkers = 0;  // the workers taking part in the current job
    unsigned long generation = 0;
    unsigned unfinished = 0;
    bool stopping = false;
    std::vector<std::exception_ptr> failures;
    SnapWorkers* outer;
};

// Calls work(begin, end) for consecutive parts of [0, count): on the current
// run's workers and the calling thread together, or on the calling thread
// alone when there are none or the job is small. A thread that cannot be
// started leaves its part to the calling thread. An exception thrown by a
// part is passed on after every part has finished.
void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work);
