// A scene whose snap result is known in both modes, for objects of any
// declared count up to 2,147,483,647 with nothing stored. Base vertex i sits
// on the unit lattice point L(i); target vertex i a tenth of a unit beside
// it. With range 0.3 no other lattice point is near, so target vertex i moves
// onto base vertex i exactly when both take part: referenced (every 17th
// target vertex and every 17th base vertex, offset by 5, is not) and finite
// (every 101st base vertex has a NaN x, every 101st target vertex, offset by
// 7, an infinite y). From `denseFrom` on only every 4096th index is
// referenced at all, as in an object whose deleted vertices keep their
// slots: a huge declared count then costs the host little to answer.
// Two uneven shapes: one base vertex (1, referenced and finite) strayed far
// off, so its target vertex stays; or every vertex of each object at one
// point, all referenced and finite (in both modes target vertex i then moves
// whenever there is a base vertex i: one to one, base vertex j takes the
// lowest-numbered free target vertex of the many at one distance).
#pragma once

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>

#include "hostdoc.h"

namespace lattice {

const char* const range = "0.3";

// Indices are never negative here, so the lattice coordinates are bit fields.
inline MQPoint point(int i) { return MQPoint{float(i & 255), float(i >> 8 & 255), float(i >> 16)}; }

enum class Shape { lattice, strayBase, onePoint };

const int strayVertex = 1;
const MQPoint onePoint = {2, 3, 4};

inline bool sparse(int i, int denseFrom) { return i >= denseFrom && (i & 4095) != 0; }
inline bool baseReferenced(int i, int denseFrom) { return i % 17 != 5 && !sparse(i, denseFrom); }
inline bool baseFinite(int i) { return i % 101 != 0; }
inline bool targetReferenced(int i, int denseFrom) { return i % 17 != 0 && !sparse(i, denseFrom); }
inline bool targetFinite(int i) { return i % 101 != 7; }

class Base : public ComputedVertices {
public:
    Base(int denseFrom, Shape shape) : denseFrom(denseFrom), shape(shape) {}
    MQPoint position(int i) const override {
        if (shape == Shape::onePoint) return onePoint;
        MQPoint p = point(i);
        if (!baseFinite(i)) p.x = std::numeric_limits<float>::quiet_NaN();
        if (shape == Shape::strayBase && i == strayVertex) p.x = 1e7f;
        return p;
    }
    int refCount(int i) const override {
        return shape == Shape::onePoint || baseReferenced(i, denseFrom) ? 1 : 0;
    }
    bool expectedMove(int, MQPoint&) const override { return false; }

private:
    int denseFrom;
    Shape shape;
};

class Target : public ComputedVertices {
public:
    Target(int baseCount, int denseFrom, Shape shape)
        : baseCount(baseCount), denseFrom(denseFrom), shape(shape) {}
    MQPoint position(int i) const override {
        MQPoint p = shape == Shape::onePoint ? onePoint : point(i);
        p.x += 0.1f;
        if (shape != Shape::onePoint && !targetFinite(i)) p.y = std::numeric_limits<float>::infinity();
        return p;
    }
    int refCount(int i) const override {
        return shape == Shape::onePoint || targetReferenced(i, denseFrom) ? 2 : 0;
    }
    bool expectedMove(int i, MQPoint& onto) const override {
        if (shape == Shape::onePoint) {
            onto = onePoint;
            return i < baseCount;
        }
        onto = point(i);
        return i < baseCount && baseReferenced(i, denseFrom) && baseFinite(i) &&
               targetReferenced(i, denseFrom) && targetFinite(i) &&
               !(shape == Shape::strayBase && i == strayVertex);
    }

private:
    int baseCount, denseFrom;
    Shape shape;
};

// The target and base objects of the scene, named "target" and "base".
struct Scene {
    HostObject* target;
    HostObject* base;
    int targetCount, baseCount;

    Scene(HostDocument& document, int targetCount, int baseCount, int denseFrom = INT_MAX,
          Shape shape = Shape::lattice)
        : target(document.addObject("target")),
          base(document.addObject("base")),
          targetCount(targetCount),
          baseCount(baseCount) {
        base->compute(baseCount, std::make_shared<Base>(denseFrom, shape), 0);
        target->compute(targetCount, std::make_shared<Target>(baseCount, denseFrom, shape),
                        std::min(targetCount, baseCount));
    }

    // The vertices a correct run moves.
    long long expectedMoves() const {
        long long moved = 0;
        MQPoint onto;
        for (int i = 0, n = std::min(targetCount, baseCount); i < n; i++)
            moved += target->computed->expectedMove(i, onto);
        return moved;
    }

    void resetCounts() {
        target->resetCounts();
        base->resetCounts();
    }
};

}  // namespace lattice
