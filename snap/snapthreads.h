// Work of a snap run that does not call its sources, spread over a few
// worker threads. The sources are called only on the calling thread; the
// workers touch only the run's own arrays. A job shared out returns once it
// is done; a job started in the background returns at once and is waited
// for by the next job or by finishBackground(). What a piece of work runs on
// is passed to it as a SnapParallel.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "snaptesthooks.h"
#include "snaptuning.h"
#include "snapwatch.h"

class SnapParallel;

// The worker threads of one run. Starting, waking and ending a thread each
// cost up to a millisecond on some systems, so the workers are started when
// the run begins (each started worker starts two more, so the calling thread
// starts only one), wait between jobs by looking, not sleeping, for a while,
// and are told to end as soon as the run has no more jobs for them.
// Nothing is thrown or caught on a worker: with this toolchain a thread's
// first throw or catch allocates its exception data and ends the process
// when the heap has none. So the workers are started, locked and woken
// through calls that report failure as a value, all that can fail to be
// made (the lock, the condition) is made before any worker starts, and the
// jobs' work must not throw (its memory is had before the job): a throw on
// a worker ends the process. Watched (`watch`), a job is worked in pieces
// of about a millisecond each, on every thread: between them a worker looks
// whether a stop was requested and the calling thread reports progress.
class SnapWorkers {
public:
    // Starts workers for a run whose jobs have about `items` items.
    SnapWorkers(size_t items, const SnapThreading& settings, SnapWatch* watch = nullptr);
    ~SnapWorkers();
    SnapWorkers(const SnapWorkers&) = delete;
    SnapWorkers& operator=(const SnapWorkers&) = delete;

    const SnapThreading& settings() const { return setup; }
    // The run's watch; null when nothing watches it.
    SnapWatch* watch() const { return watching; }
    // The workers started (fewer than asked when some could not be).
    unsigned started() const;
    // The number of threads a job over `items` items is shared among; 1
    // means the calling thread does it all.
    unsigned partsFor(size_t items) const;

    // See SnapParallel.
    void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work, size_t items);
    void startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work, size_t items);
    void finishBackground();
    // The same, dropping the job's failure: for unwinding, when what the job
    // reads is about to be freed.
    void endBackground() noexcept;
    // No more jobs: the workers end while the calling thread goes on; later
    // jobs run on the calling thread alone. As they end, the workers take
    // the tasks `lastly` (which must not throw) one each, to release the
    // run's memory meanwhile; with no workers the calling thread runs them
    // at once. A background job's failure is passed on once the workers
    // were told to end.
    void finish(std::vector<std::function<void()>> lastly = {});

private:
    // A thread claims the job's next piece, first one item long when the
    // job is watched, then as long as keeps a piece near a millisecond,
    // never longer than `longestPiece` (a share that balances the threads).
    struct Job {
        const std::function<void(size_t, size_t)>* work;
        size_t count, longestPiece;
        std::atomic<size_t> next{0};      // the first item no thread has claimed
        std::atomic<size_t> done{0};      // items worked
        std::atomic<unsigned> inside{0};  // workers that may still claim pieces
        std::atomic<bool> left{false};    // stopped or failed: no more pieces are claimed
    };
    // How a job ended for the calling thread.
    struct JobEnd {
        std::exception_ptr failed;  // what the calling thread's own piece threw
        bool stopped = false;       // left unfinished for a stop
    };

    struct Worker {
        SnapWorkers* owner;
        unsigned number;
        pthread_t thread;
        bool started;  // written by the thread that starts it, read once that one is joined
    };
    // Holds the lock, which cannot fail once made.
    class Holding {
    public:
        explicit Holding(pthread_mutex_t& lock) : lock(lock) { pthread_mutex_lock(&lock); }
        ~Holding() { pthread_mutex_unlock(&lock); }
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;

    private:
        pthread_mutex_t& lock;
    };

    static unsigned usableCores();
    bool makeLockAndCondition();
    void startWorker(unsigned worker);
    static void* threadStart(void* worker);
    void serveJobs(unsigned worker);
    bool waitForJob(unsigned long& seen);
    bool workOn(Job& job, bool calling);
    unsigned sharingFor(size_t items) const;
    void prepare(Job& job, const std::function<void(size_t, size_t)>* work, size_t count, unsigned parts);
    void post(Job& job);
    JobEnd complete(Job& job) noexcept;
    static void passOn(const JobEnd& end);
    std::exception_ptr stop(std::vector<std::function<void()>>& lastly) noexcept;

    // workers[k] is worker k + 1, started by worker (k + 1) / 2.
    std::unique_ptr<Worker[]> workers;
    unsigned workerCount = 0;
    bool made = false;  // the lock and the condition
    pthread_mutex_t lock;
    pthread_cond_t wake;
    std::atomic<unsigned long> generation{0};
    std::atomic<bool> stopping{false};
    Job* current = nullptr;  // under `lock`
    unsigned sleeping = 0;   // under `lock`
    Job background;
    bool inBackground = false;
    std::function<void(size_t, size_t)> backgroundWork;
    std::vector<std::function<void()>> lastTasks;  // under `lock`
    SnapThreading setup;
    SnapWatch* watching;
    unsigned cores;  // usableCores(), once for the run
};

// What a piece of work runs on: the workers of a run, or none (the calling
// thread alone). Passed by value to what shares out work; a default one
// shares nothing out.
class SnapParallel {
public:
    SnapParallel() = default;
    explicit SnapParallel(SnapWorkers& workers) : workers(&workers) {}

    // The threads a job over `items` items is shared among; 1 without workers.
    unsigned partsFor(size_t items) const { return workers ? workers->partsFor(items) : 1; }
    const SnapThreading& settings() const;
    // The run's watch: work on the calling thread alone ticks it between
    // small steps (a query, a batch); a job's work that runs long on its own
    // looks at stopRequested() (any thread) and returns early, the job then
    // ending in SnapStopped on the calling thread.
    void tick() const {
        if (workers && workers->watch()) workers->watch()->tick();
    }
    bool stopRequested() const { return workers && workers->watch() && workers->watch()->stopRequested(); }
    // For a job's piece that runs long, between its steps (see
    // SnapWatch::tickInJob); on a worker it should then look at
    // stopRequested() and return.
    void tickInJob() const {
        if (workers && workers->watch()) workers->watch()->tickInJob();
    }
    SnapWatch* watch() const { return workers ? workers->watch() : nullptr; }
    // See SnapWatch::stretch and SnapWatch::at.
    void stretch(double from, double to) const {
        if (SnapWatch* w = watch()) w->stretch(from, to);
    }
    void at(double done, double afterJobs) const {
        if (SnapWatch* w = watch()) w->at(done, afterJobs);
    }

    // Calls work(begin, end) for consecutive blocks covering [0, count): on
    // the workers and the calling thread together (whoever is free takes the
    // next block), or on the calling thread alone when there are none or the
    // job is small. `items` tells how much work the job is when each of its
    // `count` parts stands for many items (0: `count` items). The work must
    // not throw on a worker (see SnapWorkers); what a block on the calling
    // thread throws is passed on once no worker is in the job any more.
    // Watched, throws SnapStopped when a stop left the job unfinished.
    void forEachPart(size_t count, const std::function<void(size_t begin, size_t end)>& work,
                     size_t items = 0) const;
    // The same on the workers only while the calling thread goes on (on the
    // calling thread at once when there are none); the next job or
    // finishBackground() waits for it, the calling thread taking the blocks
    // no worker has begun.
    void startInBackground(size_t count, std::function<void(size_t begin, size_t end)> work,
                           size_t items = 0) const;
    void finishBackground() const;
    // See SnapWorkers::endBackground.
    void endBackground() const noexcept;

private:
    SnapWorkers* workers = nullptr;
};

// Waits for the background job when it is left, by an exception too: what
// the job reads is declared before it, so it is freed only once the job is
// done.
class SnapBackgroundScope {
public:
    explicit SnapBackgroundScope(const SnapParallel& parallel) : parallel(parallel) {}
    ~SnapBackgroundScope() { parallel.endBackground(); }
    SnapBackgroundScope(const SnapBackgroundScope&) = delete;
    SnapBackgroundScope& operator=(const SnapBackgroundScope&) = delete;

private:
    SnapParallel parallel;
};
