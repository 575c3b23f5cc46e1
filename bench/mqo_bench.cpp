// morvane-snap on a large document: a 1M-vertex target and a 1M-vertex base
// (quads over 2 x 2 blocks naming every vertex once), about 70 MB of text,
// read, snapped and written through the command line, against a floor
// measured in the same run on the same file: reading it, finding its vertex
// lines and writing it unchanged (through the same temporary file, flush and
// rename). The files go to MQO_BENCH_DIR, or /dev/shm where there is one, so
// the figures are the work rather than the disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli.h"
#include "fileio.h"

namespace {

const int kSide = 1000;  // vertices along each side of each object

std::string benchFolder() {
    if (const char* dir = std::getenv("MQO_BENCH_DIR")) return dir;
    FILE* probe = std::fopen("/dev/shm/.morvane-probe", "wb");
    if (probe) {
        std::fclose(probe);
        std::remove("/dev/shm/.morvane-probe");
        return "/dev/shm";
    }
    return "/tmp";
}

// A wavy surface sampled on a grid of step 1; the target is the base offset
// by a quarter step and jittered, so that most of it lies within range 1.
void appendObject(std::string& t, const char* name, double offset, std::mt19937& random) {
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    char line[128];
    t += "Object \"";
    t += name;
    t += "\" {\r\n\tdepth 0\r\n\tvisible 15\r\n\tlocking 0\r\n\tvertex " + std::to_string(kSide * kSide) +
         " {\r\n";
    for (int row = 0; row < kSide; row++)
        for (int col = 0; col < kSide; col++) {
            double x = col + offset + (offset ? jitter(random) : 0),
                   y = row + offset + (offset ? jitter(random) : 0);
            double z = 3 * std::sin(x * 0.05) * std::cos(y * 0.05);
            std::snprintf(line, sizeof line, "\t\t%.4f %.4f %.4f\r\n", x - kSide / 2, z, y - kSide / 2);
            t += line;
        }
    t += "\t}\r\n\tface " + std::to_string(kSide * kSide / 4) + " {\r\n";
    for (int row = 0; row < kSide; row += 2)
        for (int col = 0; col < kSide; col += 2) {
            int a = row * kSide + col;
            std::snprintf(line, sizeof line, "\t\t4 V(%d %d %d %d) M(0)\r\n", a, a + kSide, a + kSide + 1,
                          a + 1);
            t += line;
        }
    t += "\t}\r\n}\r\n";
}

const std::string& documentPath() {
    static std::string path;
    if (!path.empty()) return path;
    std::mt19937 random(7);
    std::string t = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nScene {\r\n\tortho 0\r\n}\r\n";
    appendObject(t, "base", 0, random);
    appendObject(t, "target", 0.25, random);
    t += "Eof\r\n";
    path = benchFolder() + "/morvane-bench.mqo";
    std::string error;
    if (!replaceFile(path, t.data(), t.size(), error))
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    return path;
}

// The floor: the file read whole, the start of every vertex line found, and
// the bytes written out as they are.
size_t floorRun(const std::string& in, const std::string& out) {
    std::string data, error;
    readWholeFile(in, data, error);
    std::vector<size_t> vertexLines;
    vertexLines.reserve(size_t(2) * kSide * kSide);
    bool inVertices = false;
    for (size_t at = 0; at < data.size();) {
        const char* line = data.data() + at;
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', data.size() - at));
        size_t next = nl ? size_t(nl - data.data()) + 1 : data.size();
        const char* s = line;
        while (*s == '\t' || *s == ' ') s++;
        if (inVertices) {
            if (*s == '}')
                inVertices = false;
            else
                vertexLines.push_back(at);
        } else if (std::strncmp(s, "vertex ", 7) == 0) {
            inVertices = true;
        }
        at = next;
    }
    replaceFile(out, data.data(), data.size(), error);
    return vertexLines.size();
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void VsFloor(benchmark::State& state) {
    const bool one2one = state.range(0) != 0;
    const std::string& in = documentPath();
    const std::string out = benchFolder() + "/morvane-bench-out.mqo";
    std::vector<std::string> args = {"--target", "target", "--base", "base", "--range",
                                     "1",        in,       "-o",     out,    "--quiet"};
    if (one2one) args.push_back("--one-to-one");
    ToolIo io;
    double bestTool = 1e30, bestFloor = 1e30;
    size_t lines = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        lines = floorRun(in, out);
        bestFloor = std::min(bestFloor, msSince(start));
        start = std::chrono::steady_clock::now();
        int status = runMorvaneSnap(args, io);
        double ms = msSince(start);
        bestTool = std::min(bestTool, ms);
        state.SetIterationTime(ms / 1000);
        if (status != 0) state.SkipWithError("the tool failed");
    }
    std::FILE* f = std::fopen(in.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    state.counters["MB"] = double(std::ftell(f)) / 1e6;
    std::fclose(f);
    state.counters["vertex_lines"] = double(lines);
    state.counters["floor_ms"] = bestFloor;
    state.counters["tool_ms"] = bestTool;
    state.counters["x_floor"] = bestTool / bestFloor;
    std::remove(out.c_str());
}

BENCHMARK(VsFloor)
    ->ArgName("one2one")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
