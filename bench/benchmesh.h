// Generated meshes for the snap benchmarks: two perturbed samplings of one
// wavy surface, about `count` vertices each, the range one edge long.
#pragma once

#include <vector>

#include "mqtypes.h"

enum class IndexOrder { coherent, shuffled };

struct MeshPair {
    std::vector<MQPoint> target;
    std::vector<MQPoint> base;
    float range = 0;  // the squared range is range * range in single precision
};

MeshPair typicalMeshes(int count, IndexOrder order, unsigned seed);
// The base is 16 times denser on one half and holds up to 8 coincident copies
// of its vertices; the range is one edge of the coarse half.
MeshPair denseAndCoincidentMeshes(int count, unsigned seed);
// The typical meshes with a range ten times the model's size.
MeshPair wholeModelRangeMeshes(int count, unsigned seed);
// `points` base positions spread over the model, each with count / points
// coincident copies; the target holds as many copies of each, a tenth of the
// range away from it, so that every target vertex moves.
MeshPair coincidentMeshes(int count, int points, unsigned seed);
