#include "snapthreads.h"

#include <system_error>

namespace {

// More threads gain little on the few memory channels a desktop has.
const unsigned kMostThreads = 8;

// The workers of the run in progress; only the calling thread uses this.
SnapWorkers* currentWorkers = nullptr;

}  // namespace

SnapThreading& snapThreading() {
    static SnapThreading settings;
    return settings;
}

unsigned snapPartsFor(size_t items) {
    const SnapThreading& settings = snapThreading();
    if (items < settings.minimumItems || items < 2) return 1;
    unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
    if (threads > kMostThreads) threads = kMostThreads;
    if (threads < 1) threads = 1;
    if (threads > items) threads = unsigned(items);
    return threads;
}

SnapWorkers::SnapWorkers() : outer(currentWorkers) { currentWorkers = this; }

SnapWorkers::~SnapWorkers() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
    currentWorkers = outer;
}

void SnapWorkers::startUpTo(unsigned workers) {
    threads.reserve(workers);
    while (threads.size() < workers) {
        unsigned part = unsigned(threads.size()) + 1;
        try {
            threads.emplace_back([this, part] { serve(part); });
        } catch (const std::system_error&) {
            return;  // fewer workers; the calling thread does the rest
        }
    }
}

void SnapWorkers::runPart(unsigned part) {
    try {
        (*job)(jobCount * part / jobParts, jobCount * (part + 1) / jobParts);
    } catch (...) {
        failures[part] = std::current_exception();
    }
}

// A worker started late may first see an earlier job: it is not among that
// job's workers (they were all started before it) and waits for the next.
void SnapWorkers::serve(unsigned part) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        if (part > jobWorkers) continue;
        guard.unlock();
        runPart(part);
        guard.lock();
        if (--unfinished == 0) finished.notify_one();
    }
}

void SnapWorkers::forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work) {
    unsigned parts = snapPartsFor(count);
    if (parts <= 1) {
        if (count > 0) work(0, count);
        return;
    }
    startUpTo(parts - 1);
    unsigned workers = std::min(parts - 1, unsigned(threads.size()));
    failures.assign(parts, nullptr);
    {
        std::lock_guard<std::mutex> guard(lock);
        job = &work;
        jobCount = count;
        jobParts = parts;
        jobWorkers = workers;
        unfinished = workers;
        generation++;
    }
    wake.notify_all();
    runPart(0);
    for (unsigned part = workers + 1; part < parts; part++) runPart(part);
    {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [&] { return unfinished == 0; });
        job = nullptr;
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work) {
    if (currentWorkers) {
        currentWorkers->forEachPart(count, work);
    } else if (count > 0) {
        work(0, count);
    }
}
