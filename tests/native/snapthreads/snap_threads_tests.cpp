// The workers of a snap run: every item of a job is worked exactly once
// whatever the thread count, a background job is done before the next job
// sees its results, failures reach the caller, and after finish() the
// calling thread works alone, and the last tasks run once each; a run
// confined to a few cores starts no more threads than it may run on.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "snapthreads.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

// googletest builds a fresh fixture for each TEST_F, so the settings one test leaves behind don't
// reach the next. SnapWorkers is given the settings when it is built, so useThreads() has to come
// first.
class SnapThreadsTest : public ::testing::Test {
protected:
    void useThreads(unsigned threads) {
        settings.threads = threads;
        // With no minimum, even a job of one or two items goes through the sharing that is under
        // test.
        settings.minimumItems = 0;
    }
    SnapThreading settings;
};

TEST_F(SnapThreadsTest, EveryItemOnceForEachCountAndThreadCount) {
    // Zero is the empty job; 1, 2 and 7 leave some of 8 threads without an item; 12345 doesn't
    // divide evenly by 2 or 8.
    const size_t counts[] = {0, 1, 2, 7, 100, 12345};
    const unsigned threadCounts[] = {1, 2, 3, 8};
    for (unsigned threads : threadCounts) {
        useThreads(threads);
        SnapWorkers workers(100000, settings);
        SnapParallel parallel(workers);
        for (size_t count : counts) {
            // Atomic, so that if two workers were handed the same item both increments would count
            // and the check would see 2.
            std::vector<std::atomic<int>> seen(count);
            parallel.forEachPart(count, [&](size_t begin, size_t end) {
                // A failed ASSERT returns from the lambda only. That is enough to keep a bad range
                // from indexing outside seen.
                ASSERT_LE(begin, end);
                ASSERT_LE(end, count);
                for (size_t i = begin; i < end; i++) seen[i]++;
            });
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(seen[i].load(), 1)
                    << "item " << i << " of " << count << " on " << threads << " threads";
        }
    }
}

// Watched, a job is worked in pieces timed on each thread: still every item
// once, and a stop requested while it runs ends it in SnapStopped on the
// calling thread, no worker still in it, the next job served whole.
TEST_F(SnapThreadsTest, WatchedJobsInPiecesAndAStopLeavesTheJob) {
    const size_t counts[] = {1, 2, 7, 100, 12345, 300000};
    for (unsigned threads : {1u, 2u, 8u}) {
        useThreads(threads);
        std::atomic<bool> stop{false};
        long reports = 0;
        SnapWatch watch([&](double) { reports++; }, &stop, std::chrono::microseconds(0));
        SnapWorkers workers(100000, settings, &watch);
        SnapParallel parallel(workers);
        for (size_t count : counts) {
            std::vector<std::atomic<int>> seen(count);
            parallel.forEachPart(count, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; i++) seen[i]++;
            });
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(seen[i].load(), 1)
                    << "item " << i << " of " << count << " on " << threads << " threads";
        }
        EXPECT_GT(reports, 0) << threads << " threads";
        std::atomic<int> inside{0};
        std::atomic<size_t> worked{0};
        const size_t count = 1 << 20;
        EXPECT_THROW(parallel.forEachPart(count,
                                          [&](size_t begin, size_t end) {
                                              inside++;
                                              if (begin > count / 8) stop = true;
                                              for (size_t i = begin; i < end; i++) worked++;
                                              inside--;
                                          }),
                     SnapStopped)
            << threads << " threads";
        EXPECT_EQ(inside.load(), 0) << "a worker still in the stopped job, " << threads << " threads";
        EXPECT_LT(worked.load(), count) << "the stopped job ran to its end, " << threads << " threads";
        stop = false;
        std::atomic<size_t> afterwards{0};
        parallel.forEachPart(10000, [&](size_t begin, size_t end) { afterwards += end - begin; });
        EXPECT_EQ(afterwards.load(), 10000u) << threads << " threads";
    }
}

TEST_F(SnapThreadsTest, BackgroundJobIsDoneBeforeTheNextJob) {
    for (unsigned threads : {1u, 2u, 8u}) {
        useThreads(threads);
        SnapWorkers workers(100000, settings);
        SnapParallel parallel(workers);
        const size_t count = 50000;
        std::vector<int> written(count, 0);
        parallel.startInBackground(count, [&](size_t begin, size_t end) {
            // The value is i + 1, not i, so that item 0 also differs from the 0 it starts with.
            for (size_t i = begin; i < end; i++) written[i] = int(i) + 1;
        });
        // The workers only count mismatches; the calling thread makes the one expectation
        // afterwards, instead of up to 50000 failures from several threads.
        std::atomic<size_t> wrong{0};
        parallel.forEachPart(count, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; i++)
                if (written[i] != int(i) + 1) wrong++;
        });
        EXPECT_EQ(wrong.load(), 0u) << "items the next job saw unwritten, " << threads << " threads";
    }
}

// Only the calling thread may throw (a worker's first throw allocates): what
// its own block throws reaches it once no worker is in the job, the blocks
// not yet begun left undone, and the workers serve the next job.
TEST_F(SnapThreadsTest, FailureOfTheCallingThreadReachesItAndTheWorkersGoOn) {
    useThreads(4);
    SnapWorkers workers(100000, settings);
    SnapParallel parallel(workers);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> worked{0};
    std::atomic<int> inside{0};
    EXPECT_THROW(parallel.forEachPart(100000,
                                      [&](size_t begin, size_t end) {
                                          inside++;
                                          worked += end - begin;
                                          bool mine = std::this_thread::get_id() == caller;
                                          inside--;
                                          if (mine) throw std::runtime_error("the caller's block");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(inside.load(), 0) << "a worker was still in the job when the failure was passed on";
    std::atomic<size_t> afterwards{0};
    parallel.forEachPart(10000, [&](size_t begin, size_t end) { afterwards += end - begin; });
    EXPECT_EQ(afterwards.load(), 10000u);
}

TEST_F(SnapThreadsTest, AfterFinishTheCallingThreadWorksAlone) {
    useThreads(8);
    SnapWorkers workers(100000, settings);
    SnapParallel parallel(workers);
    workers.finish();
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<size_t> elsewhere{0};
    // The ranges don't matter here, only which thread runs each block.
    parallel.forEachPart(10000, [&](size_t, size_t) {
        if (std::this_thread::get_id() != caller) elsewhere++;
    });
    EXPECT_EQ(elsewhere.load(), 0u);
}

TEST_F(SnapThreadsTest, EachLastTaskRunsOnceWhateverTheThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        useThreads(threads);
        std::vector<std::atomic<int>> ran(5);
        {
            SnapWorkers workers(100000, settings);
            SnapParallel parallel(workers);
            std::vector<std::function<void()>> lastly;
            for (size_t task = 0; task < ran.size(); task++) lastly.push_back([&ran, task] { ran[task]++; });
            workers.finish(std::move(lastly));
        }
        for (size_t task = 0; task < ran.size(); task++)
            EXPECT_EQ(ran[task].load(), 1) << "task " << task << " on " << threads << " threads";
    }
}

#ifdef __linux__
// Confined to k cores (as taskset confines a process), a run left to choose
// shares its jobs among k threads, at most the engine's most; one told how
// many uses that many whatever the cores.
TEST_F(SnapThreadsTest, ThreadsLeftToTheRunAreNoMoreThanItsCores) {
    struct Restored {  // the thread's cores given back however the test ends
        cpu_set_t all;
        ~Restored() { sched_setaffinity(0, sizeof all, &all); }
    } restored;
    const cpu_set_t& all = restored.all;
    ASSERT_EQ(sched_getaffinity(0, sizeof restored.all, &restored.all), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &all)) cores.push_back(cpu);
    for (size_t allowed : {size_t(1), size_t(2), size_t(3), cores.size()}) {
        if (allowed > cores.size()) continue;
        cpu_set_t few;
        CPU_ZERO(&few);
        for (size_t k = 0; k < allowed; k++) CPU_SET(cores[k], &few);
        ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
        struct Case {
            unsigned threads, expected;
        } cases[] = {{0, std::min(unsigned(allowed), snapTuning::mostThreads)}, {3, 3}};
        for (const Case& c : cases) {
            useThreads(c.threads);
            SnapWorkers workers(100000, settings);
            EXPECT_EQ(workers.partsFor(100000), c.expected)
                << allowed << " cores, " << c.threads << " threads asked";
        }
    }
}
#endif

}  // namespace
