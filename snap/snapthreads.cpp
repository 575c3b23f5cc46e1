#include "snapthreads.h"

#ifdef __linux__
#include <sched.h>
#endif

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

// The cores the process may run on. Confined to a few (taskset, a
// container's share), more threads than that only wait their turn, and each
// job's end waits for the last of them to be run again. The Windows runtime
// counts the process's cores already; glibc counts every core of the machine.
unsigned SnapWorkers::usableCores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

unsigned SnapWorkers::partsFor(size_t items) const {
    if (items < setup.minimumItems || items < 2) return 1;
    unsigned threads = setup.threads ? setup.threads : cores;
    if (threads > snapTuning::mostThreads) threads = snapTuning::mostThreads;
    if (threads < 1) threads = 1;
    if (threads > items) threads = unsigned(items);
    return threads;
}

// Without room for the workers' table, or without the lock and the
// condition, the run has none.
SnapWorkers::SnapWorkers(size_t items, const SnapThreading& settings, SnapWatch* watch)
    : setup(settings), watching(watch && watch->watched() ? watch : nullptr), cores(usableCores()) {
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

unsigned SnapWorkers::started() const {
    unsigned count = 0;
    for (unsigned k = 0; k < workerCount; k++) count += workers[k].started;
    return count;
}

// Tasks that no worker took (fewer could be started) run when the workers
// are joined.
// The watch is let go: the run's caller may end it while the workers end.
void SnapWorkers::finish(std::vector<std::function<void()>> lastly) {
    std::exception_ptr failed = stop(lastly);
    watching = nullptr;
    if (failed) std::rethrow_exception(failed);
}

// Ends the background job and tells the workers to end, handing them
// `lastly` (run here at once when there are none to take it); the job's
// failure, if any, is returned.
std::exception_ptr SnapWorkers::stop(std::vector<std::function<void()>>& lastly) noexcept {
    std::exception_ptr failed;
    if (inBackground) {
        inBackground = false;
        failed = complete(background).failed;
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

// The top of a worker thread. Nothing is thrown or caught on it.
void* SnapWorkers::threadStart(void* worker) {
    Worker& self = *static_cast<Worker*>(worker);
    self.owner->serveJobs(self.number);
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
        workOn(*job, false);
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
        if (looks % snapTuning::looksPerClockRead == snapTuning::looksPerClockRead - 1 &&
            std::chrono::steady_clock::now() > giveUp)
            break;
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

// Claims and works pieces until none is left or the job is left. Watched,
// a piece doubles while it takes less than half a millisecond and halves
// when it takes more than two, and between pieces a worker looks for a stop
// and the calling thread reports. Returns whether the calling thread saw a
// stop (a worker only leaves the job).
bool SnapWorkers::workOn(Job& job, bool calling) {
    using Clock = SnapWatch::Clock;
    size_t piece = watching ? 1 : job.longestPiece;
    while (!job.left.load(std::memory_order_relaxed)) {
        size_t begin = job.next.fetch_add(piece);
        if (begin >= job.count) return false;
        size_t end = std::min(job.count, begin + piece);
        if (!watching) {
            (*job.work)(begin, end);
            job.done.fetch_add(end - begin);
            continue;
        }
        Clock::time_point started = Clock::now();
        (*job.work)(begin, end);
        size_t done = job.done.fetch_add(end - begin) + (end - begin);
        Clock::time_point now = Clock::now();
        if (now - started < snapTuning::lookEvery / 2)
            piece = std::min(2 * piece, job.longestPiece);
        else if (now - started > 2 * snapTuning::lookEvery)
            piece = std::max<size_t>(piece / 2, 1);
        if (calling) watching->jobDone(double(done) / double(job.count));
        if (calling ? watching->due(now) : watching->stopRequested()) {
            job.left.store(true);
            return calling;
        }
    }
    return false;
}

void SnapWorkers::post(Job& job) {
    bool anyoneSleeping;
    {
        Holding held(lock);
        current = &job;
        generation++;
        anyoneSleeping = sleeping > 0;
    }
    if (anyoneSleeping) pthread_cond_broadcast(&wake);
}

// The calling thread takes the pieces no worker has claimed, then waits for
// the others, reporting meanwhile when watched. A stop, or a throw of its
// own piece, leaves the job: no more pieces are claimed, and it returns
// once no worker is in it.
SnapWorkers::JobEnd SnapWorkers::complete(Job& job) noexcept {
    JobEnd end;
    try {
        end.stopped = workOn(job, true);
        while (!end.stopped && !job.left.load() && job.done.load() < job.count) {
            if (watching) {
                watching->jobDone(double(job.done.load()) / double(job.count));
                end.stopped = watching->due(SnapWatch::Clock::now());
            }
            std::this_thread::yield();
        }
    } catch (...) {
        end.failed = std::current_exception();
    }
    if (end.failed || end.stopped) job.left.store(true);
    {
        Holding held(lock);
        current = nullptr;
    }
    while (job.inside.load() > 0) std::this_thread::yield();
    // A worker that saw the stop left the job before it was done, or a
    // piece returned early for it.
    if (!end.failed && (job.done.load() < job.count || (watching && watching->stopRequested())))
        end.stopped = true;
    return end;
}

void SnapWorkers::passOn(const JobEnd& end) {
    if (end.failed) std::rethrow_exception(end.failed);
    if (end.stopped) throw SnapStopped();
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
    job.longestPiece =
        (count + parts * snapTuning::blocksPerThread - 1) / (parts * snapTuning::blocksPerThread);
    job.next.store(0);
    job.done.store(0);
    job.inside.store(0);
    job.left.store(false);
}

void SnapWorkers::forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                              size_t items) {
    finishBackground();
    if (count == 0) return;
    unsigned parts = sharingFor(items);
    if (parts == 0 && !watching) return work(0, count);
    Job job;
    if (parts == 0) {
        // The calling thread alone, in pieces, so that it reports between them.
        prepare(job, &work, count, 1);
        job.longestPiece = count;
        if (workOn(job, true) || watching->stopRequested()) throw SnapStopped();
        return;
    }
    prepare(job, &work, count, parts);
    post(job);
    passOn(complete(job));
}

void SnapWorkers::startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work,
                                    size_t items) {
    finishBackground();
    if (count == 0) return;
    unsigned parts = sharingFor(items);
    if (parts == 0) return forEachPart(count, work, items);
    backgroundWork.swap(work);
    prepare(background, &backgroundWork, count, parts);
    post(background);
    inBackground = true;
}

void SnapWorkers::finishBackground() {
    if (!inBackground) return;
    inBackground = false;
    passOn(complete(background));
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
