// A snap run under the faults of a crowded process: allocations that fail at
// any point, and worker threads that cannot start. The engine either gives
// exactly the reference's moves or, giving none, says it ran short; a fault
// that is not a shortage passes, and the plug-in stops it at its edge.
#include <gtest/gtest.h>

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
#include <ios>
#include <stdexcept>
#include <utility>

#include "failingnew.h"
#include "memhost.h"
#include "snap.h"
#include "snapcompare.h"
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

bool allocationFails(size_t size) {
    measure(size);
    return nextAllocationFails();
}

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

struct Sweep {
    const char* name;
    SnapWay way;
    bool andLater;
    bool alwaysRuns;  // a single failure is always absorbed
};

// A case and what the reference rules make of it (worked out once: the
// reference compares every pair).
struct Expected {
    SnapCase snapCase;
    MemObject target;
    int moved;
};

Expected expectedFor(const SnapCase& snapCase) {
    Expected expected{snapCase, snapCase.target, 0};
    expected.moved = oracleSnap(expected.target, snapCase.base, snapCase.rlim, snapCase.one2one);
    return expected;
}

// What the engine gave while allocations failed: its status, and the target
// with its moves applied. Everything it is put in is allocated beforehand.
struct Given {
    SnapStatus status;
    size_t moved = 0;
    size_t visited = 0;
    MemObject target;
};

// With `measureLargest`, the largest allocation of the run is measured too.
Given runArmed(const Expected& expected, const SnapWay& way, long failingAt, bool andFailingLater,
               bool measureLargest = false) {
    const SnapCase& snapCase = expected.snapCase;
    Given given{SnapStatus::done, 0, 0, snapCase.target};
    failAt = failingAt;
    andLater = andFailingLater;
    allocations = 0;
    failures = 0;
    largest = 0;
    measuring = measureLargest;
    armed = true;
    {
        SnapResult result =
            runWay(sourceOf(snapCase.target), sourceOf(snapCase.base), snapCase.rlim, snapCase.one2one, way,
                   [&](const SnapMove& move) {
                       given.target.positions[move.vertex] = MQPoint{move.onto.x, move.onto.y, move.onto.z};
                       given.visited++;
                   });
        given.status = result.status;
        given.moved = result.moved;
    }
    armed = false;
    measuring = false;
    return given;
}

// Empty when the target is exactly the reference's result.
std::string differenceFrom(const Expected& expected, const Given& given) {
    if (given.moved != size_t(expected.moved) || given.visited != given.moved)
        return "moved " + std::to_string(given.moved) + " (" + std::to_string(given.visited) +
               " visited), expected " + std::to_string(expected.moved);
    for (size_t i = 0; i < expected.target.positions.size(); i++)
        if (std::memcmp(&given.target.positions[i], &expected.target.positions[i], sizeof(MQPoint)) != 0)
            return "target vertex " + std::to_string(i) + " differs from the reference";
    return "";
}

// Runs the case failing allocation k, for k = 1 until a run meets no
// failure; each run must end exact or with no moves and a shortage.
void sweep(const Expected& expected, const Sweep& how) {
    for (long k = 1;; k++) {
        Given given = runArmed(expected, how.way, k, how.andLater);
        std::string at = std::string(how.name) + ", allocation " + std::to_string(k) + " failing" +
                         (how.andLater ? " and all after it" : "");
        if (given.status == SnapStatus::done) {
            ASSERT_EQ(differenceFrom(expected, given), "") << at;
        } else {
            ASSERT_FALSE(how.alwaysRuns) << at << ": the run gave up";
            ASSERT_EQ(given.status, SnapStatus::memoryShort) << at;
            ASSERT_EQ(given.visited, 0u) << at << ": the run gave up yet handed moves over";
        }
        if (failures == 0) {
            ASSERT_EQ(given.status, SnapStatus::done) << at << ": no allocation failed, yet the run gave up";
            break;
        }
    }
}

class SnapFaults : public ::testing::TestWithParam<bool> {};

SnapWay threaded(SnapWay way, unsigned threads) {
    way.threads = threads;
    way.threading.minimumItems = 0;
    return way;
}

// The same asking for each move's lowest copy, whose table is had once the
// run is done: short of it, the run gives up all the same.
SnapWay withCopies(SnapWay way) {
    way.findLowestCopies = true;
    return way;
}

TEST_P(SnapFaults, AllocationFailuresEndExactOrUntouched) {
    Expected expected = expectedFor(latticeCase(15000, GetParam(), 1));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        const Sweep sweeps[] = {
            {"one failure, fast way first", threaded(usualWay(), threads), false, true},
            {"every failure from one on, fast way first", threaded(usualWay(), threads), true, false},
            {"one failure, fast way alone", threaded(fastWay(), threads), false, false},
            {"one failure, lean way alone", threaded(leanWay(2000), threads), false, false},
            {"every failure from one on, lean way alone", threaded(leanWay(2000), threads), true, false},
            {"one failure, fast way first, lowest copies", withCopies(threaded(usualWay(), threads)), false,
             false},
            {"one failure, lean way alone, lowest copies", withCopies(threaded(leanWay(2000), threads)),
             false, false},
        };
        for (const Sweep& how : sweeps) sweep(expected, how);
    }
}

// The engine's own hook before each of its large arrays: failing the k-th
// leaves the fast way alone short, and the usual run exact through the lean
// way (unless the lean way's own array fails too).
TEST_P(SnapFaults, EachLargeArrayThatCannotBeHad) {
    Expected expected = expectedFor(latticeCase(15000, GetParam(), 2));
    for (SnapWays ways : {SnapWays::fastOnly, SnapWays::fastThenLean}) {
        for (int k = 1;; k++) {
            SnapWay way = threaded(usualWay(), 4);
            way.ways = ways;
            int arrays = 0;
            way.beforeAllocation = [&arrays, k] {
                if (++arrays == k) throw std::bad_alloc();
            };
            Given given = runArmed(expected, way, 0, false);
            std::string at = "array " + std::to_string(k) + " failing, " +
                             (ways == SnapWays::fastOnly ? "fast way alone" : "fast way first");
            if (arrays < k) {
                EXPECT_EQ(given.status, SnapStatus::done) << at;
                break;
            }
            if (ways == SnapWays::fastOnly) {
                EXPECT_EQ(given.status, SnapStatus::memoryShort) << at;
                EXPECT_EQ(given.visited, 0u) << at;
            } else {
                EXPECT_EQ(given.status, SnapStatus::done) << at;
                EXPECT_EQ(differenceFrom(expected, given), "") << at;
            }
        }
    }
}

// A fault planted in the fast way (not a shortage) reaches the caller: no
// lean run hides it. At the plug-in's edge a fault (here a host function
// that throws) ends the run with nothing written.
TEST_P(SnapFaults, AFaultIsSeenNotAbsorbed) {
    Expected expected = expectedFor(latticeCase(3000, GetParam(), 4));
    SnapWay way = usualWay();
    way.inFastWay = [] { throw std::logic_error("planted"); };
    EXPECT_THROW(runWay(sourceOf(expected.snapCase.target), sourceOf(expected.snapCase.base),
                        expected.snapCase.rlim, GetParam(), way, nullptr),
                 std::logic_error);

    installMemoryHost();
    MemObject targetObject = expected.snapCase.target;
    MemObject baseObject = expected.snapCase.base;
    static int readsBeforeTheFault;
    readsBeforeTheFault = 2000;
    MQObj_GetVertex = [](MQObject, int, MQPoint* position) {
        if (--readsBeforeTheFault == 0) throw std::out_of_range("a host that throws");
        *position = MQPoint{0, 0, 0};
    };
    rlim = expected.snapCase.rlim;
    ndot = 7;
    EXPECT_FALSE(snapVertices(targetObject.handle(), baseObject.handle(), GetParam()));
    EXPECT_EQ(targetObject.setVertexCalls, 0);
    EXPECT_EQ(ndot, 7);
    installMemoryHost();
}

// Worker k is started by worker k / 2: the first one failing leaves the run
// without workers, a middle one without its share of them, the last one
// without itself, and every one failing leaves the calling thread alone. The
// rule needs no worker, so each run goes on, exact, in both ways.
TEST_P(SnapFaults, WorkersThatCannotStartChangeNothing) {
    Expected expected = expectedFor(latticeCase(15000, GetParam(), 3));
    for (SnapWay run : {fastWay(), leanWay(2000)})
        for (unsigned failing : {1u, 3u, 7u, 0u}) {
            SnapWay way = threaded(run, 8);
            way.threading.beforeStart = [failing](unsigned worker) {
                return failing != 0 && worker != failing;
            };
            Given given = runArmed(expected, way, 0, false);
            std::string what = (failing ? "worker " + std::to_string(failing) : std::string("every worker")) +
                               " failing to start, " +
                               (run.ways == SnapWays::leanOnly ? "lean way" : "fast way");
            EXPECT_EQ(given.status, SnapStatus::done) << what;
            EXPECT_EQ(differenceFrom(expected, given), "") << what;
        }
}

// A source that fails after so many of its vertices were asked for.
class FailingSource : public SnapSource {
public:
    FailingSource(const MemObject& object, long asksBefore, std::function<void()> fail)
        : inner(sourceOf(object)), asksLeft(asksBefore), fail(std::move(fail)) {}
    size_t count() const override { return inner.count(); }
    bool referenced(size_t vertex) const override {
        if (--asksLeft == 0) fail();
        return inner.referenced(vertex);
    }
    SnapPosition position(size_t vertex) const override { return inner.position(vertex); }

private:
    SnapArraySource inner;
    mutable long asksLeft;
    std::function<void()> fail;
};

// A source larger than the vertex indices can count: it is never read.
class HugeSource : public SnapSource {
public:
    explicit HugeSource(size_t vertices) : vertices(vertices) {}
    size_t count() const override { return vertices; }
    bool referenced(size_t) const override {
        asked = true;
        return true;
    }
    SnapPosition position(size_t) const override { return SnapPosition{0, 0, 0}; }
    size_t vertices;
    mutable bool asked = false;
};

// Only a shortage is a status: every other fault, planted in the fast way,
// before one of the arrays of either way, or in a source as it is read by
// either way, reaches the caller as it was thrown, whichever way runs.
TEST_P(SnapFaults, EveryFaultButShortagePasses) {
    const bool one2one = GetParam();
    Expected expected = expectedFor(latticeCase(3000, one2one, 4));
    struct Fault {
        const char* name;
        std::function<void()> thrown;
        bool (*isIt)(const std::exception&);
    };
    const Fault faults[] = {
        {"a length error", [] { throw std::length_error("planted"); },
         [](const std::exception& e) { return dynamic_cast<const std::length_error*>(&e) != nullptr; }},
        {"a system error",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         [](const std::exception& e) { return dynamic_cast<const std::system_error*>(&e) != nullptr; }},
        {"a source that cannot be read", [] { throw std::ios_base::failure("planted"); },
         [](const std::exception& e) { return dynamic_cast<const std::ios_base::failure*>(&e) != nullptr; }},
        {"a logic error", [] { throw std::logic_error("planted"); },
         [](const std::exception& e) { return dynamic_cast<const std::logic_error*>(&e) != nullptr; }},
    };
    enum class Where { inFastWay, firstArray, secondArray, targetRead, baseRead };
    const std::pair<Where, const char*> places[] = {{Where::inFastWay, "in the fast way"},
                                                    {Where::firstArray, "before the first array"},
                                                    {Where::secondArray, "before the second array"},
                                                    {Where::targetRead, "in the target's reading"},
                                                    {Where::baseRead, "in the base's reading"}};
    const std::pair<SnapWay, const char*> ways[] = {{usualWay(), "fast way first"},
                                                    {threaded(fastWay(), 4), "fast way alone, 4 threads"},
                                                    {leanWay(500), "lean way alone"},
                                                    {threaded(leanWay(500), 4), "lean way alone, 4 threads"}};
    for (const Fault& fault : faults)
        for (const auto& place : places)
            for (const auto& way : ways) {
                // The lean way has one array of its own before its work.
                const bool onlyFast = place.first == Where::inFastWay || place.first == Where::secondArray;
                if (onlyFast && way.first.ways == SnapWays::leanOnly) continue;
                std::string what = std::string(fault.name) + " " + place.second + ", " + way.second;
                SnapWay run = way.first;
                int arrays = 0;
                if (place.first == Where::inFastWay) run.inFastWay = fault.thrown;
                if (place.first == Where::firstArray || place.first == Where::secondArray)
                    run.beforeAllocation = [&arrays, &fault, &place] {
                        if (++arrays == (place.first == Where::firstArray ? 1 : 2)) fault.thrown();
                    };
                const long asks = 1500;
                FailingSource target(expected.snapCase.target, place.first == Where::targetRead ? asks : -1,
                                     fault.thrown);
                FailingSource base(expected.snapCase.base, place.first == Where::baseRead ? asks : -1,
                                   fault.thrown);
                std::string caught = "nothing";
                try {
                    SnapResult result = runWay(target, base, expected.snapCase.rlim, one2one, run, nullptr);
                    caught = "status " + std::to_string(int(result.status)) + ", " +
                             std::to_string(result.moved) + " moved";
                } catch (const std::exception& e) {
                    caught = fault.isIt(e) ? "" : std::string("another exception: ") + e.what();
                }
                EXPECT_EQ(caught, "") << what;
            }
}

// A vertex count the 32-bit vertex indices cannot hold is a status of its
// own, said at once: no vertex is asked for, in either way. One more than
// the most is enough.
TEST_P(SnapFaults, ACountTheIndicesCannotHoldIsToldAtOnce) {
    MemObject small;
    small.add(0, 0, 0);
    SnapArraySource other = sourceOf(small);
    for (size_t count : {snapMostVertices + 1, size_t(1) << 40})
        for (SnapWay way : {usualWay(), fastWay(), leanWay(500)})
            for (bool hugeTarget : {true, false}) {
                HugeSource huge(count);
                SnapResult result = hugeTarget ? runWay(huge, other, 1.0f, GetParam(), way, nullptr)
                                               : runWay(other, huge, 1.0f, GetParam(), way, nullptr);
                std::string what = std::string(hugeTarget ? "target" : "base") + " of " +
                                   std::to_string(count) + " vertices, " +
                                   (way.ways == SnapWays::leanOnly   ? "lean way"
                                    : way.ways == SnapWays::fastOnly ? "fast way"
                                                                     : "fast way first");
                EXPECT_EQ(result.status, SnapStatus::tooManyVertices) << what;
                EXPECT_FALSE(huge.asked) << what << ": a vertex was asked for";
            }
}

// What the fast way alone, on four threads, makes of a case too large for
// the reference.
Expected fastResultOf(const SnapCase& snapCase) {
    EngineOutcome fast = runEngine(snapCase, threaded(fastWay(), 4));
    EXPECT_EQ(fast.faults, "");
    return Expected{snapCase, fast.target, int(fast.moved)};
}

// A multi-batch run of the lean way on several threads: the object that is
// not stored is read in more than one batch, so a failure can meet a batch's
// job still running in the background (AddressSanitizer watches what it
// reads). 300,000 vertices read in batches against 30,000 searched ones, in
// tiles of 8,000. The expected result is the fast way's.
TEST_P(SnapFaults, LeanWayOverSeveralBatchesOnThreads) {
    const bool one2one = GetParam();
    SnapCase snapCase = latticeCase(300000, one2one, 7);
    MemObject& searched = one2one ? snapCase.target : snapCase.base;
    searched.positions.resize(30000);
    searched.refCounts.resize(30000);
    Expected expected = fastResultOf(snapCase);
    SnapWay lean = threaded(leanWay(8000), 4);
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
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        SnapCase snapCase;
        MemObject& searched = one2one ? snapCase.target : snapCase.base;
        MemObject& other = one2one ? snapCase.base : snapCase.target;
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
        Expected expected = fastResultOf(snapCase);
        ASSERT_GT(expected.moved, 0);
        Given given = runArmed(expected, threaded(leanWay(snapTuning::leanTileVertices), 4), 0, false, true);
        EXPECT_LE(largest.load(), bound) << "the largest allocation of the lean way";
        EXPECT_EQ(differenceFrom(expected, given), "") << "the lean way's result is not the fast way's";
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, SnapFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "OneToOne" : "Nearest";
                         });

}  // namespace
