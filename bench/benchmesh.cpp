/*
 * Builds target and base meshes from points on one wavy surface, using a seeded generator.
 * typicalMeshes samples two jittered grids; the dense and whole-range variants start from its
 * result and replace the base, the range or both, while coincidentMeshes scatters its own points.
 */
#include "benchmesh.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

const double kModelSize = 100.0;

MQPoint surfacePoint(double u, double v) {
    const double pi = 3.14159265358979;
    // Three waves along u and two along v, 10 units high: u = 1/12, v = 0 gives about (8.33, 0,
    // 10).
    double height = 0.1 * kModelSize * std::sin(2 * pi * 3 * u) * std::cos(2 * pi * 2 * v);
    return MQPoint{float(u * kModelSize), float(v * kModelSize), float(height)};
}

// An n x n sampling of the parameter square, each sample moved by up to a
// quarter step, starting half a step in when `offset`.
std::vector<MQPoint> sampling(int n, bool offset, std::mt19937& random) {
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    std::vector<MQPoint> points;
    points.reserve(size_t(n) * size_t(n));
    double start = offset ? 0.5 : 0.0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            points.push_back(
                surfacePoint((i + start + jitter(random)) / n, (j + start + jitter(random)) / n));
    return points;
}

void reorder(std::vector<MQPoint>& points, IndexOrder order, std::mt19937& random) {
    if (order == IndexOrder::shuffled) std::shuffle(points.begin(), points.end(), random);
}

}  // namespace

MeshPair typicalMeshes(int count, IndexOrder order, unsigned seed) {
    std::mt19937 random(seed);
    // Rounded to a square grid: 1,000,000 gives 1000 x 1000, but 200,000 gives 447 x 447 = 199,809
    // vertices.
    int n = int(std::lround(std::sqrt(double(count))));
    MeshPair meshes;
    meshes.target = sampling(n, true, random);
    meshes.base = sampling(n, false, random);
    // Shuffling comes after both samplings, so either order holds the same positions for a given
    // seed.
    reorder(meshes.target, order, random);
    reorder(meshes.base, order, random);
    meshes.range = float(kModelSize / n);
    return meshes;
}

MeshPair denseAndCoincidentMeshes(int count, unsigned seed) {
    std::mt19937 random(seed);
    MeshPair meshes = typicalMeshes(count, IndexOrder::coherent, seed);
    // Distinct base samples: coarse on u >= 0.5, 4 x 4 finer on u < 0.5; each
    // is then repeated 1 to 8 times, until the base holds `count` vertices.
    int copiesPerSample = 8;
    double averageCopies = (1.0 + copiesPerSample) / 2;
    // The coarse half holds about coarse^2 / 2 samples and the fine half 8 coarse^2, together 17/2
    // coarse^2, each repeated 4.5 times on average. For a count of 1,000,000 the root is 161.7, so
    // coarse is 162.
    int coarse = int(std::sqrt(2.0 * count / averageCopies / 17.0)) + 1;
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    std::vector<MQPoint> distinct;
    for (int i = 0; i < coarse; i++)
        for (int j = 0; j < coarse; j++) {
            double u = (i + jitter(random)) / coarse, v = (j + jitter(random)) / coarse;
            if (u >= 0.5) distinct.push_back(surfacePoint(u, v));
        }
    int fine = 4 * coarse;
    for (int i = 0; i < fine / 2; i++)
        for (int j = 0; j < fine; j++)
            distinct.push_back(surfacePoint((i + jitter(random)) / fine, (j + jitter(random)) / fine));
    meshes.base.clear();
    for (size_t k = 0; meshes.base.size() < size_t(count); k = (k + 1) % distinct.size()) {
        int copies = 1 + int(k % size_t(copiesPerSample));
        // The cap can cut the last group of copies short.
        for (int c = 0; c < copies && meshes.base.size() < size_t(count); c++)
            meshes.base.push_back(distinct[k]);
    }
    meshes.range = float(kModelSize / coarse);
    return meshes;
}

MeshPair wholeModelRangeMeshes(int count, unsigned seed) {
    MeshPair meshes = typicalMeshes(count, IndexOrder::coherent, seed);
    // 1000 units, while the model's box is about 100 x 100 x 20, so every base vertex is in range
    // of every target.
    meshes.range = float(10 * kModelSize);
    return meshes;
}

MeshPair coincidentMeshes(int count, int points, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> where(0, 1);
    MeshPair meshes;
    meshes.range = float(kModelSize / 100);
    for (int k = 0; k < points; k++) {
        MQPoint p = surfacePoint(where(random), where(random));
        MQPoint near = {p.x + meshes.range / 10, p.y, p.z};
        // Integer division: 10 vertices at 3 points give 3 copies each, 9 in all.
        for (int c = 0; c < count / points; c++) {
            meshes.base.push_back(p);
            meshes.target.push_back(near);
        }
    }
    return meshes;
}
