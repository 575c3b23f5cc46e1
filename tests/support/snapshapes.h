// The one table of shapes of the snap's tests, its fuzzer's kept inputs and
// its benchmarks: arrangements of vertices that have made the snap's queries
// costly, and arrangements built so that any index looks at nearly every
// pair. Each shape has one generator, named in the table with its seed and
// the ranges it is tried with; a case is a shape made at a count of vertices
// per object with one of its ranges. A range is the shape's gap (how far the
// target lies from the base where they meet) plus a multiple of its spacing
// (the distance that matters in it), or one fixed range for every shape
// (one whose square overflows a float). The same count, seed and range give
// the same vertices, bit for bit, wherever a case is made.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "memobject.h"
#include "mqtypes.h"

struct ShapePair {
    std::vector<MQPoint> target;
    std::vector<MQPoint> base;
    double gap = 0;      // the distance the range must bridge before spacing counts
    double spacing = 0;  // what the ranges are multiples of
};

// One range a shape is tried with: its gap plus `multiple` times its
// spacing, or `fixed` whatever the shape where that is not 0.
struct ShapeRange {
    double multiple;
    double fixed = 0;
};

struct SnapShape {
    const char* name;
    ShapePair (*make)(int count, unsigned seed);
    unsigned seed;
    std::vector<ShapeRange> ranges;
    // Built so that any index looks at nearly every pair: compared with the
    // scan over every pair, and too slow for the benchmarks at 1M x 1M.
    bool everyPair;
};

// One case: a shape made at a count per object with one of its ranges.
struct ShapeCase {
    std::vector<MQPoint> target, base;
    float range = 0;        // the squared range is range * range in single precision
    std::string name;       // the shape, the count and the range
    std::string rangeName;  // the range alone; empty for a shape's own range
};

namespace snapshapes {

inline double uniform(std::mt19937& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Rounded to four decimals, as a document written with four decimals holds it.
inline float fourDecimals(double v) { return float(std::round(v * 1e4) / 1e4); }

inline MQPoint at(double x, double y, double z) { return MQPoint{float(x), float(y), float(z)}; }

// --- Arrangements that have made the snap's queries costly ----------------
// Thin boxes, clusters with gaps, stacks of copies, targets equidistant from
// two clusters, outliers that stretch the bounds, a box of one point, and
// the two-cluster line (A), its one-point base (B) and its off-centre
// targets (C). The spacing is the typical distance between neighbours.

inline ShapePair segment(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at((i + uniform(random, -0.25, 0.25)) / n, 0, 0));
        s.target.push_back(at((i + 0.5 + uniform(random, -0.25, 0.25)) / n, 0, 0));
    }
    s.spacing = 1.0 / n;
    return s;
}

inline ShapePair plane(int n, unsigned seed) {
    std::mt19937 random(seed);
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

inline ShapePair slab(int n, unsigned seed) {
    std::mt19937 random(seed);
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
inline ShapePair twoClusters(int n, unsigned seed) { return clustered(n, 2, seed); }
inline ShapePair sevenClusters(int n, unsigned seed) { return clustered(n, 7, seed); }
inline ShapePair thousandClusters(int n, unsigned seed) { return clustered(n, 1000, seed); }

// Positions on a unit square, each held by 50 vertices spread through the
// index order; the other object sampled at random over the square.
inline ShapePair stacked(int n, bool stacksInBase, unsigned seed) {
    std::mt19937 random(seed);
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
inline ShapePair stacksInBase(int n, unsigned seed) { return stacked(n, true, seed); }
inline ShapePair stacksInTarget(int n, unsigned seed) { return stacked(n, false, seed); }

// Base vertices in two mirrored clusters about x = 0 (each vertex's mirror
// at exactly the same distance from any point of that plane), targets on
// the plane between them.
inline ShapePair equidistant(int n, unsigned seed) {
    std::mt19937 random(seed);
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

// Squared distances that tie once rounded to single precision, in three
// kinds of base vertex mixed at random over the indices and mirrored about
// x = 0, each kind in boxes of its own: at x = 1 with y and z so small that
// their squares vanish beside 1 (exactly 1 from every target); at the float
// nearest sqrt(2) (just above 2 - 2^-23, rounding to it); and one float lower
// but lifted by y (just below it, rounding to it too). Targets at x = 0.
inline ShapePair roundedTies(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        int kind = int(uniform(random, 0, 3));
        float sign = uniform(random, 0, 1) < 0.5 ? -1.0f : 1.0f;
        double u = uniform(random, 0, 1), v = uniform(random, 0, 1);
        if (kind == 0)
            s.base.push_back(at(sign, u * 1e-9, v * 1e-9));
        else if (kind == 1)
            s.base.push_back(MQPoint{sign * 1.41421354f, float(u * 1e-5), 0});
        else
            s.base.push_back(MQPoint{sign * 1.41421342f, float(5.1e-4 + u * 2e-5), 0});
        s.target.push_back(at(0, uniform(random, 0, 1e-9), 0));
    }
    s.gap = 1.5;
    s.spacing = 1e-9 / std::max(1.0, double(n));
    return s;
}

// A unit cube sampled at random in both objects, and three vertices of each
// 10^6 away that stretch the bounds.
inline ShapePair outliers(int n, unsigned seed) {
    std::mt19937 random(seed);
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
inline ShapePair strayVertex(int n, unsigned seed) {
    std::mt19937 random(seed);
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
inline ShapePair onePoint(int n, unsigned) {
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
inline ShapePair shapeA(int n, unsigned) { return twoClustersOnALine(n, 0.5, 1); }
inline ShapePair shapeANothingInRange(int n, unsigned) { return twoClustersOnALine(n, 0.5, 0.3); }
inline ShapePair shapeB(int n, unsigned) {
    ShapePair s = shapeA(n, 0);
    s.base.assign(size_t(n), MQPoint{0, 0, 0});
    return s;
}
inline ShapePair shapeC(int n, unsigned) { return twoClustersOnALine(n, 0.4, 1); }

// Two base positions one unit apart on an axis, the targets half way.
inline ShapePair halfWayOnALine(int n, unsigned) {
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(i % 2, 0, 0));
        s.target.push_back(at(0.5, 0, 0));
    }
    s.gap = 1;
    return s;
}

// --- Built so that any index looks at nearly every pair --------------------
// In the nearest mode, queries equidistant from many base vertices (a
// sphere, ten shells, a ring about the queries; a tube and a helix about the
// line they lie on); one to one, base vertices crowded together (at a point,
// at a point but one, in a tiny ball, on a small patch of a plane, on a
// small ring, at the centre of a sphere of targets) with the targets spread
// round them, so that every base vertex wants the same few; and both modes
// on two far clusters bridged by the range, on a lattice with the targets at
// the cell centres, and on coordinates whose squares overflow a float. The
// spacing is the distance at which the queries tie.

// A point on the unit sphere, evenly spread.
inline MQPoint onSphere(std::mt19937& random, double radius, double cx = 0, double cy = 0, double cz = 0) {
    const double pi = 3.14159265358979;
    double z = uniform(random, -1, 1), angle = uniform(random, 0, 2 * pi), r = std::sqrt(1 - z * z);
    return at(cx + radius * r * std::cos(angle), cy + radius * r * std::sin(angle), cz + radius * z);
}

inline MQPoint nearOrigin(std::mt19937& random, double within) {
    return at(uniform(random, -within, within), uniform(random, -within, within),
              uniform(random, -within, within));
}

inline MQPoint inCube(std::mt19937& random, double half) { return nearOrigin(random, half); }

// Targets within 1e-7 of the centre of a unit sphere of base vertices.
inline ShapePair sphereAroundTargets(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(onSphere(random, 1));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    s.spacing = 1;
    return s;
}

// Ten concentric shells of radius 1 to 10, the targets at their centre.
inline ShapePair tenShells(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(onSphere(random, 1 + i % 10));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    s.spacing = 10;
    return s;
}

// A unit ring in the xy plane, the targets at its centre.
inline ShapePair ringAroundTargets(int n, unsigned seed) {
    std::mt19937 random(seed);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi);
        s.base.push_back(at(std::cos(angle), std::sin(angle), 0));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    s.spacing = 1;
    return s;
}

// A tube of radius 1 and length 10 along z, the targets on its axis.
inline ShapePair tubeAxis(int n, unsigned seed) {
    std::mt19937 random(seed);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi), z = uniform(random, 0, 10);
        s.base.push_back(at(std::cos(angle), std::sin(angle), z));
        s.target.push_back(at(0, 0, uniform(random, 0, 10)));
    }
    s.spacing = 1;
    return s;
}

// A helix of radius 1, a hundred turns over a length of 10, base vertices
// along it in order, the targets on its axis.
inline ShapePair helixAxis(int n, unsigned seed) {
    std::mt19937 random(seed);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double t = (i + 0.5) / n, angle = 2 * pi * 100 * t;
        s.base.push_back(at(std::cos(angle), std::sin(angle), 10 * t));
        s.target.push_back(at(0, 0, uniform(random, 0, 10)));
    }
    s.spacing = 1;
    return s;
}

// Every base vertex at the origin, the targets spread over a cube of side 2
// about it.
inline ShapePair baseAtAPoint(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(0, 0, 0));
        s.target.push_back(inCube(random, 1));
    }
    s.spacing = std::sqrt(3.0);
    return s;
}

// The same with one base vertex, half way through the indices, elsewhere.
inline ShapePair baseAtAPointButOne(int n, unsigned seed) {
    ShapePair s = baseAtAPoint(n, seed);
    if (n > 0) s.base[size_t(n / 2)] = at(0.5, 0.25, -0.75);
    return s;
}

// Base vertices in a ball of radius 1e-4.
inline ShapePair baseInATinyBall(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        MQPoint p;
        do p = nearOrigin(random, 1e-4);
        while (double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z > 1e-8);
        s.base.push_back(p);
        s.target.push_back(inCube(random, 1));
    }
    s.spacing = std::sqrt(3.0);
    return s;
}

// Base vertices on a square patch of side 0.01 in the plane z = 0.
inline ShapePair baseOnAPlanePatch(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(uniform(random, 0, 0.01), uniform(random, 0, 0.01), 0));
        s.target.push_back(inCube(random, 1));
    }
    s.spacing = std::sqrt(3.0);
    return s;
}

// Base vertices on a ring of radius 0.01.
inline ShapePair baseOnASmallRing(int n, unsigned seed) {
    std::mt19937 random(seed);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi);
        s.base.push_back(at(0.01 * std::cos(angle), 0.01 * std::sin(angle), 0));
        s.target.push_back(inCube(random, 1));
    }
    s.spacing = std::sqrt(3.0);
    return s;
}

// Targets on a unit sphere, every base vertex at its centre: each wants
// the same target, and the next, and so on.
inline ShapePair baseAtTheCentreOfTargets(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(0, 0, 0));
        s.target.push_back(onSphere(random, 1));
    }
    s.spacing = 1;
    return s;
}

// Two clusters 1e-3 wide, 1000 apart, the base vertices alternating
// between them, the targets in pairs.
inline ShapePair twoFarClusters(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    auto inCluster = [&](int i) {
        double x = i % 2 ? 1000 : 0;
        return at(x + uniform(random, 0, 1e-3), uniform(random, 0, 1e-3), uniform(random, 0, 1e-3));
    };
    for (int i = 0; i < n; i++) {
        s.base.push_back(inCluster(i));
        s.target.push_back(inCluster(i / 2));
    }
    s.spacing = 1000;
    return s;
}

// Base vertices on the integer lattice, the targets at the cell centres:
// each equidistant from the eight corners of its cell, exactly.
inline ShapePair latticeCellCentres(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    int side = std::max(1, int(std::cbrt(double(n))));
    for (int i = 0; i < n; i++) {
        int x = i % side, y = i / side % side, z = i / side / side;
        s.base.push_back(at(x, y, z));
        int cell = int(uniform(random, 0, double(n)));
        s.target.push_back(at(cell % side + 0.5, cell / side % side + 0.5, cell / side / side + 0.5));
    }
    s.spacing = std::sqrt(0.75);
    return s;
}

// Both objects spread over +-1.5e19: squared distances above a float's
// largest, within a range whose square is infinite.
inline ShapePair spreadBeyondFloatSquares(int n, unsigned seed) {
    std::mt19937 random(seed);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(inCube(random, 1.5e19));
        s.target.push_back(inCube(random, 1.5e19));
    }
    s.spacing = 1.5e19;
    return s;
}

// The ranges: multiples of the typical spacing from 1e-6 to 1e6; the gap
// alone (the shapes whose gap is their own range); and for the every-pair
// shapes, from a millionth of the distance they tie at to one whose square
// overflows a float.
inline const std::vector<ShapeRange> spacingRanges = {{1e-6}, {1}, {1e6}};
inline const std::vector<ShapeRange> ownRange = {{0}};
inline const double overflowingRange = 2e19;
inline const std::vector<ShapeRange> everyPairRanges = {{1e-6}, {1.001}, {1e3}, {0, overflowingRange}};

}  // namespace snapshapes

inline const std::vector<SnapShape>& snapShapes() {
    using namespace snapshapes;
    static const std::vector<SnapShape> shapes = {
        {"segment", segment, 1, spacingRanges, false},
        {"plane", plane, 2, spacingRanges, false},
        {"slab 1e-3 thick", slab, 3, spacingRanges, false},
        {"2 clusters", twoClusters, 4, spacingRanges, false},
        {"7 clusters", sevenClusters, 5, spacingRanges, false},
        {"1000 clusters", thousandClusters, 6, spacingRanges, false},
        {"stacks of 50 in the base", stacksInBase, 7, spacingRanges, false},
        {"stacks of 50 in the target", stacksInTarget, 7, spacingRanges, false},
        {"targets equidistant from two clusters", equidistant, 8, spacingRanges, false},
        {"ties once rounded, in boxes of one kind", roundedTies, 13, spacingRanges, false},
        {"outliers 1e6 away", outliers, 9, spacingRanges, false},
        {"one vertex at 1e30", strayVertex, 10, spacingRanges, false},
        {"box of one point", onePoint, 0, spacingRanges, false},
        {"A: two clusters on a line", shapeA, 0, ownRange, false},
        {"A, range 0.3 (nothing in range)", shapeANothingInRange, 0, ownRange, false},
        {"B: one base point", shapeB, 0, ownRange, false},
        {"C: off centre", shapeC, 0, ownRange, false},
        {"two points, targets half way", halfWayOnALine, 0, ownRange, false},
        {"sphere about the targets", sphereAroundTargets, 101, everyPairRanges, true},
        {"ten shells about the targets", tenShells, 102, everyPairRanges, true},
        {"ring about the targets", ringAroundTargets, 103, everyPairRanges, true},
        {"targets on a tube's axis", tubeAxis, 104, everyPairRanges, true},
        {"targets on a helix's axis", helixAxis, 105, everyPairRanges, true},
        {"base at a point", baseAtAPoint, 106, everyPairRanges, true},
        {"base at a point but one", baseAtAPointButOne, 106, everyPairRanges, true},
        {"base in a ball of radius 1e-4", baseInATinyBall, 107, everyPairRanges, true},
        {"base on a plane patch", baseOnAPlanePatch, 108, everyPairRanges, true},
        {"base on a ring of radius 0.01", baseOnASmallRing, 109, everyPairRanges, true},
        {"base at the centre of a sphere of targets", baseAtTheCentreOfTargets, 110, everyPairRanges, true},
        {"two clusters 1000 apart", twoFarClusters, 111, everyPairRanges, true},
        {"lattice, targets at cell centres", latticeCellCentres, 112, everyPairRanges, true},
        {"spread over +-1.5e19", spreadBeyondFloatSquares, 113, everyPairRanges, true},
    };
    return shapes;
}

// Lattice positions in both objects, with copies, coordinates that are not
// a number and unreferenced vertices: ties as the rule rounds them, and
// vertices that take no part. Steps of 0.5, `side` of them along x and y
// and `depth` along z; of every 20 vertices after the first, `copies` copy
// the vertex at half their index, `notFinite` have a y that is not a
// number, and `unreferenced` are not referenced.
struct LatticeWithCopies {
    int side, depth;
    int copies, notFinite, unreferenced;  // each out of 20
};

inline void makeLattice(const LatticeWithCopies& shape, int count, unsigned seed, MemObject& base,
                        MemObject& target) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(0, shape.side - 1), kind(0, 19);
    for (MemObject* object : {&base, &target})
        for (int i = 0; i < count; i++) {
            MQPoint p = {float(step(random)) * 0.5f, float(step(random)) * 0.5f,
                         float(step(random) % shape.depth) * 0.5f};
            int k = kind(random);
            if (k < shape.copies && i > 0) p = object->positions[size_t(i / 2)];
            if (k >= shape.copies && k < shape.copies + shape.notFinite)
                p.y = std::numeric_limits<float>::quiet_NaN();
            object->positions.push_back(p);
            object->refCounts.push_back(k >= 20 - shape.unreferenced ? 0 : 1);
        }
}

// `n` vertices on a coarse lattice of `cell` over [0, extent] on each
// axis, so that ties and coincident vertices are common; every
// `unreferencedEvery`-th (when above 0) not referenced.
inline MemObject cloud(std::mt19937& random, int n, float cell, float extent, int unreferencedEvery) {
    std::uniform_int_distribution<int> step(0, int(extent / cell));
    MemObject object;
    for (int i = 0; i < n; i++)
        object.add(step(random) * cell, step(random) * cell, step(random) * cell,
                   unreferencedEvery > 0 && i % unreferencedEvery == 0 ? 0 : 1);
    return object;
}

// The shape of that name; the test or benchmark that names one it lacks
// fails at once rather than testing nothing.
inline const SnapShape& snapShape(const char* name) {
    for (const SnapShape& shape : snapShapes())
        if (std::strcmp(shape.name, name) == 0) return shape;
    std::fprintf(stderr, "no shape named \"%s\"\n", name);
    std::abort();
}

// The shape's vertices at `count` per object, made with its seed.
inline ShapePair makeShape(const SnapShape& shape, int count) { return shape.make(count, shape.seed); }

inline std::string rangeNameOf(const ShapeRange& range, double gap) {
    char text[64] = "";
    if (range.fixed != 0)
        std::snprintf(text, sizeof text, "range %g (square overflows)", range.fixed);
    else if (range.multiple != 0)
        std::snprintf(text, sizeof text, "range %s%g x spacing", gap != 0 ? "gap + " : "", range.multiple);
    return text;
}

// The shape at `count` vertices per object with its range number `range`.
inline ShapeCase makeShapeCase(const SnapShape& shape, int count, size_t range) {
    ShapePair pair = makeShape(shape, count);
    const ShapeRange& chosen = shape.ranges[range];
    ShapeCase c;
    c.target = std::move(pair.target);
    c.base = std::move(pair.base);
    c.range = float(chosen.fixed != 0 ? chosen.fixed : pair.gap + chosen.multiple * pair.spacing);
    c.rangeName = rangeNameOf(chosen, pair.gap);
    c.name = std::string(shape.name) + ", " + std::to_string(count) + " x " + std::to_string(count);
    if (!c.rangeName.empty()) c.name += ", " + c.rangeName;
    return c;
}
