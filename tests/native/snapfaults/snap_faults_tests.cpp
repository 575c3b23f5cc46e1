// A snap run under the faults of a crowded process: allocations that fail at
// any point, and worker threads that cannot start. The run never throws; it
// either moves exactly what the reference rules move or, having written
// nothing, says it could not.
#include <gtest/gtest.h>

// The replaced operators below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <system_error>

#include "snap.h"
#include "snapcompare.h"
#include "snaplean.h"
#include "snapthreads.h"
#include "snapgrid.h"
#include "snaptuning.h"

// While armed, allocation number `failAt` (counted from 1 on every thread)
// fails, and with `andLater` every one after it too.
namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failures{0};
long failAt = 0;
bool andLater = false;

// While measuring, the largest single allocation.
std::atomic<bool> measuring{false};
std::atomic<size_t> largest{0};

void measure(size_t size) {
    if (!measuring.load()) return;
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

bool nextAllocationFails() {
    if (!armed.load()) return false;
    long n = ++allocations;
    bool fails = n == failAt || (andLater && n > failAt);
    if (fails) failures++;
    return fails;
}
}  // namespace

void* operator new(size_t size) {
    measure(size);
    if (nextAllocationFails()) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    measure(size);
    return nextAllocationFails() ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// Base vertices on a lattice, some copied; targets near them, on them or
// copied, some unreferenced, a few not finite: ties and copies in both modes.
SnapCase latticeCase(int count, bool one2one, unsigned seed) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto latticePoint = [&] { return MQPoint{float(below(25)), float(below(25)), float(below(25))}; };
    SnapCase snapCase;
    for (int i = 0; i < count; i++) {
        MQPoint b = below(8) == 0 && i > 0 ? snapCase.base.positions[size_t(below(i))] : latticePoint();
        snapCase.base.positions.push_back(b);
        snapCase.base.refCounts.push_back(below(20) == 0 ? 0 : 1);
        MQPoint t = latticePoint();
        int kind = below(10);
        if (kind < 6) t = MQPoint{t.x + 0.25f * float(below(3) - 1), t.y + 0.25f, t.z};
        if (kind == 9) t.x = std::numeric_limits<float>::quiet_NaN();
        snapCase.target.positions.push_back(t);
        snapCase.target.refCounts.push_back(kind == 8 ? 0 : 1);
    }
    snapCase.rlim = 0.25f;
    snapCase.one2one = one2one;
    return snapCase;
}

// A way to run the snap that says whether it could.
using Run = std::function<bool(MQObject target, MQObject base, bool one2one)>;

bool usual(MQObject target, MQObject base, bool one2one) { return snapVertices(target, base, one2one); }

// The lean way alone, in tiles small enough that a query asks several.
bool leanAlone(MQObject target, MQObject base, bool one2one) {
    try {
        snapVerticesLean(target, base, one2one, 2000);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct Sweep {
    const char* name;
    Run run;
    bool andLater;
    bool alwaysRuns;  // a single failure is always absorbed
};

// A case and what the reference rules make of it (worked out once: the
// reference compares every pair).
struct Expected {
    SnapCase snapCase;
    OracleObject target;
    int moved;
};

Expected expectedFor(const SnapCase& snapCase) {
    Expected expected{snapCase, snapCase.target, 0};
    expected.moved = oracleSnap(expected.target, snapCase.base, snapCase.rlim, snapCase.one2one);
    return expected;
}

// Empty when the target is exactly the reference's result.
std::string differenceFrom(const Expected& expected, const MemObject& target) {
    if (ndot != expected.moved)
        return "moved " + std::to_string(ndot) + ", expected " + std::to_string(expected.moved);
    if (target.setVertexCalls != expected.moved)
        return std::to_string(target.setVertexCalls) + " writes, expected " + std::to_string(expected.moved);
    for (size_t i = 0; i < expected.target.positions.size(); i++)
        if (std::memcmp(&target.positions[i], &expected.target.positions[i], sizeof(MQPoint)) != 0)
            return "target vertex " + std::to_string(i) + " differs from the reference";
    return "";
}

// Runs the case failing allocation k, for k = 1 until a run meets no
// failure; each run must end exact or untouched.
void sweep(const Expected& expected, const Sweep& how) {
    const SnapCase& snapCase = expected.snapCase;
    installMemoryHost();
    for (long k = 1;; k++) {
        MemObject target = toMemObject(snapCase.target);
        MemObject base = toMemObject(snapCase.base);
        target.writeOrder.reserve(target.positions.size());  // the host records writes without failing
        rlim = snapCase.rlim;
        ndot = 0;
        failAt = k;
        andLater = how.andLater;
        allocations = 0;
        failures = 0;
        armed = true;
        bool ran = how.run(target.handle(), base.handle(), snapCase.one2one);
        armed = false;
        std::string at = std::string(how.name) + ", allocation " + std::to_string(k) + " failing" +
                         (how.andLater ? " and all after it" : "");
        if (ran) {
            ASSERT_EQ(differenceFrom(expected, target), "") << at;
        } else {
            ASSERT_FALSE(how.alwaysRuns) << at << ": the run gave up";
            ASSERT_EQ(target.setVertexCalls, 0) << at << ": the run gave up after writing";
            ASSERT_EQ(ndot, 0) << at;
        }
        if (failures == 0) {
            ASSERT_TRUE(ran) << at << ": no allocation failed, yet the run gave up";
            break;
        }
    }
}

class SnapFaults : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { snapThreading() = saved; }
    void useThreads(unsigned threads) {
        snapThreading().threads = threads;
        snapThreading().minimumItems = 0;
    }
    SnapThreading saved = snapThreading();
};

const Sweep kSweeps[] = {
    {"one failure, fast way first", usual, false, true},
    {"every failure from one on, fast way first", usual, true, false},
    {"one failure, lean way alone", leanAlone, false, false},
    {"every failure from one on, lean way alone", leanAlone, true, false},
};

TEST_P(SnapFaults, AllocationFailuresEndExactOrUntouched) {
    Expected expected = expectedFor(latticeCase(15000, GetParam(), 1));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        useThreads(threads);
        for (const Sweep& how : kSweeps) sweep(expected, how);
    }
}

// Worker k is started by worker k / 2: the first one failing leaves the run
// without workers, a middle one without its share of them, the last one
// without itself.
TEST_P(SnapFaults, WorkersThatCannotStartChangeNothing) {
    Expected expected = expectedFor(latticeCase(15000, GetParam(), 3));
    installMemoryHost();
    for (unsigned failing : {1u, 3u, 7u}) {
        useThreads(8);
        snapThreading().beforeStart = [failing](unsigned worker) { return worker != failing; };
        MemObject target = toMemObject(expected.snapCase.target);
        MemObject base = toMemObject(expected.snapCase.base);
        rlim = expected.snapCase.rlim;
        ndot = 0;
        EXPECT_TRUE(snapVertices(target.handle(), base.handle(), GetParam()));
        EXPECT_EQ(differenceFrom(expected, target), "") << "worker " << failing << " failing to start";
    }
}

// A multi-batch run of the lean way on several threads: the object that is
// not stored is read in more than one batch, so a failure can meet a batch's
// job still running in the background (AddressSanitizer watches what it
// reads). 300,000 vertices read in batches against 30,000 searched ones, in
// tiles of 8,000. The expected result is the fast way's.
TEST_P(SnapFaults, LeanWayOverSeveralBatchesOnThreads) {
    const bool one2one = GetParam();
    SnapCase big = latticeCase(300000, one2one, 7), snapCase = big;
    OracleObject& searched = one2one ? snapCase.target : snapCase.base;
    searched.positions.resize(30000);
    searched.refCounts.resize(30000);
    useThreads(4);
    MemObject fast = snapThroughMemoryHost(snapCase);
    Expected expected{snapCase, OracleObject{fast.positions, fast.refCounts}, ndot};
    auto lean = [](MQObject target, MQObject base, bool one2one) {
        try {
            snapVerticesLean(target, base, one2one, 8000);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    sweep(expected, Sweep{"one failure", lean, false, false});
    sweep(expected, Sweep{"every failure from one on", lean, true, false});
}

// However the searched object's vertices lie, no array of the lean way is
// larger than a tile of a million vertices (16 MB): 1,500,000 at one point,
// or on a lattice with one stray vertex far off, against 2,000 near them.
// The result is the fast way's.
TEST_P(SnapFaults, LeanArraysStayWithinATileWhateverTheShape) {
    const bool one2one = GetParam();
    const size_t bound = snapTuning::leanTileVertices * sizeof(SnapPoint);
    struct Shape {
        const char* name;
        MQPoint (*place)(int i);
    } shapes[] = {
        {"all at one point",
         [](int) {
             return MQPoint{3, 4, 5};
         }},
        {"a lattice and a stray vertex",
         [](int i) {
             return i == 0 ? MQPoint{1e7f, 0, 0}
                           : MQPoint{float(i & 255), float(i >> 8 & 255), float(i >> 16)};
         }},
    };
    useThreads(4);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        SnapCase snapCase;
        OracleObject& searched = one2one ? snapCase.target : snapCase.base;
        OracleObject& other = one2one ? snapCase.base : snapCase.target;
        for (int i = 0; i < 1500000; i++) {
            searched.positions.push_back(shape.place(i));
            searched.refCounts.push_back(1);
        }
        for (int i = 0; i < 2000; i++) {
            MQPoint p = shape.place(i * 7 + 1);
            other.positions.push_back(MQPoint{p.x + 0.125f, p.y, p.z});
            other.refCounts.push_back(1);
        }
        snapCase.rlim = 0.25f;
        snapCase.one2one = one2one;
        MemObject fast = snapThroughMemoryHost(snapCase);
        int fastMoved = ndot;
        ASSERT_GT(fastMoved, 0);
        installMemoryHost();
        MemObject lean = toMemObject(snapCase.target);
        MemObject base = toMemObject(snapCase.base);
        ndot = 0;
        largest = 0;
        measuring = true;
        snapVerticesLean(lean.handle(), base.handle(), one2one);
        measuring = false;
        EXPECT_LE(largest.load(), bound) << "the largest allocation of the lean way";
        EXPECT_EQ(ndot, fastMoved);
        EXPECT_EQ(std::memcmp(lean.positions.data(), fast.positions.data(),
                              fast.positions.size() * sizeof(MQPoint)),
                  0)
            << "the lean way's result is not the fast way's";
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, SnapFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "OneToOne" : "Nearest";
                         });

}  // namespace
