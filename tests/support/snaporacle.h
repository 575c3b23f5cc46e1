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

// Per target vertex, the base vertex it moves onto, -1 for one that stays.
// Only the first `queries` queries are asked (target vertices in the nearest
// mode, base vertices one to one). `Object` is anything with count(),
// referenced(vertex) and position(vertex) (a point with x, y and z): a
// MemObject, or in the benchmark the host's functions.
template <class Object>
std::vector<int> oracleMoves(const Object& target, const Object& base, float rlim, bool one2one,
                             size_t queries = size_t(-1)) {
    std::vector<int> baseOf(target.count(), -1);
    if (!one2one) {
        for (size_t i = 0; i < target.count() && i < queries; i++) {
            if (!target.referenced(i)) continue;
            auto q = target.position(i);
            float best = 2 * rlim;
            int bestIndex = -1;
            for (size_t k = 0; k < base.count(); k++) {
                if (!base.referenced(k)) continue;
                double d = oracleSquaredDistance(q, base.position(k));
                if (d <= rlim && d < best) {
                    best = float(d);
                    bestIndex = int(k);
                }
            }
            if (bestIndex >= 0 && best > 0) baseOf[i] = bestIndex;
        }
        return baseOf;
    }
    std::vector<unsigned char> available(target.count());
    for (size_t i = 0; i < target.count(); i++) available[i] = target.referenced(i);
    for (size_t j = 0; j < base.count() && j < queries; j++) {
        if (!base.referenced(j)) continue;
        auto q = base.position(j);
        float best = 2 * rlim;
        int bestIndex = -1;
        for (size_t i = 0; i < target.count(); i++) {
            if (!available[i]) continue;
            double d = oracleSquaredDistance(target.position(i), q);
            if (d <= rlim && d < best) {
                best = float(d);
                bestIndex = int(i);
            }
        }
        if (bestIndex >= 0 && best > 0) {
            baseOf[size_t(bestIndex)] = int(j);
            available[size_t(bestIndex)] = 0;
        }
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
