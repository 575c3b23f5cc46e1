// Arrangements of vertices that have made the snap's queries costly: thin
// boxes, clusters with gaps, stacks of copies, targets equidistant from two
// clusters, outliers that stretch the bounds, a box of one point, and the
// two-cluster line (A), its one-point base (B) and its off-centre targets
// (C). One table, used by the differential tests at small sizes and by the
// benchmarks at large ones. Each shape's range is its gap (how far the
// target lies from the base where they meet) plus a factor times its typical
// spacing, the factors running from 1e-6 to 1e6.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mqtypes.h"

struct ShapePair {
    std::vector<MQPoint> target;
    std::vector<MQPoint> base;
    double gap = 0;      // the distance the range must bridge before spacing counts
    double spacing = 0;  // the typical distance between neighbouring vertices
};

struct SnapShape {
    const char* name;
    ShapePair (*make)(int count);
    bool fixedRange;  // the range is the gap alone (shapes A-C: their own ranges)
};

// One case: a shape, its count per object and a range factor (unused for a
// fixed range).
struct ShapeCase {
    std::vector<MQPoint> target, base;
    float range = 0;  // the squared range is range * range in single precision
    std::string name;
};

namespace snapshapes {

inline double uniform(std::mt19937& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Rounded to four decimals, as a document written with four decimals holds it.
inline float fourDecimals(double v) { return float(std::round(v * 1e4) / 1e4); }

inline MQPoint at(double x, double y, double z) { return MQPoint{float(x), float(y), float(z)}; }

inline ShapePair segment(int n) {
    std::mt19937 random(1);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at((i + uniform(random, -0.25, 0.25)) / n, 0, 0));
        s.target.push_back(at((i + 0.5 + uniform(random, -0.25, 0.25)) / n, 0, 0));
    }
    s.spacing = 1.0 / n;
    return s;
}

inline ShapePair plane(int n) {
    std::mt19937 random(2);
    ShapePair s;
    int side = std::max(1, int(std::sqrt(double(n))));
    for (int i = 0; i < n; i++) {
        double u = double(i / side), v = double(i % side);
        s.base.push_back(
            at((u + uniform(random, -0.25, 0.25)) / side, (v + uniform(random, -0.25, 0.25)) / side, 0));
        s.target.push_back(at((u + 0.5) / side, (v + 0.5) / side, 0));
    }
    s.spacing = 1.0 / side;
    return s;
}

inline ShapePair slab(int n) {
    std::mt19937 random(3);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1e-3)));
        s.target.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1e-3)));
    }
    s.spacing = 1 / std::sqrt(double(n));
    return s;
}

// `clusters` cubes 10^-3 wide, far apart in a unit cube, both objects
// sampled in them at random.
inline ShapePair clustered(int n, int clusters, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<MQPoint> centres;
    for (int k = 0; k < clusters; k++)
        centres.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)));
    ShapePair s;
    auto inCluster = [&](const MQPoint& c) {
        return at(c.x + uniform(random, 0, 1e-3), c.y + uniform(random, 0, 1e-3),
                  c.z + uniform(random, 0, 1e-3));
    };
    for (int i = 0; i < n; i++) {
        s.base.push_back(inCluster(centres[size_t(i % clusters)]));
        s.target.push_back(inCluster(centres[size_t((i + 1) % clusters)]));
    }
    s.spacing = 1e-3 / std::cbrt(std::max(1.0, double(n) / clusters));
    return s;
}
inline ShapePair twoClusters(int n) { return clustered(n, 2, 4); }
inline ShapePair sevenClusters(int n) { return clustered(n, 7, 5); }
inline ShapePair thousandClusters(int n) { return clustered(n, 1000, 6); }

// Positions on a unit square, each held by 50 vertices spread through the
// index order; the other object sampled at random over the square.
inline ShapePair stacked(int n, bool stacksInBase) {
    std::mt19937 random(7);
    int positions = std::max(1, n / 50);
    std::vector<MQPoint> stacks;
    for (int k = 0; k < positions; k++) stacks.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), 0));
    ShapePair s;
    for (int i = 0; i < n; i++) {
        MQPoint copy = stacks[size_t(i % positions)];
        MQPoint loose = at(uniform(random, 0, 1), uniform(random, 0, 1), 0);
        s.base.push_back(stacksInBase ? copy : loose);
        s.target.push_back(stacksInBase ? loose : copy);
    }
    s.spacing = 1 / std::sqrt(double(n));
    return s;
}
inline ShapePair stacksInBase(int n) { return stacked(n, true); }
inline ShapePair stacksInTarget(int n) { return stacked(n, false); }

// Base vertices in two mirrored clusters about x = 0 (each vertex's mirror
// at exactly the same distance from any point of that plane), targets on
// the plane between them.
inline ShapePair equidistant(int n) {
    std::mt19937 random(8);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        if (i % 2 == 0) {
            MQPoint p = at(1 + uniform(random, 0, 1e-3), uniform(random, 0, 1e-3), uniform(random, 0, 1e-3));
            s.base.push_back(MQPoint{-p.x, p.y, p.z});
            s.base.push_back(p);
        }
        s.target.push_back(at(0, uniform(random, 0, 1e-3), uniform(random, 0, 1e-3)));
    }
    s.base.resize(size_t(n));
    s.gap = 1;
    s.spacing = 1e-3 / std::cbrt(std::max(1.0, n / 2.0));
    return s;
}

// A unit cube sampled at random in both objects, and three vertices of each
// 10^6 away that stretch the bounds.
inline ShapePair outliers(int n) {
    std::mt19937 random(9);
    ShapePair s;
    const MQPoint distant[3] = {at(1e6, 0, 0), at(0, -1e6, 0), at(0, 0, 1e6)};
    for (int i = 0; i < n; i++) {
        if (i < 3) {
            s.base.push_back(distant[i]);
            s.target.push_back(MQPoint{distant[i].x + 0.5f, distant[i].y, distant[i].z});
            continue;
        }
        s.base.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)));
        s.target.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)));
    }
    s.spacing = 1 / std::cbrt(double(n));
    return s;
}

// A compact cluster and one base vertex at 10^30.
inline ShapePair strayVertex(int n) {
    std::mt19937 random(10);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(i == 0 ? at(1e30, 0, 0)
                                : at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)));
        s.target.push_back(at(uniform(random, 0, 1), uniform(random, 0, 1), uniform(random, 0, 1)));
    }
    s.spacing = 1 / std::cbrt(double(n));
    return s;
}

// Every base vertex at one point, every target vertex at another 10^-4 away.
inline ShapePair onePoint(int n) {
    ShapePair s;
    s.base.assign(size_t(n), at(1, 2, 3));
    s.target.assign(size_t(n), at(1, 2, 3.0001));
    s.gap = 1e-4;
    s.spacing = 1e-4;
    return s;
}

// Base vertex i at (i mod 2 + 0.01 i / n, 0, 0) with four decimals: two
// dense clusters 0.01 wide one unit apart, in runs of copies (at the few
// thousand vertices where it was first seen, i 10^-6 made the same); target
// vertex i at (x, (i mod 7) 10^-3, 0): seven stacks between them.
inline ShapePair twoClustersOnALine(int n, double targetX, double range) {
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(MQPoint{fourDecimals(i % 2 + 0.01 * i / n), 0, 0});
        s.target.push_back(MQPoint{float(targetX), float((i % 7) * 0.001), 0});
    }
    s.gap = range;
    return s;
}
inline ShapePair shapeA(int n) { return twoClustersOnALine(n, 0.5, 1); }
inline ShapePair shapeANothingInRange(int n) { return twoClustersOnALine(n, 0.5, 0.3); }
inline ShapePair shapeB(int n) {
    ShapePair s = shapeA(n);
    s.base.assign(size_t(n), MQPoint{0, 0, 0});
    return s;
}
inline ShapePair shapeC(int n) { return twoClustersOnALine(n, 0.4, 1); }

// Two base positions one unit apart on an axis, the targets half way.
inline ShapePair halfWayOnALine(int n) {
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(i % 2, 0, 0));
        s.target.push_back(at(0.5, 0, 0));
    }
    s.gap = 1;
    return s;
}

}  // namespace snapshapes

inline const std::vector<SnapShape>& snapShapes() {
    using namespace snapshapes;
    static const std::vector<SnapShape> shapes = {
        {"segment", segment, false},
        {"plane", plane, false},
        {"slab 1e-3 thick", slab, false},
        {"2 clusters", twoClusters, false},
        {"7 clusters", sevenClusters, false},
        {"1000 clusters", thousandClusters, false},
        {"stacks of 50 in the base", stacksInBase, false},
        {"stacks of 50 in the target", stacksInTarget, false},
        {"targets equidistant from two clusters", equidistant, false},
        {"outliers 1e6 away", outliers, false},
        {"one vertex at 1e30", strayVertex, false},
        {"box of one point", onePoint, false},
        {"A: two clusters on a line", shapeA, true},
        {"A, range 0.3 (nothing in range)", shapeANothingInRange, true},
        {"B: one base point", shapeB, true},
        {"C: off centre", shapeC, true},
        {"two points, targets half way", halfWayOnALine, true},
    };
    return shapes;
}

// The range factors times the typical spacing each shape is tried with.
inline const std::vector<double>& snapShapeRangeFactors() {
    static const std::vector<double> factors = {1e-6, 1, 1e6};
    return factors;
}

inline ShapeCase makeShapeCase(const SnapShape& shape, int count, double factor) {
    ShapePair pair = shape.make(count);
    ShapeCase c;
    c.target = std::move(pair.target);
    c.base = std::move(pair.base);
    double range = shape.fixedRange ? pair.gap : pair.gap + factor * pair.spacing;
    c.range = float(range);
    c.name = std::string(shape.name) + ", " + std::to_string(count) + " x " + std::to_string(count);
    if (!shape.fixedRange) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", factor);
        c.name += std::string(", range gap + ") + text + " x spacing";
    }
    return c;
}
