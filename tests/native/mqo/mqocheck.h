// The reader's and rewriter's promise over any bytes, for the fuzzer and its
// kept inputs: a document that reads, snapped (its first object onto its
// second) and rewritten, reads again with the moved vertices exactly where
// the snap put them and everything else as it was; one that does not read
// says where and why.
#pragma once

#include <cstddef>
#include <string>

// Empty when the promise holds; otherwise what broke it.
std::string checkMqoRewrite(const char* data, size_t size);
