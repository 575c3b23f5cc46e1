#include "snapwatch.h"

#include <algorithm>

#include "snaptuning.h"

SnapWatch::SnapWatch(std::function<void(double done)> progress, const std::atomic<bool>* stop,
                     Clock::duration reportEvery)
    : progress(std::move(progress)), stop(stop), reportEvery(reportEvery) {}

void SnapWatch::stretch(double first, double last) {
    going.from = first;
    going.to = last;
    going.done = going.afterJobs = going.jobShare = 0;
}

void SnapWatch::at(double doneNow, double doneAfterJobs) {
    going.done = doneNow;
    going.afterJobs = std::max(doneNow, doneAfterJobs);
    going.jobShare = 0;
}

// Steps that come often are looked at more seldom: the clock is read about
// every snapTuning::lookEvery, however long a step is.
void SnapWatch::look() {
    Clock::time_point now = Clock::now();
    Clock::duration since = now - going.lastLook;
    going.lastLook = now;
    if (since < snapTuning::lookEvery / 2 && going.interval < snapTuning::mostStepsUnlooked)
        going.interval *= 2;
    else if (since > 2 * snapTuning::lookEvery && going.interval > 1)
        going.interval /= 2;
    if (due(now)) throw SnapStopped();
}

bool SnapWatch::due(Clock::time_point now) {
    if (progress && now - going.lastReport >= reportEvery) report();
    return stopRequested();
}

// The share never goes back: a stretch's estimate may be passed by the
// next stretch's start.
void SnapWatch::report() {
    going.lastReport = Clock::now();
    if (!progress) return;
    const Going& g = going;
    double within = g.done + (g.afterJobs - g.done) * std::min(std::max(g.jobShare, 0.0), 1.0);
    double share = g.from + (g.to - g.from) * std::min(std::max(within, 0.0), 1.0);
    going.reported = std::min(1.0, std::max(g.reported, share));
    progress(going.reported);
}
