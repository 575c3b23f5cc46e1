// The reference: the snap rules transcribed as plainly as possible, over
// plain arrays. Everything faster is compared with this.
#pragma once

#include <vector>

#include "mqtypes.h"

struct OracleObject {
    std::vector<MQPoint> positions;
    std::vector<int> refCounts;
};

inline double oracleSquaredDistance(const MQPoint& p, const MQPoint& q) {
    double dx = double(p.x) - double(q.x);
    double dy = double(p.y) - double(q.y);
    double dz = double(p.z) - double(q.z);
    return dx * dx + dy * dy + dz * dz;
}

// Moves the target's positions; returns the number of moved vertices. With
// `baseOf` (room for every target vertex), records there the base vertex
// each target vertex moved onto, -1 for one that stays.
inline int oracleSnap(OracleObject& target, const OracleObject& base, float rlim, bool one2one,
                      std::vector<int>* baseOf = nullptr) {
    if (baseOf) baseOf->assign(target.positions.size(), -1);
    int moved = 0;
    int targetCount = int(target.positions.size());
    int baseCount = int(base.positions.size());
    if (!one2one) {
        for (int i = 0; i < targetCount; i++) {
            if (target.refCounts[i] == 0) continue;
            float best = 2 * rlim;
            int bestIndex = -1;
            for (int k = 0; k < baseCount; k++) {
                if (base.refCounts[k] == 0) continue;
                double d = oracleSquaredDistance(target.positions[i], base.positions[k]);
                if (d <= rlim && d < best) {
                    best = float(d);
                    bestIndex = k;
                }
            }
            if (bestIndex >= 0 && best > 0) {
                moved++;
                target.positions[i] = base.positions[bestIndex];
                if (baseOf) (*baseOf)[i] = bestIndex;
            }
        }
        return moved;
    }
    std::vector<bool> available(targetCount);
    for (int i = 0; i < targetCount; i++) available[i] = target.refCounts[i] != 0;
    for (int j = 0; j < baseCount; j++) {
        if (base.refCounts[j] == 0) continue;
        float best = 2 * rlim;
        int bestIndex = -1;
        for (int i = 0; i < targetCount; i++) {
            if (!available[i]) continue;
            double d = oracleSquaredDistance(target.positions[i], base.positions[j]);
            if (d <= rlim && d < best) {
                best = float(d);
                bestIndex = i;
            }
        }
        if (bestIndex >= 0 && best > 0) {
            moved++;
            target.positions[bestIndex] = base.positions[j];
            available[bestIndex] = false;
            if (baseOf) (*baseOf)[bestIndex] = j;
        }
    }
    return moved;
}
