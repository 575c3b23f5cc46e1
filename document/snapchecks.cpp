#include "snapchecks.h"

SnapCheck checkSnap(float range, const SnapCheckedDocument& document, const void*& target,
                    const void*& base) {
    // As written: a range that is not a number is not refused here.
    if (range <= 0) return SnapCheck::rangeNotPositive;
    target = document.findTarget();
    if (!target) return SnapCheck::targetMissing;
    if (document.locked(target)) return SnapCheck::targetLocked;
    base = document.findBase();
    if (!base) return SnapCheck::baseMissing;
    if (base == target) return SnapCheck::sameObject;
    return SnapCheck::passed;
}
