// Snap benchmarks. Each reports the grid snap's time beside the figure it is
// measured against, in the same run and on the same data:
//   VsExhaustive  the search over every pair, timed on a slice of the queries
//                 and scaled linearly to all of them
//   VsHostFloor   reading every vertex of both objects and writing every
//                 target vertex once through the host functions; beside it
//                 the lean way a run falls back on when memory is short,
//                 against the usual way, with its memory
//   VsKdTree      a k-d tree answering only the nearest-mode queries
//   Adversarial   dense, coincident and whole-model-range scenes against the
//                 typical scene of the same size
//   Shapes        the costly shapes (snapshapes.h) at 1M x 1M against
//                 the typical scene, and against itself at 100k x 100k
// and the peak extra memory of a run per vertex of both objects.
#include <benchmark/benchmark.h>
#include <malloc.h>

// The replaced operators below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <chrono>
#include <cstdlib>
#include <new>
#include <nanoflann.hpp>

#include "benchmesh.h"
#include "memhost.h"
#include "hostfloor.h"  // after the host functions it calls
#include "snap.h"
#include "snapcompare.h"
#include "snaporacle.h"
#include "snapshapes.h"

// Heap use, for the memory figure.
namespace {
size_t heapInUse = 0;
size_t heapPeak = 0;
}  // namespace

void* operator new(size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    heapInUse += malloc_usable_size(block);
    if (heapInUse > heapPeak) heapPeak = heapInUse;
    return block;
}
void operator delete(void* block) noexcept {
    if (block) heapInUse -= malloc_usable_size(block);
    std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void* operator new[](size_t size) { return operator new(size); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

namespace {

struct BenchScene {
    MemObject target;
    MemObject base;
    std::vector<MQPoint> targetStart;  // restored before every run
    float rlim = 0;                    // the squared range
    void restore() { target.positions = targetStart; }
};

// Both objects filled from the meshes, every vertex referenced.
BenchScene sceneOf(MeshPair meshes) {
    BenchScene scene;
    scene.target.refCounts.assign(meshes.target.size(), 1);
    scene.target.positions = std::move(meshes.target);
    scene.base.refCounts.assign(meshes.base.size(), 1);
    scene.base.positions = std::move(meshes.base);
    scene.targetStart = scene.target.positions;
    scene.rlim = meshes.range * meshes.range;
    return scene;
}

// An object read through the host's functions, every vertex as often as the
// exhaustive search asks for it.
struct ThroughHost {
    MQObject object;
    size_t count() const { return size_t(MQObj_GetVertexCount(object)); }
    bool referenced(size_t vertex) const { return MQObj_GetVertexRefCount(object, int(vertex)) != 0; }
    MQPoint position(size_t vertex) const {
        MQPoint p;
        MQObj_GetVertex(object, int(vertex), &p);
        return p;
    }
};

double secondsOf(void (*work)(BenchScene&, bool), BenchScene& scene, bool one2one) {
    scene.restore();
    auto start = std::chrono::steady_clock::now();
    work(scene, one2one);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runSnap(BenchScene& scene, bool one2one) {
    rlim = scene.rlim;
    ndot = 0;
    snapVertices(scene.target.handle(), scene.base.handle(), one2one);
}

void runFloor(BenchScene& scene, bool) { hostIoFloor(scene.target.handle(), scene.base.handle()); }

void runLean(BenchScene& scene, bool one2one) {
    rlim = scene.rlim;
    ndot = 0;
    SnapWay lean;
    lean.ways = SnapWays::leanOnly;
    snapVertices(scene.target.handle(), scene.base.handle(), one2one, SnapSettings(), entryOf(lean));
}

// Times the snap (the usual way unless told); returns its seconds and the
// peak extra heap per vertex.
double timedSnap(BenchScene& scene, bool one2one, double& bytesPerVertex,
                 void (*way)(BenchScene&, bool) = runSnap) {
    scene.restore();
    size_t before = heapInUse;
    heapPeak = heapInUse;
    double seconds = secondsOf(way, scene, one2one);
    bytesPerVertex =
        double(heapPeak - before) / double(scene.target.positions.size() + scene.base.positions.size());
    return seconds;
}

void report(benchmark::State& state, const char* name, double value) {
    state.counters[name] = benchmark::Counter(value);
}

const char* modeName(bool one2one) { return one2one ? "one to one" : "nearest"; }

void VsExhaustive(benchmark::State& state) {
    bool one2one = state.range(0) != 0;
    int count = 50000, slice = 500;
    installPlainMemoryHost();
    BenchScene scene = sceneOf(typicalMeshes(count, IndexOrder::coherent, 7));
    double snapSeconds = 0, exhaustiveSeconds = 0, bytes = 0;
    for (auto _ : state) {
        snapSeconds = timedSnap(scene, one2one, bytes);
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(oracleMoves(ThroughHost{scene.target.handle()},
                                             ThroughHost{scene.base.handle()}, scene.rlim, one2one, slice));
        double sliceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        exhaustiveSeconds = sliceSeconds * double(scene.base.positions.size()) / slice;
        state.SetIterationTime(snapSeconds);
    }
    state.SetLabel(std::string(modeName(one2one)) + ", 50000 x 50000, exhaustive scaled from 500 queries");
    report(state, "snap_ms", snapSeconds * 1e3);
    report(state, "exhaustive_ms", exhaustiveSeconds * 1e3);
    report(state, "speedup", exhaustiveSeconds / snapSeconds);
}
BENCHMARK(VsExhaustive)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void VsHostFloor(benchmark::State& state) {
    bool one2one = state.range(0) != 0;
    IndexOrder order = state.range(1) ? IndexOrder::shuffled : IndexOrder::coherent;
    int count = int(state.range(2));
    installPlainMemoryHost();
    BenchScene scene = sceneOf(typicalMeshes(count, order, 11));
    double snapSeconds = 0, floorSeconds = 0, leanSeconds = 0, bytes = 0, leanBytes = 0;
    for (auto _ : state) {
        floorSeconds = secondsOf(runFloor, scene, one2one);
        leanSeconds = timedSnap(scene, one2one, leanBytes, runLean);
        snapSeconds = timedSnap(scene, one2one, bytes);
        state.SetIterationTime(snapSeconds);
    }
    state.SetLabel(std::string(modeName(one2one)) + (state.range(1) ? ", shuffled" : ", coherent"));
    report(state, "snap_ms", snapSeconds * 1e3);
    report(state, "floor_ms", floorSeconds * 1e3);
    report(state, "x_floor", snapSeconds / floorSeconds);
    report(state, "moved", ndot);
    report(state, "bytes_per_vertex", bytes);
    report(state, "lean_ms", leanSeconds * 1e3);
    report(state, "lean_x_fast", leanSeconds / snapSeconds);
    report(state, "lean_bytes_per_vertex", leanBytes);
}
BENCHMARK(VsHostFloor)
    ->ArgsProduct({{0, 1}, {0, 1}, {1000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The peer: nanoflann's k-d tree over the base positions, one nearest
// neighbour per target; no host calls, no rounding rule, no writes.
struct BasePositions {
    const std::vector<MQPoint>& points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t axis) const {
        return axis == 0 ? points[i].x : axis == 1 ? points[i].y : points[i].z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using KdTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, BasePositions>, BasePositions, 3>;

double kdTreeSeconds(const BenchScene& scene, size_t& found) {
    auto start = std::chrono::steady_clock::now();
    BasePositions base{scene.base.positions};
    KdTree tree(3, base, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    found = 0;
    for (const MQPoint& q : scene.targetStart) {
        float query[3] = {q.x, q.y, q.z};
        unsigned index;
        float squared;
        tree.knnSearch(query, 1, &index, &squared);
        if (squared <= scene.rlim) found++;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void VsKdTree(benchmark::State& state) {
    IndexOrder order = state.range(0) ? IndexOrder::shuffled : IndexOrder::coherent;
    installPlainMemoryHost();
    BenchScene scene = sceneOf(typicalMeshes(int(state.range(1)), order, 13));
    double snapSeconds = 0, treeSeconds = 0, bytes = 0;
    size_t found = 0;
    for (auto _ : state) {
        treeSeconds = kdTreeSeconds(scene, found);
        snapSeconds = timedSnap(scene, false, bytes);
        state.SetIterationTime(snapSeconds);
    }
    state.SetLabel(state.range(0) ? "nearest, shuffled" : "nearest, coherent");
    report(state, "snap_ms", snapSeconds * 1e3);
    report(state, "kdtree_ms", treeSeconds * 1e3);
    report(state, "speedup", treeSeconds / snapSeconds);
}
BENCHMARK(VsKdTree)
    ->ArgsProduct({{0, 1}, {1000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Times the scene and the typical scene in each iteration, one after the
// other, and reports both and their ratio (`moved` is the scene's).
void timeAgainstTypical(benchmark::State& state, BenchScene& scene, BenchScene& typical, bool one2one) {
    double snapSeconds = 0, typicalSeconds = 0, bytes = 0, typicalBytes = 0;
    for (auto _ : state) {
        typicalSeconds = timedSnap(typical, one2one, typicalBytes);
        snapSeconds = timedSnap(scene, one2one, bytes);
        state.SetIterationTime(snapSeconds);
    }
    report(state, "snap_ms", snapSeconds * 1e3);
    report(state, "typical_ms", typicalSeconds * 1e3);
    report(state, "x_typical", snapSeconds / typicalSeconds);
    report(state, "bytes_per_vertex", bytes);
}

void Adversarial(benchmark::State& state) {
    bool one2one = state.range(0) != 0;
    bool wholeRange = state.range(1) != 0;
    int count = int(state.range(2));
    installPlainMemoryHost();
    BenchScene typical = sceneOf(typicalMeshes(count, IndexOrder::coherent, 17));
    BenchScene scene =
        sceneOf(wholeRange ? wholeModelRangeMeshes(count, 17) : denseAndCoincidentMeshes(count, 17));
    timeAgainstTypical(state, scene, typical, one2one);
    state.SetLabel(std::string(modeName(one2one)) + (wholeRange
                                                         ? ", range covers the model"
                                                         : ", 16x density step, up to 8 coincident copies"));
}
BENCHMARK(Adversarial)
    ->ArgsProduct({{0, 1}, {0, 1}, {1000000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Many vertices at a few positions: all at one point, or a few points with
// 10,000 copies each; against the typical scene of the same size.
void Coincident(benchmark::State& state) {
    bool one2one = state.range(0) != 0;
    int points = int(state.range(1));
    int count = int(state.range(2));
    installPlainMemoryHost();
    BenchScene typical = sceneOf(typicalMeshes(count, IndexOrder::coherent, 19));
    BenchScene scene = sceneOf(coincidentMeshes(count, points, 19));
    timeAgainstTypical(state, scene, typical, one2one);
    report(state, "moved", ndot);
    state.SetLabel(std::string(modeName(one2one)) + ", " + std::to_string(points) + " point(s), " +
                   std::to_string(count / points) + " copies each");
}
BENCHMARK(Coincident)
    ->ArgsProduct({{0, 1}, {1}, {200000}})
    ->ArgsProduct({{0, 1}, {20}, {200000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

MeshPair meshesOf(ShapeCase shapeCase) {
    MeshPair meshes;
    meshes.target = std::move(shapeCase.target);
    meshes.base = std::move(shapeCase.base);
    meshes.range = shapeCase.range;
    return meshes;
}

// One shape of the table at one range: the best of the iterations at
// 1M x 1M, the typical coherent scene of that size and the shape at a tenth
// of the count, each timed in every iteration. Bounds: x_typical <= 10 and
// growth (1M against 100k) <= 15.
void Shapes(benchmark::State& state) {
    const SnapShape& shape = snapShapes()[size_t(state.range(0))];
    size_t range = size_t(state.range(1));
    bool one2one = state.range(2) != 0;
    int count = int(state.range(3));
    installPlainMemoryHost();
    BenchScene typical = sceneOf(typicalMeshes(count, IndexOrder::coherent, 23));
    ShapeCase large = makeShapeCase(shape, count, range);
    std::string name = large.name;
    BenchScene scene = sceneOf(meshesOf(std::move(large)));
    BenchScene tenth = sceneOf(meshesOf(makeShapeCase(shape, count / 10, range)));
    double snapSeconds = 1e30, typicalSeconds = 1e30, tenthSeconds = 1e30, bytes = 0;
    int moved = 0;
    for (auto _ : state) {
        typicalSeconds = std::min(typicalSeconds, timedSnap(typical, one2one, bytes));
        tenthSeconds = std::min(tenthSeconds, timedSnap(tenth, one2one, bytes));
        double seconds = timedSnap(scene, one2one, bytes);
        moved = ndot;
        snapSeconds = std::min(snapSeconds, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetLabel(std::string(modeName(one2one)) + ", " + name);
    report(state, "snap_ms", snapSeconds * 1e3);
    report(state, "typical_ms", typicalSeconds * 1e3);
    report(state, "x_typical", snapSeconds / typicalSeconds);
    report(state, "tenth_ms", tenthSeconds * 1e3);
    report(state, "growth", snapSeconds / tenthSeconds);
    report(state, "moved", moved);
    report(state, "bytes_per_vertex", bytes);
}

void shapeArguments(benchmark::internal::Benchmark* b) {
    for (size_t shape = 0; shape < snapShapes().size(); shape++)
        for (size_t range = 0; range < snapShapes()[shape].ranges.size(); range++) {
            if (snapShapes()[shape].everyPair) continue;
            for (int one2one : {0, 1}) b->Args({int64_t(shape), int64_t(range), one2one, 1000000});
        }
}
BENCHMARK(Shapes)->Apply(shapeArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
