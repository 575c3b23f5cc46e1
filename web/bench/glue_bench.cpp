// The page's glue built natively: the same open, preview and save as the
// page's WebAssembly module runs, timed on one thread, for tools/bench-web.
//   glue_bench FILE TARGET_SLOT BASE_SLOT RANGE REPEATS
// prints one JSON object: best milliseconds of open, of the preview in each
// mode and of the save in each mode, and the counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "snapglue.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: glue_bench FILE TARGET_SLOT BASE_SLOT RANGE REPEATS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int target = std::atoi(argv[2]), base = std::atoi(argv[3]), repeats = std::atoi(argv[5]);
    double range = std::atof(argv[4]);

    SnapDocument document;
    MqoError error;
    double open = 1e300;
    for (int r = 0; r < repeats; r++) {
        auto start = std::chrono::steady_clock::now();
        if (!document.open(bytes, error)) {
            std::fprintf(stderr, "refused: %zu: %s\n", error.line, error.why.c_str());
            return 1;
        }
        open = std::min(open, since(start));
    }
    std::printf("{\"open_ms\":%.3f", open);
    for (bool one2one : {false, true}) {
        double preview = 1e300, save = 1e300;
        int moved = 0;
        size_t saved = 0;
        for (int r = 0; r < repeats; r++) {
            auto start = std::chrono::steady_clock::now();
            GluePreview p = document.preview(target, base, range, one2one);
            preview = std::min(preview, since(start));
            moved = p.moved;
            GlueCheck check;
            start = std::chrono::steady_clock::now();
            saved = document.save(target, base, range, one2one, check).size();
            save = std::min(save, since(start));
        }
        const char* mode = one2one ? "one2one" : "nearest";
        std::printf(",\"%s\":{\"preview_ms\":%.3f,\"save_ms\":%.3f,\"moved\":%d,\"saved_bytes\":%zu}", mode,
                    preview, save, moved, saved);
    }
    std::printf("}\n");
    return 0;
}
