// The checks before a snap, in their order: the range not zero or below
// (a range that is not a number passes, and the engine then moves nothing),
// the target found, the target not locked, the base found, and the two not
// the same object. One rule set for every caller; each says it in its own
// words (the dialog in Japanese, morvane-snap in English).
#pragma once

#include <functional>

enum class SnapCheck {
    passed,
    rangeNotPositive,
    targetMissing,  // no object has the target's name
    targetLocked,
    baseMissing,
    sameObject,  // both names find the same object
};

// What the checks ask of a document, objects being the caller's handles
// (null: none): the first object named as the target or as the base, and
// whether an object is locked. A locked base, or a hidden object, passes.
struct SnapCheckedDocument {
    std::function<const void*()> findTarget;
    std::function<const void*()> findBase;
    std::function<bool(const void* object)> locked;
};

// The first check that fails, or passed with both objects found. The
// document is asked only as far as the checks go.
SnapCheck checkSnap(float range, const SnapCheckedDocument& document, const void*& target, const void*& base);
