// MorvaneSnapBench: times the snap inside the built DLL. The stand-in host
// loads the plug-in, and for each generated scene runs its command while a
// scripted user names the objects, types the range and presses 実行; the time
// from the host's thread taking the click to its creating the result message
// box (less that of a run on a one-vertex document) is the DLL's snap. In the
// same process it times the host I/O floor: reading every vertex of both
// objects and writing every target vertex once through the host functions.
// Each is run `repeats` times and the shortest time kept. Then the table of
// costly shapes (snapshapes.h), each at the count and at a tenth of it:
// against the typical coherent scene timed in turn with it (bound: 10 x) and
// its own tenth (bound: 15 x), and shape A at 100,000 x 100,000 as the robustness tests
// run it.
//   MorvaneSnapBench [vertex count per object, default 1000000] [repeats, default 3]
//                    [what: typical | scenes | all | kinds, default all] [kinds: rows naming this]
// "typical" times only the two typical scenes (for comparing builds in one
// session), "scenes" the scenes without the table of shapes. "kinds" times
// the adversarial shapes of that table, each shape at each of its
// ranges, against the scan over every pair (snapscan) run in this process
// at a tenth of the count, and at the count against the typical coherent
// scene (timeKinds).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "benchmesh.h"
#include "hostdoc.h"
#include "hostwindow.h"
#include "pluginloader.h"
#include "progressids.h"
#include "scripteduser.h"
#include "snapscan.h"
#include "snapshapes.h"
#include "snapthreads.h"

// The stand-in host's own exports, called here as the plug-in calls them.
extern "C" {
int __stdcall MQObj_GetVertexCount(MQObject obj);
int __stdcall MQObj_GetVertexRefCount(MQObject obj, int vertex);
void __stdcall MQObj_GetVertex(MQObject obj, int vertex, MQPoint* position);
void __stdcall MQObj_SetVertex(MQObject obj, int vertex, MQPoint* position);
}

#include "hostfloor.h"

namespace {

double nowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

// Taken on the host's thread by hooks: when it takes the click on 実行 from
// its queue, and when it creates the next dialog window after that (the
// result message box) but the progress window of a long run, told by its
// bar, made as its child right after it.
double clickTakenMs = -1;
double boxCreatedMs = -1;
HWND boxCreated = nullptr;

LRESULT CALLBACK onMessageTaken(int code, WPARAM removal, LPARAM message) {
    const MSG* taken = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && removal == PM_REMOVE && taken->message == BM_CLICK &&
        GetDlgCtrlID(taken->hwnd) == SnapDialogItem::execute)
        clickTakenMs = nowMs();
    return CallNextHookEx(nullptr, code, removal, message);
}

LRESULT CALLBACK onWindowCreated(int code, WPARAM window, LPARAM creation) {
    if (code == HCBT_CREATEWND && clickTakenMs >= 0 && boxCreatedMs < 0) {
        char className[16] = "";
        GetClassNameA(reinterpret_cast<HWND>(window), className, sizeof className);
        if (std::strcmp(className, "#32770") == 0) {
            boxCreatedMs = nowMs();
            boxCreated = reinterpret_cast<HWND>(window);
        }
    } else if (code == HCBT_CREATEWND && boxCreatedMs >= 0) {
        const CREATESTRUCTA* made = reinterpret_cast<CBT_CREATEWNDA*>(creation)->lpcs;
        if (made->hwndParent == boxCreated && (made->style & WS_CHILD) &&
            reinterpret_cast<INT_PTR>(made->hMenu) == ProgressItem::bar)
            boxCreatedMs = -1;
    }
    return CallNextHookEx(nullptr, code, window, creation);
}

double hostIoFloorMs(MQObject target, MQObject base) {
    double start = nowMs();
    hostIoFloor(target, base);
    return nowMs() - start;
}

void fill(HostObject& object, const std::vector<MQPoint>& points) {
    object.positions = points;
    object.refCounts.assign(points.size(), 1);
}

struct Timing {
    double clickToMessageMs = -1;
    std::string message;
};

// One command on the document; the user snaps "target" onto "base".
Timing runCommand(PluginLoader& plugin, HostDocument& document, float range, bool one2one) {
    Timing timing;
    char rangeText[32];
    std::snprintf(rangeText, sizeof rangeText, "%.9g", double(range));
    ScriptedRun run = runWithScriptedUser(
        hostMainWindow, [&] { return plugin.modifyObject(0, document.handle()); },
        [&](ScriptedUser& user) {
            user.timeoutMs = 600000;
            // The hooks stamp only the click on 実行 and the box after it.
            clickTakenMs = boxCreatedMs = -1;
            timing.message = user.runSnap({"target", "base", rangeText, one2one}).text;
            if (clickTakenMs >= 0 && boxCreatedMs >= 0) timing.clickToMessageMs = boxCreatedMs - clickTakenMs;
            if (user.dialogIsOpen()) user.cancel();
            user.waitForDialogGone();
        });
    for (const std::string& failure : run.failures)
        std::fprintf(stderr, "scripted user: %s\n", failure.c_str());
    return timing;
}

struct Scene {
    const char* name;
    std::function<MeshPair()> make;
    bool adversarial;
};

}  // namespace

// A case of the shape table as the meshes the host document is filled with.
static MeshPair fromShape(ShapeCase shape) {
    MeshPair meshes;
    meshes.target = std::move(shape.target);
    meshes.base = std::move(shape.base);
    meshes.range = shape.range;
    return meshes;
}

// The table of shapes, each at the count and at a tenth of it, and the
// typical coherent scene timed in turn with them: the machine's pace drifts
// over the minutes the table takes, so each row's bound is judged against
// the typical scene of the same minute.
static void timeShapes(PluginLoader& plugin, int count, int repeats, double overheadMs,
                       const MeshPair& typical) {
    std::printf("\n%-70s %-10s %10s %10s %10s %10s %10s %10s\n", "shape", "mode", "moved", "dll_ms",
                "tenth_ms", "typical_ms", "x_typical", "growth");
    auto timeOnce = [&](const MeshPair& meshes, bool one2one, double& best, long& moved) {
        HostDocument document;
        fill(*document.addObject("target"), meshes.target);
        fill(*document.addObject("base"), meshes.base);
        Timing timing = runCommand(plugin, document, meshes.range, one2one);
        if (timing.clickToMessageMs >= 0) best = std::min(best, timing.clickToMessageMs - overheadMs);
        moved = std::strtol(timing.message.c_str(), nullptr, 10);
    };
    for (const SnapShape& shape : snapShapes()) {
        for (size_t range = 0; range < shape.ranges.size() && !shape.everyPair; range++) {
            ShapeCase large = makeShapeCase(shape, count, range);
            std::string name = large.name;
            MeshPair meshes = fromShape(std::move(large));
            MeshPair tenth = fromShape(makeShapeCase(shape, count / 10, range));
            for (bool one2one : {false, true}) {
                long moved = 0, tenthMoved = 0, typicalMoved = 0;
                double ms = 1e30, tenthMs = 1e30, typicalMs = 1e30;
                for (int repeat = 0; repeat < repeats; repeat++) {
                    timeOnce(typical, one2one, typicalMs, typicalMoved);
                    timeOnce(tenth, one2one, tenthMs, tenthMoved);
                    timeOnce(meshes, one2one, ms, moved);
                }
                std::printf("%-70s %-10s %10ld %10.1f %10.1f %10.1f %10.2f %10.2f\n", name.c_str(),
                            one2one ? "one2one" : "nearest", moved, ms, tenthMs, typicalMs, ms / typicalMs,
                            ms / tenthMs);
                std::fflush(stdout);
            }
        }
    }
}

// The scan over every pair on the arrays the fast way would hold (every
// vertex referenced), in this process on all threads, in ms.
static double scanMs(const MeshPair& meshes, bool one2one) {
    auto pointsOf = [](const std::vector<MQPoint>& positions) {
        std::vector<SnapPoint> points;
        points.reserve(positions.size());
        for (size_t i = 0; i < positions.size(); i++)
            points.push_back(SnapPoint{positions[i].x, positions[i].y, positions[i].z, int(i)});
        return points;
    };
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::vector<SnapPoint> targets = pointsOf(meshes.target), bases = pointsOf(meshes.base);
    std::vector<int32_t> moves(targets.size(), -1);
    std::vector<unsigned char> available(targets.size(), 1);
    SnapWorkers workers(std::max(targets.size(), bases.size()), SnapThreading());
    SnapParallel parallel(workers);
    SnapScanInput in = {targets.data(), targets.size(), bases.data(), bases.size(), moves.size()};
    float squaredRange = meshes.range * meshes.range;
    if (one2one)
        snapScanOneToOne(in, squaredRange, available.data(), moves.data(), parallel);
    else
        snapScanNearest(in, squaredRange, moves.data(), parallel);
    workers.finish();
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// The adversarial table through the DLL: each shape at each range, at a
// tenth of the count against the scan at that size, and at the count
// against the typical coherent scene timed in turn with it. At the count
// only rows whose tenth took under a fifth of the scan run (the others are
// about the scan, 100 times its tenth: minutes each under Wine).
static void timeKinds(PluginLoader& plugin, int count, int repeats, double overheadMs,
                      const MeshPair& typical, const std::string& only) {
    std::printf(
        "\n| mode | shape, range | DLL %d | scan %d | DLL / scan | DLL %d | typical %d | DLL / typical |\n",
        count / 10, count / 10, count, count);
    std::printf("|---|---|---|---|---|---|---|---|\n");
    auto bestMs = [&](const MeshPair& meshes, bool one2one) {
        double best = 1e30;
        for (int repeat = 0; repeat < repeats; repeat++) {
            HostDocument document;
            fill(*document.addObject("target"), meshes.target);
            fill(*document.addObject("base"), meshes.base);
            Timing timing = runCommand(plugin, document, meshes.range, one2one);
            if (timing.clickToMessageMs >= 0) best = std::min(best, timing.clickToMessageMs - overheadMs);
        }
        return best;
    };
    for (const SnapShape& shape : snapShapes())
        for (size_t range = 0; range < shape.ranges.size() && shape.everyPair; range++) {
            ShapeCase small = makeShapeCase(shape, count / 10, range);
            std::string name = std::string(shape.name) + ", " + small.rangeName;
            if (name.find(only) == std::string::npos) continue;
            MeshPair tenth = fromShape(std::move(small));
            for (bool one2one : {false, true}) {
                double tenthMs = bestMs(tenth, one2one), scan = scanMs(tenth, one2one);
                std::string large = "not run", versus = "";
                double typicalMs = bestMs(typical, one2one);
                if (tenthMs < scan / 5) {
                    double ms = bestMs(fromShape(makeShapeCase(shape, count, range)), one2one);
                    char text[64];
                    std::snprintf(text, sizeof text, "%.0f", ms);
                    large = text;
                    std::snprintf(text, sizeof text, "%.1fx", ms / typicalMs);
                    versus = text;
                }
                std::printf("| %s | %s | %.0f | %.0f | %.2fx | %s | %.0f | %s |\n",
                            one2one ? "one to one" : "nearest", name.c_str(), tenthMs, scan, tenthMs / scan,
                            large.c_str(), typicalMs, versus.c_str());
                std::fflush(stdout);
            }
        }
}

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string what = argc > 3 ? argv[3] : "all";
    if (what != "typical" && what != "scenes" && what != "all" && what != "kinds") {
        std::fprintf(stderr, "what to time: typical, scenes, all or kinds, not %s\n", what.c_str());
        return 2;
    }
    std::string error;
    PluginLoader* started = startPluginCopy(thisModuleFolder() + "snapbench-plugin\\", error);
    if (!started) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    PluginLoader& plugin = *started;
    createHostMainWindow();
    HHOOK messageHook = SetWindowsHookExA(WH_GETMESSAGE, onMessageTaken, nullptr, GetCurrentThreadId());
    HHOOK creationHook = SetWindowsHookExA(WH_CBT, onWindowCreated, nullptr, GetCurrentThreadId());

    // What a click costs without a snap worth the name: one far vertex each.
    HostDocument tiny;
    fill(*tiny.addObject("target"), {{0, 0, 0}});
    fill(*tiny.addObject("base"), {{100, 0, 0}});
    double overheadMs = 1e30;
    for (int repeat = 0; repeat < 5; repeat++) {
        double ms = runCommand(plugin, tiny, 1.0f, false).clickToMessageMs;
        if (ms >= 0 && ms < overheadMs) overheadMs = ms;
    }

    if (what == "kinds") {
        timeKinds(plugin, count, repeats, overheadMs, typicalMeshes(count, IndexOrder::coherent, 11),
                  argc > 4 ? argv[4] : "");
        UnhookWindowsHookEx(creationHook);
        UnhookWindowsHookEx(messageHook);
        destroyHostMainWindow();
        return 0;
    }
    std::vector<Scene> scenes = {
        {"typical, coherent", [count] { return typicalMeshes(count, IndexOrder::coherent, 11); }, false},
        {"typical, shuffled", [count] { return typicalMeshes(count, IndexOrder::shuffled, 11); }, false},
        {"16x density step, up to 8 copies", [count] { return denseAndCoincidentMeshes(count, 17); }, true},
        {"range covers the model", [count] { return wholeModelRangeMeshes(count, 17); }, true},
        {"all at one point", [count] { return coincidentMeshes(count, 1, 19); }, true},
        {"20 points, many copies each", [count] { return coincidentMeshes(count, 20, 19); }, true},
    };
    std::printf(
        "DLL snap under the stand-in host, %d x %d vertices, best of %d runs; click-to-message overhead %.2f "
        "ms "
        "subtracted\n",
        count, count, repeats, overheadMs);
    std::printf("%-34s %-10s %10s %10s %10s %12s %s\n", "scene", "mode", "moved", "dll_ms", "floor_ms",
                "x_floor", "x_typical");
    double typicalMs[2] = {0, 0};
    for (const Scene& scene : scenes) {
        if (what == "typical" && scene.adversarial) continue;
        MeshPair meshes = scene.make();
        for (bool one2one : {false, true}) {
            double floorMs = 1e30, dllMs = 1e30;
            Timing timing;
            for (int repeat = 0; repeat < repeats; repeat++) {
                HostDocument document;
                HostObject* target = document.addObject("target");
                HostObject* base = document.addObject("base");
                fill(*target, meshes.target);
                fill(*base, meshes.base);
                floorMs = std::min(floorMs, hostIoFloorMs(target->handle(), base->handle()));
                fill(*target, meshes.target);
                timing = runCommand(plugin, document, meshes.range, one2one);
                if (timing.clickToMessageMs >= 0)
                    dllMs = std::min(dllMs, timing.clickToMessageMs - overheadMs);
            }
            long moved = std::strtol(timing.message.c_str(), nullptr, 10);
            if (!scene.adversarial && typicalMs[one2one] == 0) typicalMs[one2one] = dllMs;
            char versusTypical[32] = "";
            if (scene.adversarial)
                std::snprintf(versusTypical, sizeof versusTypical, "%.2f", dllMs / typicalMs[one2one]);
            std::printf("%-34s %-10s %10ld %10.1f %10.1f %12.2f %s\n", scene.name,
                        one2one ? "one2one" : "nearest", moved, dllMs, floorMs, dllMs / floorMs,
                        versusTypical);
            std::fflush(stdout);
        }
    }
    if (what == "all") timeShapes(plugin, count, repeats, overheadMs, scenes[0].make());
    UnhookWindowsHookEx(creationHook);
    UnhookWindowsHookEx(messageHook);
    destroyHostMainWindow();
    return 0;
}
