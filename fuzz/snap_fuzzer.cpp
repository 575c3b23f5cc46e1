// libFuzzer entry: the bytes become two small vertex sets, a squared range and
// a mode; the grid search must agree with the reference rules, on the calling
// thread alone and with its work shared out among threads, and so must a run
// that gives its index up for the scan over every pair at once, watched.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "snapcompare.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    SnapCase snapCase = decodeSnapCase(data, size);
    std::string difference = compareWithOracle(snapCase);
    if (difference.empty()) difference = compareWithOracleOnThreads(snapCase, 3);
    if (difference.empty()) difference = compareWithOracle(snapCase, byTheScan(onThreads(fastWay(), 3)));
    if (!difference.empty()) {
        std::fprintf(stderr, "grid and reference differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
