// Fuzzes the document reader and rewriter: whatever the bytes, a clear
// refusal, or a rewrite that reads back exactly as the snap left it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mqocheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string broken = checkMqoRewrite(reinterpret_cast<const char*>(data), size);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
