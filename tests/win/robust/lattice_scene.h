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

inline bool sparse(int i, int denseFrom) { return i >= denseFrom && (i & 4095) != 0; }
inline bool baseReferenced(int i, int denseFrom) { return i % 17 != 5 && !sparse(i, denseFrom); }
inline bool baseFinite(int i) { return i % 101 != 0; }
inline bool targetReferenced(int i, int denseFrom) { return i % 17 != 0 && !sparse(i, denseFrom); }
inline bool targetFinite(int i) { return i % 101 != 7; }

class Base : public ComputedVertices {
public:
    explicit Base(int denseFrom) : denseFrom(denseFrom) {}
    MQPoint position(int i) const override {
        MQPoint p = point(i);
        if (!baseFinite(i)) p.x = std::numeric_limits<float>::quiet_NaN();
        return p;
    }
    int refCount(int i) const override { return baseReferenced(i, denseFrom) ? 1 : 0; }
    bool expectedMove(int, MQPoint&) const override { return false; }

private:
    int denseFrom;
};

class Target : public ComputedVertices {
public:
    Target(int baseCount, int denseFrom) : baseCount(baseCount), denseFrom(denseFrom) {}
    MQPoint position(int i) const override {
        MQPoint p = point(i);
        p.x += 0.1f;
        if (!targetFinite(i)) p.y = std::numeric_limits<float>::infinity();
        return p;
    }
    int refCount(int i) const override { return targetReferenced(i, denseFrom) ? 2 : 0; }
    bool expectedMove(int i, MQPoint& onto) const override {
        onto = point(i);
        return i < baseCount && baseReferenced(i, denseFrom) && baseFinite(i) &&
               targetReferenced(i, denseFrom) && targetFinite(i);
    }

private:
    int baseCount, denseFrom;
};

// The target and base objects of the scene, named "target" and "base".
struct Scene {
    HostObject* target;
    HostObject* base;
    int targetCount, baseCount;

    Scene(HostDocument& document, int targetCount, int baseCount, int denseFrom = INT_MAX)
        : target(document.addObject("target")),
          base(document.addObject("base")),
          targetCount(targetCount),
          baseCount(baseCount) {
        base->compute(baseCount, std::make_shared<Base>(denseFrom), 0);
        target->compute(targetCount, std::make_shared<Target>(baseCount, denseFrom),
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
