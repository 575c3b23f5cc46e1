// A lean in-memory object behind the host's four vertex functions (no call
// counting, so the host's cost here is as small as it gets).
#pragma once

#include <vector>

#include "benchmesh.h"
#include "msif.h"
#include "hostfloor.h"

struct BenchObject {
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;
    MQObject handle() { return reinterpret_cast<MQObject>(this); }
};

void installBenchHost();

struct BenchScene {
    BenchObject target;
    BenchObject base;
    std::vector<MQPoint> targetStart;  // restored before every run
    float rlim = 0;                    // the squared range
    void restore() { target.positions = targetStart; }
};

// Both objects filled from the meshes, every vertex referenced.
BenchScene sceneOf(const MeshPair& meshes);

// The search over every pair through the host functions, for the first
// `queries` queries only (targets in the nearest mode, base vertices one to
// one).
void exhaustiveSnap(MQObject target, MQObject base, bool one2one, int queries);
