#include "snapthreads.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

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

// Without room for the workers' table, or without the lock and the
// condition, the run has none.
SnapWorkers::SnapWorkers(size_t items, const SnapThreading& settings) : setup(settings) {
    unsigned parts = partsFor(items);
    if (parts < 2 || !makeLockAndCondition()) return;
    workers.reset(new (std::nothrow) Worker[parts - 1]);
    if (!workers) return;
    workerCount = parts - 1;
    for (unsigned k = 0; k < workerCount; k++) workers[k] = Worker{this, k + 1, pthread_t(), false};
    startWorker(1);
}

// Workers started by a worker are joined after it, so the caller sees them.
// The background job ends and the workers are told to end whatever that
// job came to, so no join waits for a worker that was never told.
SnapWorkers::~SnapWorkers() {
    std::vector<std::function<void()>> none;
    stop(none);
    for (unsigned k = 0; k < workerCount; k++)
        if (workers[k].started) pthread_join(workers[k].thread, nullptr);
    for (std::function<void()>& task : lastTasks) task();
    if (made) {
        pthread_cond_destroy(&wake);
        pthread_mutex_destroy(&lock);
    }
}

// Both are made by their first use on some systems, through the heap: the
// lock is taken once here and the condition made here, so that later
// neither can fail and no wait can return at once with the lock held.
bool SnapWorkers::makeLockAndCondition() {
    if (pthread_mutex_init(&lock, nullptr) != 0) return false;
    if (pthread_mutex_lock(&lock) != 0 || pthread_mutex_unlock(&lock) != 0 ||
        pthread_cond_init(&wake, nullptr) != 0) {
        pthread_mutex_destroy(&lock);
        return false;
    }
    made = true;
    return true;
}

// Tasks that no worker took (fewer could be started) run when the workers
// are joined.
void SnapWorkers::finish(std::vector<std::function<void()>> lastly) {
    if (std::exception_ptr failed = stop(lastly)) std::rethrow_exception(failed);
}

// Ends the background job and tells the workers to end, handing them
// `lastly` (run here at once when there are none to take it); the job's
// failure, if any, is returned.
std::exception_ptr SnapWorkers::stop(std::vector<std::function<void()>>& lastly) noexcept {
    std::exception_ptr failed;
    if (inBackground) {
        inBackground = false;
        failed = complete(background);
    }
    if (workerCount == 0 || stopping.load()) {
        for (std::function<void()>& task : lastly) task();
        return failed;
    }
    {
        Holding held(lock);
        lastTasks.swap(lastly);
        stopping.store(true);
    }
    pthread_cond_broadcast(&wake);
    return failed;
}

// A thread that cannot be started leaves its share, and that of the workers
// it would have started, to the others.
void SnapWorkers::startWorker(unsigned worker) {
    if (worker > workerCount) return;
    if (setup.beforeStart && !setup.beforeStart(worker)) return;
    Worker& slot = workers[worker - 1];
    slot.started = pthread_create(&slot.thread, nullptr, &SnapWorkers::threadStart, &slot) == 0;
}

// The top of a worker thread. Nothing is thrown on it; the guard only keeps
// a fault of the work from ending the process while memory is there.
void* SnapWorkers::threadStart(void* worker) {
    Worker& self = *static_cast<Worker*>(worker);
    try {
        self.owner->serveJobs(self.number);
    } catch (...) {
    }
    return nullptr;
}

void SnapWorkers::serveJobs(unsigned worker) {
    startWorker(2 * worker);
    startWorker(2 * worker + 1);
    unsigned long seen = 0;
    while (waitForJob(seen)) {
        Job* job;
        {
            Holding held(lock);
            job = current;
            if (job) job->inside++;
        }
        if (!job) continue;
        workOn(*job);
        job->inside--;
    }
    std::function<void()> last;
    {
        Holding held(lock);
        if (!lastTasks.empty()) {
            last.swap(lastTasks.back());
            lastTasks.pop_back();
        }
    }
    if (last) last();
}

// False once the run has no more jobs. A wait that fails returns with the
// lock held; then the lock is let go before looking again.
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
    Holding held(lock);
    sleeping++;
    while (!stopping.load() && generation.load() == seen) {
        if (pthread_cond_wait(&wake, &lock) != 0) {
            pthread_mutex_unlock(&lock);
            std::this_thread::yield();
            pthread_mutex_lock(&lock);
        }
    }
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
            Holding held(lock);
            if (!failure) failure = std::current_exception();
        }
        job.blocksDone.fetch_add(1);
    }
}

void SnapWorkers::post(Job& job) {
    bool anyoneSleeping;
    {
        Holding held(lock);
        current = &job;
        failure = nullptr;
        generation++;
        anyoneSleeping = sleeping > 0;
    }
    if (anyoneSleeping) pthread_cond_broadcast(&wake);
}

// The calling thread takes the blocks no worker has begun, then waits for
// the others; the job's failure is returned.
std::exception_ptr SnapWorkers::complete(Job& job) noexcept {
    workOn(job);
    while (job.blocksDone.load() < job.blocks) std::this_thread::yield();
    std::exception_ptr failed;
    {
        Holding held(lock);
        current = nullptr;
        std::swap(failed, failure);  // the member swap is not in every standard library
    }
    while (job.inside.load() > 0) std::this_thread::yield();
    return failed;
}

// The threads a job of `items` items is shared among; 0 when the calling
// thread does it alone (no workers, or too small a job).
unsigned SnapWorkers::sharingFor(size_t items) const {
    unsigned parts = partsFor(items);
    return parts <= 1 || workerCount == 0 || stopping.load() ? 0 : parts;
}

void SnapWorkers::prepare(Job& job, const std::function<void(size_t, size_t)>* work, size_t count,
                          unsigned parts) {
    job.work = work;
    job.count = count;
    job.blockSize = (count + parts * snapTuning::blocksPerThread - 1) / (parts * snapTuning::blocksPerThread);
    job.blocks = (count + job.blockSize - 1) / job.blockSize;
    job.nextBlock.store(0);
    job.blocksDone.store(0);
    job.inside.store(0);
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
    if (std::exception_ptr failed = complete(job)) std::rethrow_exception(failed);
}

void SnapWorkers::startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work,
                                    size_t items) {
    finishBackground();
    if (count == 0) return;
    unsigned parts = sharingFor(items);
    if (parts == 0) return work(0, count);
    backgroundWork.swap(work);
    prepare(background, &backgroundWork, count, parts);
    post(background);
    inBackground = true;
}

void SnapWorkers::finishBackground() {
    if (!inBackground) return;
    inBackground = false;
    if (std::exception_ptr failed = complete(background)) std::rethrow_exception(failed);
}

void SnapWorkers::endBackground() noexcept {
    if (!inBackground) return;
    inBackground = false;
    complete(background);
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

void SnapParallel::endBackground() const noexcept {
    if (workers) workers->endBackground();
}
