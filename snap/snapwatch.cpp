#include "snapwatch.h"

#include <algorithm>

#include "snaptuning.h"

SnapWatch::SnapWatch(std::function<void(double done)> progress, const std::atomic<bool>* stop,
                     Clock::duration reportEvery)
    : progress(std::move(progress)), stop(stop), reportEvery(reportEvery) {}

void SnapWatch::stretch(double first, double last) {
    from = first;
    to = last;
    done = afterJobs = jobShare = 0;
}

void SnapWatch::at(double doneNow, double doneAfterJobs) {
    done = doneNow;
    afterJobs = std::max(doneNow, doneAfterJobs);
    jobShare = 0;
}

// Steps that come often are looked at more seldom: the clock is read about
// every snapTuning::lookEvery, however long a step is.
void SnapWatch::look() {
    Clock::time_point now = Clock::now();
    Clock::duration since = now - lastLook;
    lastLook = now;
    if (since < snapTuning::lookEvery / 2 && interval < snapTuning::mostStepsUnlooked)
        interval *= 2;
    else if (since > 2 * snapTuning::lookEvery && interval > 1)
        interval /= 2;
    if (due(now)) throw SnapStopped();
}

bool SnapWatch::due(Clock::time_point now) {
    if (progress && now - lastReport >= reportEvery) report();
    return stopRequested();
}

// The share never goes back: a stretch's estimate may be passed by the
// next stretch's start.
void SnapWatch::report() {
    lastReport = Clock::now();
    if (!progress) return;
    double within = done + (afterJobs - done) * std::min(std::max(jobShare, 0.0), 1.0);
    double share = from + (to - from) * std::min(std::max(within, 0.0), 1.0);
    reported = std::min(1.0, std::max(reported, share));
    progress(reported);
}
