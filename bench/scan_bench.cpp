// The engine against the scan over every pair (snapscan), on every shape
// of the shape table (snapshapes.h), at every range of each, in both modes:
//   engine_100k_ms, scan_100k_ms  both at 100k x 100k; x_scan their ratio
//   engine_1M_ms, typical_1M_ms   the engine at 1M x 1M, and on the typical
//                                 coherent scene of that size; x_typical
//   scan_1M_ms                    100 times the scan's time at 100k
//                                 (scan_1M_estimated 1): its work is every
//                                 pair. With --measure-scan-1M it is run at
//                                 1M where that estimate is under a minute
//   engine_1M_x_scan              the engine at 1M against the scan at 1M
// The engine runs in a child process, given at most --cap seconds (a run
// of the engine cannot yet be stopped half way): where it takes longer, its
// time reads as the cap and engine_*_capped is 1 (engine_*_crashed 1 too
// where the child ended without finishing); at 1M it is not run at all
// where it took more than a tenth of the cap at 100k (engine_1M_capped 2,
// its time the cap), nor with --100k-only.
// Both read the objects from memory as the engine's sources and hand over
// their moves; neither writes the target.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "benchmesh.h"
#include "memhost.h"
#include "snapengine.h"
#include "snapscan.h"
#include "snapshapes.h"
#include "snapthreads.h"

namespace {

double engineCap = 30;          // seconds, --cap
bool measureScanLarge = false;  // --measure-scan-1M
bool smallOnly = false;         // --100k-only: no run at 1M

struct Objects {
    MemObject target, base;
    float rlim = 0;
};

Objects objectsOf(std::vector<MQPoint> target, std::vector<MQPoint> base, float range) {
    Objects o;
    o.target = MemObject(std::move(target), {});
    o.target.refCounts.assign(o.target.positions.size(), 1);
    o.base = MemObject(std::move(base), {});
    o.base.refCounts.assign(o.base.positions.size(), 1);
    o.rlim = range * range;
    return o;
}

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds `work` takes in a child process; -1 when it has not finished
// within `cap` seconds (the child is killed then), -2 when the child ended
// without finishing (it crashed).
const double timedOut = -1, crashed = -2;
double secondsInChild(const std::function<void()>& work, double cap) {
    int channel[2];
    if (pipe(channel) != 0) return std::nan("");
    pid_t child = fork();
    if (child < 0) return std::nan("");
    if (child == 0) {
        close(channel[0]);
        double seconds = secondsOf(work);
        ssize_t written = write(channel[1], &seconds, sizeof seconds);
        _exit(written == sizeof seconds ? 0 : 1);
    }
    close(channel[1]);
    pollfd ready = {channel[0], POLLIN, 0};
    double seconds = 0;
    if (poll(&ready, 1, int(cap * 1000)) != 1) {
        kill(child, SIGKILL);
        seconds = timedOut;
    } else if (read(channel[0], &seconds, sizeof seconds) != sizeof seconds) {
        seconds = crashed;
    }
    waitpid(child, nullptr, 0);
    close(channel[0]);
    return seconds;
}

void runEngine(const Objects& o, bool one2one) {
    SnapSettings settings;
    settings.squaredRange = o.rlim;
    settings.mode = one2one ? SnapMode::oneToOne : SnapMode::nearest;
    SnapResult result = snapRun(sourceOf(o.target), sourceOf(o.base), settings, nullptr);
    benchmark::DoNotOptimize(result.moved);
}

// The arrays the fast way holds, read from the objects, then the scan.
size_t runScan(const Objects& o, bool one2one) {
    auto pointsOf = [](const MemObject& object) {
        std::vector<SnapPoint> points;
        points.reserve(object.positions.size());
        for (size_t i = 0; i < object.positions.size(); i++)
            if (object.refCounts[i]) {
                const MQPoint& p = object.positions[i];
                points.push_back(SnapPoint{p.x, p.y, p.z, int(i)});
            }
        return points;
    };
    std::vector<SnapPoint> targets = pointsOf(o.target), bases = pointsOf(o.base);
    std::vector<int32_t> moves(o.target.positions.size(), -1);
    std::vector<unsigned char> available(o.target.refCounts.begin(), o.target.refCounts.end());
    SnapWorkers workers(std::max(targets.size(), bases.size()), SnapThreading());
    SnapParallel parallel(workers);
    SnapScanInput in = {targets.data(), targets.size(), bases.data(), bases.size(), moves.size()};
    SnapScanResult result = one2one ? snapScanOneToOne(in, o.rlim, available.data(), moves.data(), parallel)
                                    : snapScanNearest(in, o.rlim, moves.data(), parallel);
    workers.finish();
    return result.moved;
}

// The engine on the typical coherent scene, once per mode and size.
double typicalSeconds(int count, bool one2one) {
    static std::map<std::pair<int, bool>, double> known;
    auto key = std::make_pair(count, one2one);
    if (!known.count(key)) {
        MeshPair meshes = typicalMeshes(count, IndexOrder::coherent, 23);
        Objects o = objectsOf(std::move(meshes.target), std::move(meshes.base), meshes.range);
        double best = 1e30;
        for (int k = 0; k < 3; k++) best = std::min(best, secondsOf([&] { runEngine(o, one2one); }));
        known[key] = best;
    }
    return known[key];
}

struct Case {
    std::string name;
    std::function<ShapeCase(int count)> make;
};

void report(benchmark::State& state, const char* name, double value) {
    state.counters[name] = benchmark::Counter(value);
}

void engineAgainstScan(benchmark::State& state, const Case& c, bool one2one) {
    const int small = 100000, large = 1000000;
    for (auto _ : state) {
        ShapeCase smallCase = c.make(small);
        Objects atSmall = objectsOf(std::move(smallCase.target), std::move(smallCase.base), smallCase.range);
        double scanSmall = secondsOf([&] { runScan(atSmall, one2one); });
        double engineSmall = secondsInChild([&] { runEngine(atSmall, one2one); }, engineCap);
        const bool smallCrashed = engineSmall == crashed, smallCapped = engineSmall < 0;
        if (smallCapped) engineSmall = engineCap;

        const bool largeRun = !smallOnly && !smallCapped && engineSmall < engineCap / 10;
        bool scanEstimated = !measureScanLarge || scanSmall * 100 >= 60;
        Objects atLarge;
        if (largeRun || !scanEstimated) {
            ShapeCase largeCase = c.make(large);
            atLarge = objectsOf(std::move(largeCase.target), std::move(largeCase.base), largeCase.range);
        }
        double engineLarge = largeRun ? secondsInChild([&] { runEngine(atLarge, one2one); }, engineCap) : -1;
        const bool largeCrashed = engineLarge == crashed;
        int largeCapped = largeRun ? engineLarge < 0 : 2;
        if (largeCapped) engineLarge = engineCap;
        double scanLarge = scanEstimated ? scanSmall * 100 : secondsOf([&] { runScan(atLarge, one2one); });
        double typical = smallOnly ? 0 : typicalSeconds(large, one2one);
        state.SetIterationTime(engineLarge);

        report(state, "engine_100k_ms", engineSmall * 1e3);
        report(state, "engine_100k_capped", smallCapped);
        report(state, "engine_100k_crashed", smallCrashed);
        report(state, "scan_100k_ms", scanSmall * 1e3);
        report(state, "x_scan", engineSmall / scanSmall);
        report(state, "engine_1M_ms", engineLarge * 1e3);
        report(state, "engine_1M_capped", largeCapped);
        report(state, "engine_1M_crashed", largeCrashed);
        report(state, "typical_1M_ms", typical * 1e3);
        report(state, "x_typical", typical > 0 ? engineLarge / typical : 0);
        report(state, "scan_1M_ms", scanLarge * 1e3);
        report(state, "scan_1M_estimated", scanEstimated);
        report(state, "engine_1M_x_scan", engineLarge / scanLarge);
    }
    state.SetLabel(std::string(one2one ? "one to one, " : "nearest, ") + c.name);
}

// Every shape of the table at every range of each.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const SnapShape& shape : snapShapes())
        for (size_t range = 0; range < shape.ranges.size(); range++) {
            std::string rangeName = makeShapeCase(shape, 10, range).rangeName;
            std::string name = shape.name + (rangeName.empty() ? "" : ", " + rangeName);
            cases.push_back({name, [&shape, range](int n) { return makeShapeCase(shape, n, range); }});
        }
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; k++)
        if (std::strncmp(argv[k], "--cap=", 6) == 0)
            engineCap = std::atof(argv[k] + 6);
        else if (std::strcmp(argv[k], "--measure-scan-1M") == 0)
            measureScanLarge = true;
        else if (std::strcmp(argv[k], "--100k-only") == 0)
            smallOnly = true;
    static const std::vector<Case> cases = allCases();
    for (const Case& c : cases)
        for (bool one2one : {false, true})
            benchmark::RegisterBenchmark(
                ("VsScan/" + std::string(one2one ? "oneToOne/" : "nearest/") + c.name).c_str(),
                [&c, one2one](benchmark::State& state) { engineAgainstScan(state, c, one2one); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
