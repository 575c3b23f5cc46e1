// libFuzzer entry: the bytes become two small vertex sets, a squared range and
// a mode; the grid search must agree with the reference rules.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "snapcompare.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string difference = compareWithOracle(decodeSnapCase(data, size));
    if (!difference.empty()) {
        std::fprintf(stderr, "grid and reference differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
