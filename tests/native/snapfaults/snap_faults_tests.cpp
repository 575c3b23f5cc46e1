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

// While armed, allocation number `failAt` (counted from 1 on every thread)
// fails, and with `andLater` every one after it too.
namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failures{0};
long failAt = 0;
bool andLater = false;

bool nextAllocationFails() {
    if (!armed.load()) return false;
    long n = ++allocations;
    bool fails = n == failAt || (andLater && n > failAt);
    if (fails) failures++;
    return fails;
}
}  // namespace

void* operator new(size_t size) {
    if (nextAllocationFails()) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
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

INSTANTIATE_TEST_SUITE_P(BothModes, SnapFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "OneToOne" : "Nearest";
                         });

}  // namespace
