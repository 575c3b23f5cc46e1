// How a run shows its progress and is stopped. The calling thread reports
// through it between pieces of work: it looks at the clock every so often
// and calls the caller's progress when due; any thread may ask whether a
// stop was requested. A stop turns into SnapStopped on the calling thread,
// which unwinds the run (its memory freed by its owners, as for any other
// failure); the workers only look at the request between pieces and leave
// the job.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Thrown on the calling thread only; snapRun turns it into a status.
struct SnapStopped {};

class SnapWatch {
public:
    using Clock = std::chrono::steady_clock;

    SnapWatch() = default;  // watches nothing
    SnapWatch(std::function<void(double done)> progress, const std::atomic<bool>* stop,
              Clock::duration reportEvery);

    bool watched() const { return bool(progress) || stop != nullptr; }
    // Any thread.
    bool stopRequested() const { return stop && stop->load(std::memory_order_relaxed); }

    // The calling thread only, from here on.
    // The share of the run that the work up to the next stretch covers.
    void stretch(double from, double to);
    // How much of the stretch is done (0 to 1), and how much will be once
    // the jobs that follow are: their items done move the share between.
    void at(double done, double afterJobs);
    void at(double done) { at(done, done); }
    // A job's share of its items done, for the next report.
    void jobDone(double share) { going.jobShare = share; }
    // Between small steps of work on the calling thread: cheap; every so
    // often looks at the clock (looking more seldom where steps are short)
    // and reports when due. Throws SnapStopped once a stop is requested.
    void tick() {
        if (!watched() || ++going.ticks < going.interval) return;
        going.ticks = 0;
        look();
    }
    // The same from inside a job's long piece, on whichever thread runs it:
    // a tick on the calling thread (whose SnapStopped the job passes on),
    // nothing on a worker.
    void tickInJob() {
        if (std::this_thread::get_id() == caller) tick();
    }
    // Reports when due (the time now given); returns whether a stop was
    // requested. What the progress callback throws passes.
    bool due(Clock::time_point now);
    // Reports now (the start and the end of a run).
    void report();

private:
    void look();

    // Read by every thread: kept off the cache line the calling thread
    // writes as it goes, which the workers would otherwise fetch back at
    // every look at the stop.
    std::function<void(double)> progress;
    const std::atomic<bool>* stop = nullptr;
    Clock::duration reportEvery{};
    std::thread::id caller = std::this_thread::get_id();
    struct alignas(64) Going {
        double from = 0, to = 0, done = 0, afterJobs = 0, jobShare = 0, reported = 0;
        Clock::time_point lastReport = Clock::now(), lastLook = lastReport;
        unsigned ticks = 0, interval = 1;
    } going;
};
