// Bytes handed over block after block, so that a large output is never held
// twice: the archives draw a document's new contents this way and give their
// own out the same way, and the tool writes files from it.
#pragma once

#include <cstddef>
#include <functional>

// Points `block` at the next block and gives its length, 0 at the end.
using BlockSource = std::function<size_t(const char*& block)>;
