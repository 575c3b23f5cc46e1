// The reference: the snap rules transcribed as plainly as possible, the
// search over every pair. Everything faster is compared with it, and the
// benchmarks time the engine against it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "memobject.h"

template <class Point>
double oracleSquaredDistance(const Point& p, const Point& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

// The vertex of `others` that the search for q ends on: walking those that
// take part in index order, each within the squared range and nearer than the
// best so far (whose squared distance is kept rounded to a float) becomes the
// best; -1 for none, or when q lies on it (a distance that rounds to 0).
template <class Point, class Object, class TakesPart>
int oracleNearest(const Point& q, const Object& others, float rlim, TakesPart takesPart) {
    float best = 2 * rlim;
    int bestIndex = -1;
    for (size_t k = 0; k < others.count(); k++) {
        if (!takesPart(k)) continue;
        double d = oracleSquaredDistance(q, others.position(k));
        if (d <= rlim && d < best) {
            best = float(d);
            bestIndex = int(k);
        }
    }
    return best > 0 ? bestIndex : -1;
}

// Per target vertex, the base vertex it moves onto, -1 for one that stays:
// each referenced target vertex onto its nearest referenced base vertex, or,
// one to one, each referenced base vertex in index order taking its nearest
// target vertex not yet taken. Only the first `queries` queries are asked
// (target vertices in the nearest mode, base vertices one to one).
// `Object` is anything with count(), referenced(vertex) and position(vertex)
// (a point with x, y and z): a MemObject, or in the benchmark the host's
// functions.
template <class Object>
std::vector<int> oracleMoves(const Object& target, const Object& base, float rlim, bool one2one,
                             size_t queries = size_t(-1)) {
    std::vector<int> baseOf(target.count(), -1);
    if (!one2one) {
        for (size_t i = 0; i < target.count() && i < queries; i++)
            if (target.referenced(i))
                baseOf[i] = oracleNearest(target.position(i), base, rlim,
                                          [&](size_t k) { return base.referenced(k); });
        return baseOf;
    }
    std::vector<unsigned char> available(target.count());
    for (size_t i = 0; i < target.count(); i++) available[i] = target.referenced(i);
    for (size_t j = 0; j < base.count() && j < queries; j++) {
        if (!base.referenced(j)) continue;
        int taken =
            oracleNearest(base.position(j), target, rlim, [&](size_t i) { return available[i] != 0; });
        if (taken < 0) continue;
        baseOf[size_t(taken)] = int(j);
        available[size_t(taken)] = 0;
    }
    return baseOf;
}

// Moves the target's positions; returns the number of moved vertices. With
// `baseOf`, records there the base vertex each target vertex moved onto, -1
// for one that stays.
inline int oracleSnap(MemObject& target, const MemObject& base, float rlim, bool one2one,
                      std::vector<int>* baseOf = nullptr) {
    std::vector<int> moves = oracleMoves(target, base, rlim, one2one);
    int moved = 0;
    for (size_t i = 0; i < moves.size(); i++) {
        if (moves[i] < 0) continue;
        target.positions[i] = base.positions[size_t(moves[i])];
        moved++;
    }
    if (baseOf) *baseOf = std::move(moves);
    return moved;
}
