#include "snapthreads.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {
// What work without workers goes by. Made when the module loads: a local
// static would be made on the first run, through a once-only guard whose own
// allocation nothing checks.
const SnapThreading withoutWorkers;
}  // namespace

const SnapThreading& SnapParallel::settings() const { return workers ? workers->settings() : withoutWorkers; }

unsigned SnapWorkers::partsFor(size_t items) const {
    if (items < setup.minimumItems || items < 2) return 1;
    unsigned threads = setup.threads ? setup.threads : std::thread::hardware_concurrency();
    if (threads > snapTuning::mostThreads) threads = snapTuning::mostThreads;
    if (threads < 1) threads = 1;
    if (threads > items) threads = unsigned(items);
    return threads;
}

// Without room for the workers' table the run has none. The lock is taken
// once here because its first use allocates: afterwards taking it cannot
// fail, so no job is ever left half posted.
SnapWorkers::SnapWorkers(size_t items, const SnapThreading& settings) : setup(settings) {
    unsigned parts = partsFor(items);
    if (parts < 2) return;
    try {
        threads.resize(parts - 1);
        std::lock_guard<std::mutex> first(lock);
    } catch (...) {
        threads.clear();
        return;
    }
    startWorker(1);
}

// Workers started by a worker are joined after it, so the caller sees them.
SnapWorkers::~SnapWorkers() {
    try {
        finish();
    } catch (...) {  // a background job's failure; the run is over anyway
    }
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
    for (std::function<void()>& task : lastTasks) task();
}

// Tasks that no worker took (fewer could be started) run when the workers
// are joined.
void SnapWorkers::finish(std::vector<std::function<void()>> lastly) {
    finishBackground();
    if (threads.empty()) {
        for (std::function<void()>& task : lastly) task();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::function<void()>& task : lastly) lastTasks.push_back(std::move(task));
        stopping.store(true);
    }
    wake.notify_all();
}

// A thread that cannot be started (std::system_error, or std::bad_alloc for
// its start-up data) leaves its share, and that of the workers it would have
// started, to the others.
void SnapWorkers::startWorker(unsigned worker) {
    if (worker > threads.size()) return;
    try {
        if (setup.beforeStart) setup.beforeStart(worker);
        threads[worker - 1] = std::thread([this, worker] { serve(worker); });
    } catch (...) {
    }
}

// The top of a worker thread: nothing may leave it. A block's failure
// reaches the caller through its job; a worker that fails between blocks (a
// lock) ends, leaving its share to the others, whose result is the same.
void SnapWorkers::serve(unsigned worker) {
    try {
        serveJobs(worker);
    } catch (...) {
    }
}

void SnapWorkers::serveJobs(unsigned worker) {
    startWorker(2 * worker);
    startWorker(2 * worker + 1);
    unsigned long seen = 0;
    while (waitForJob(seen)) {
        Job* job;
        {
            std::lock_guard<std::mutex> guard(lock);
            job = current;
            if (job) job->inside++;
        }
        if (!job) continue;
        workOn(*job);
        job->inside--;
    }
    std::function<void()> last;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!lastTasks.empty()) {
            last = std::move(lastTasks.back());
            lastTasks.pop_back();
        }
    }
    if (last) last();
}

// False once the run has no more jobs.
bool SnapWorkers::waitForJob(unsigned long& seen) {
    auto giveUp = std::chrono::steady_clock::now() + snapTuning::lookingTime;
    for (unsigned looks = 0;; looks++) {
        if (stopping.load()) return false;
        unsigned long now = generation.load();
        if (now != seen) {
            seen = now;
            return true;
        }
        if (looks % 64 == 63 && std::chrono::steady_clock::now() > giveUp) break;
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> guard(lock);
    sleeping++;
    wake.wait(guard, [&] { return stopping.load() || generation.load() != seen; });
    sleeping--;
    seen = generation.load();
    return !stopping.load();
}

void SnapWorkers::workOn(Job& job) {
    for (;;) {
        size_t block = job.nextBlock.fetch_add(1);
        if (block >= job.blocks) return;
        size_t begin = block * job.blockSize;
        size_t end = std::min(job.count, begin + job.blockSize);
        try {
            (*job.work)(begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock);
            if (!failure) failure = std::current_exception();
        }
        job.blocksDone.fetch_add(1);
    }
}

void SnapWorkers::post(Job& job) {
    bool anyoneSleeping;
    {
        std::lock_guard<std::mutex> guard(lock);
        current = &job;
        failure = nullptr;
        generation++;
        anyoneSleeping = sleeping > 0;
    }
    if (anyoneSleeping) wake.notify_all();
}

void SnapWorkers::complete(Job& job) {
    workOn(job);
    while (job.blocksDone.load() < job.blocks) std::this_thread::yield();
    std::exception_ptr failed;
    {
        std::lock_guard<std::mutex> guard(lock);
        current = nullptr;
        failed = failure;
        failure = nullptr;
    }
    while (job.inside.load() > 0) std::this_thread::yield();
    if (failed) std::rethrow_exception(failed);
}

// The threads a job of `items` items is shared among; 0 when the calling
// thread does it alone (no workers, or too small a job).
unsigned SnapWorkers::sharingFor(size_t items) const {
    unsigned parts = partsFor(items);
    return parts <= 1 || threads.empty() || stopping.load() ? 0 : parts;
}

void SnapWorkers::prepare(Job& job, const std::function<void(size_t, size_t)>* work, size_t count,
                          unsigned parts) {
    job.work = work;
    job.count = count;
    job.blockSize = (count + parts * snapTuning::blocksPerThread - 1) / (parts * snapTuning::blocksPerThread);
    job.blocks = (count + job.blockSize - 1) / job.blockSize;
}

void SnapWorkers::forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                              size_t items) {
    finishBackground();
    if (count == 0) return;
    unsigned parts = sharingFor(items);
    if (parts == 0) return work(0, count);
    Job job;
    prepare(job, &work, count, parts);
    post(job);
    complete(job);
}

void SnapWorkers::startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work,
                                    size_t items) {
    finishBackground();
    if (count == 0) return;
    unsigned parts = sharingFor(items);
    if (parts == 0) return work(0, count);
    backgroundWork = std::move(work);
    std::unique_ptr<Job> job(new Job);
    prepare(*job, &backgroundWork, count, parts);
    post(*job);
    background = std::move(job);  // only once posted: a job that failed to post must not be waited for
}

void SnapWorkers::finishBackground() {
    if (!background) return;
    std::unique_ptr<Job> job(std::move(background));
    complete(*job);
}

void SnapParallel::forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                               size_t items) const {
    if (workers) {
        workers->forEachPart(count, work, items ? items : count);
    } else if (count > 0) {
        work(0, count);
    }
}

void SnapParallel::startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work,
                                     size_t items) const {
    if (workers) {
        workers->startInBackground(count, std::move(work), items ? items : count);
    } else if (count > 0) {
        work(0, count);
    }
}

void SnapParallel::finishBackground() const {
    if (workers) workers->finishBackground();
}
