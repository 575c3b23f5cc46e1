/*
 * Joins a read document to the snap engine in two independent steps. Names are resolved to objects
 * and put through the shared checks, which hand back slots. Then two objects' arrays are lent to
 * the engine, and its moves are gathered into an outcome the caller can apply.
 */
#include "docsnap.h"

namespace {

// A read object's arrays as the engine's source, read where they are.
static_assert(sizeof(MqoPoint) == 3 * sizeof(float), "positions are packed floats");
SnapArraySource sourceOf(const MqoObject& object) {
    return SnapArraySource(reinterpret_cast<const float*>(object.positions.data()), object.positions.size(),
                           3, object.refCounts.data());
}

}  // namespace

int findObject(const MqoDocument& document, const std::string& name) {
    // The first match wins, so a later object with the same name can't be reached by name.
    for (size_t slot = 0; slot < document.objects.size(); slot++)
        if (document.objects[slot].name == name) return int(slot);
    return -1;
}

SnapCheck checkObjects(const MqoDocument& document, float range, const std::string* targetName,
                       const std::string* baseName, int& targetSlot, int& baseSlot) {
    auto find = [&document](const std::string* name) -> const void* {
        // A null name takes the same path as an unknown one: slot -1, then a null object.
        int slot = name ? findObject(document, *name) : -1;
        return slot < 0 ? nullptr : &document.objects[size_t(slot)];
    };
    SnapCheckedDocument checked = {
        [&] { return find(targetName); },
        [&] { return find(baseName); },
        [](const void* object) { return static_cast<const MqoObject*>(object)->locked; },
    };
    const void* target = nullptr;
    const void* base = nullptr;
    SnapCheck check = checkSnap(range, checked, target, base);
    // Subtraction recovers the slot, the third object giving 2, and holds only while the pointers
    // point into this document's own vector.
    auto slotOf = [&document](const void* object) {
        return object ? int(static_cast<const MqoObject*>(object) - document.objects.data()) : -1;
    };
    targetSlot = slotOf(target);
    baseSlot = slotOf(base);
    return check;
}

SnapOutcome snapObjects(const MqoObject& target, const MqoObject& base, float range, bool one2one,
                        const SnapSettings& settings) {
    SnapOutcome outcome;
    // Range, mode and copy search are overwritten in this copy, whatever the caller set; a range
    // of 0.5 becomes 0.25.
    SnapSettings run = settings;
    run.squaredRange = range * range;
    run.mode = one2one ? SnapMode::oneToOne : SnapMode::nearest;
    // A move takes the texts of the lowest-numbered referenced base vertex
    // at the position it moves onto: copies of one position may be written
    // differently.
    run.findLowestCopies = true;
    SnapResult result = snapRun(sourceOf(target), sourceOf(base), run, [&](const SnapMove& move) {
        outcome.moves.push_back(MqoMove{int(move.vertex), int(move.lowestCopy)});
    });
    outcome.status = result.status;
    if (result.status != SnapStatus::done) return outcome;  // the sink had no move
    outcome.ran = true;
    outcome.moved = int(result.moved);
    return outcome;
}
