// Arrangements built to make an index look at nearly every pair: in the
// nearest mode, queries equidistant from many base vertices (a sphere, ten
// shells, a ring about the queries; a tube and a helix about the line they
// lie on); one to one, base vertices crowded together (at a point, at a
// point but one, in a tiny ball, on a small patch of a plane, on a small
// ring, at the centre of a sphere of targets) with the targets spread
// round them, so that every base vertex wants the same few; and both modes
// on two far clusters bridged by the range, on a lattice with the targets
// at the cell centres, and on coordinates whose squares overflow a float.
// Each is tried with ranges from a millionth of its scale (the distance its
// queries are equidistant at) to one whose square overflows a float. The
// seeds are fixed: the tests, the fuzzer and the benchmark see the same
// vertices at the same count.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "snapshapes.h"

struct AdversarialShape {
    const char* name;
    ShapePair (*make)(int count);
    double scale;  // the distance that matters; the ranges are multiples of it
};

namespace snapadversarial {

using snapshapes::at;
using snapshapes::uniform;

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
inline ShapePair sphereAroundTargets(int n) {
    std::mt19937 random(101);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(onSphere(random, 1));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    return s;
}

// Ten concentric shells of radius 1 to 10, the targets at their centre.
inline ShapePair tenShells(int n) {
    std::mt19937 random(102);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(onSphere(random, 1 + i % 10));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    return s;
}

// A unit ring in the xy plane, the targets at its centre.
inline ShapePair ringAroundTargets(int n) {
    std::mt19937 random(103);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi);
        s.base.push_back(at(std::cos(angle), std::sin(angle), 0));
        s.target.push_back(nearOrigin(random, 1e-7));
    }
    return s;
}

// A tube of radius 1 and length 10 along z, the targets on its axis.
inline ShapePair tubeAxis(int n) {
    std::mt19937 random(104);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi), z = uniform(random, 0, 10);
        s.base.push_back(at(std::cos(angle), std::sin(angle), z));
        s.target.push_back(at(0, 0, uniform(random, 0, 10)));
    }
    return s;
}

// A helix of radius 1, a hundred turns over a length of 10, base vertices
// along it in order, the targets on its axis.
inline ShapePair helixAxis(int n) {
    std::mt19937 random(105);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double t = (i + 0.5) / n, angle = 2 * pi * 100 * t;
        s.base.push_back(at(std::cos(angle), std::sin(angle), 10 * t));
        s.target.push_back(at(0, 0, uniform(random, 0, 10)));
    }
    return s;
}

// Every base vertex at the origin, the targets spread over a cube of side 2
// about it.
inline ShapePair baseAtAPoint(int n) {
    std::mt19937 random(106);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(0, 0, 0));
        s.target.push_back(inCube(random, 1));
    }
    return s;
}

// The same with one base vertex, half way through the indices, elsewhere.
inline ShapePair baseAtAPointButOne(int n) {
    ShapePair s = baseAtAPoint(n);
    if (n > 0) s.base[size_t(n / 2)] = at(0.5, 0.25, -0.75);
    return s;
}

// Base vertices in a ball of radius 1e-4.
inline ShapePair baseInATinyBall(int n) {
    std::mt19937 random(107);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        MQPoint p;
        do p = nearOrigin(random, 1e-4);
        while (double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z > 1e-8);
        s.base.push_back(p);
        s.target.push_back(inCube(random, 1));
    }
    return s;
}

// Base vertices on a square patch of side 0.01 in the plane z = 0.
inline ShapePair baseOnAPlanePatch(int n) {
    std::mt19937 random(108);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(uniform(random, 0, 0.01), uniform(random, 0, 0.01), 0));
        s.target.push_back(inCube(random, 1));
    }
    return s;
}

// Base vertices on a ring of radius 0.01.
inline ShapePair baseOnASmallRing(int n) {
    std::mt19937 random(109);
    const double pi = 3.14159265358979;
    ShapePair s;
    for (int i = 0; i < n; i++) {
        double angle = uniform(random, 0, 2 * pi);
        s.base.push_back(at(0.01 * std::cos(angle), 0.01 * std::sin(angle), 0));
        s.target.push_back(inCube(random, 1));
    }
    return s;
}

// Targets on a unit sphere, every base vertex at its centre: each wants
// the same target, and the next, and so on.
inline ShapePair baseAtTheCentreOfTargets(int n) {
    std::mt19937 random(110);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(at(0, 0, 0));
        s.target.push_back(onSphere(random, 1));
    }
    return s;
}

// Two clusters 1e-3 wide, 1000 apart, the base vertices alternating
// between them, the targets in pairs.
inline ShapePair twoFarClusters(int n) {
    std::mt19937 random(111);
    ShapePair s;
    auto inCluster = [&](int i) {
        double x = i % 2 ? 1000 : 0;
        return at(x + uniform(random, 0, 1e-3), uniform(random, 0, 1e-3), uniform(random, 0, 1e-3));
    };
    for (int i = 0; i < n; i++) {
        s.base.push_back(inCluster(i));
        s.target.push_back(inCluster(i / 2));
    }
    return s;
}

// Base vertices on the integer lattice, the targets at the cell centres:
// each equidistant from the eight corners of its cell, exactly.
inline ShapePair latticeCellCentres(int n) {
    std::mt19937 random(112);
    ShapePair s;
    int side = std::max(1, int(std::cbrt(double(n))));
    for (int i = 0; i < n; i++) {
        int x = i % side, y = i / side % side, z = i / side / side;
        s.base.push_back(at(x, y, z));
        int cell = int(uniform(random, 0, double(n)));
        s.target.push_back(at(cell % side + 0.5, cell / side % side + 0.5, cell / side / side + 0.5));
    }
    return s;
}

// Both objects spread over +-1.5e19: squared distances above a float's
// largest, within a range whose square is infinite.
inline ShapePair spreadBeyondFloatSquares(int n) {
    std::mt19937 random(113);
    ShapePair s;
    for (int i = 0; i < n; i++) {
        s.base.push_back(inCube(random, 1.5e19));
        s.target.push_back(inCube(random, 1.5e19));
    }
    return s;
}

}  // namespace snapadversarial

inline const std::vector<AdversarialShape>& adversarialShapes() {
    using namespace snapadversarial;
    static const std::vector<AdversarialShape> shapes = {
        {"sphere about the targets", sphereAroundTargets, 1},
        {"ten shells about the targets", tenShells, 10},
        {"ring about the targets", ringAroundTargets, 1},
        {"targets on a tube's axis", tubeAxis, 1},
        {"targets on a helix's axis", helixAxis, 1},
        {"base at a point", baseAtAPoint, std::sqrt(3.0)},
        {"base at a point but one", baseAtAPointButOne, std::sqrt(3.0)},
        {"base in a ball of radius 1e-4", baseInATinyBall, std::sqrt(3.0)},
        {"base on a plane patch", baseOnAPlanePatch, std::sqrt(3.0)},
        {"base on a ring of radius 0.01", baseOnASmallRing, std::sqrt(3.0)},
        {"base at the centre of a sphere of targets", baseAtTheCentreOfTargets, 1},
        {"two clusters 1000 apart", twoFarClusters, 1000},
        {"lattice, targets at cell centres", latticeCellCentres, std::sqrt(0.75)},
        {"spread over +-1.5e19", spreadBeyondFloatSquares, 1.5e19},
    };
    return shapes;
}

// The ranges, as multiples of a shape's scale; the last, whatever the
// scale, has a square that overflows a float.
const double adversarialOverflowingRange = 2e19;
inline const std::vector<double>& adversarialRangeFactors() {
    static const std::vector<double> factors = {1e-6, 1.001, 1e3, 0};
    return factors;
}

// Shape `shape` at `count` vertices per object with range factor number
// `factor` (an index into adversarialRangeFactors()).
inline ShapeCase makeAdversarialCase(const AdversarialShape& shape, int count, size_t factor) {
    ShapePair pair = shape.make(count);
    ShapeCase c;
    c.target = std::move(pair.target);
    c.base = std::move(pair.base);
    double multiple = adversarialRangeFactors()[factor];
    c.range = float(multiple > 0 ? multiple * shape.scale : adversarialOverflowingRange);
    char text[48];
    if (multiple > 0)
        std::snprintf(text, sizeof text, "range %g x scale", multiple);
    else
        std::snprintf(text, sizeof text, "range %g (square overflows)", adversarialOverflowingRange);
    c.name =
        std::string(shape.name) + ", " + std::to_string(count) + " x " + std::to_string(count) + ", " + text;
    return c;
}
