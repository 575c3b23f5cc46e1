// Runs one snap case both through snapVertices (over in-memory objects behind
// the host functions) and through the reference rules, and says how the two
// differ.
#pragma once

#include <functional>
#include <string>

#include "memhost.h"
#include "snaporacle.h"

struct SnapCase {
    OracleObject target;
    OracleObject base;
    float rlim = 0;
    bool one2one = false;
};

// An in-memory host object holding the same vertices.
MemObject toMemObject(const OracleObject& object);

// A way to run the snap: snapVertices itself, or one of its ways alone.
using SnapWay = std::function<void(MQObject target, MQObject base, bool one2one)>;
SnapWay usualWay();
// The lean way with tiles of at most `tileVertices` vertices.
SnapWay leanWay(size_t tileVertices);

// Runs the snap on the case over in-memory objects behind the host
// functions; the target as the snap left it.
MemObject snapThroughMemoryHost(const SnapCase& snapCase, const SnapWay& way = usualWay());

// Empty when both agree on every target position (bit for bit) and on the
// count of moved vertices; otherwise what differs.
std::string compareWithOracle(const SnapCase& snapCase, const SnapWay& way = usualWay());

// The same with the work shared out among `threads` threads, however small.
std::string compareWithOracleOnThreads(const SnapCase& snapCase, unsigned threads);

// Decodes arbitrary bytes into a small case (used by the fuzzer and its
// corpus replay).
SnapCase decodeSnapCase(const unsigned char* data, size_t size);
