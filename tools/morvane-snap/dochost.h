// The tool as a second host: the host functions the snap core calls answer
// from a read document, and the core runs unchanged over it. The checks are
// the dialog's, in its order and with its meaning.
#pragma once

#include <string>
#include <vector>

#include "mqoread.h"
#include "mqorewrite.h"

enum class SnapCheck {
    passed,
    targetMissing,  // no object has the target's name
    targetLocked,
    baseMissing,
    sameObject,  // both names find the same object
};

// The first object (in slot order) whose name equals `name` byte for byte,
// hidden and locked ones too; -1 when there is none.
int findObject(const MqoDocument& document, const std::string& name);

// The dialog's checks after the range: names in the document's code page,
// null for a name that code page cannot hold (no object has it).
SnapCheck checkObjects(const MqoDocument& document, const std::string* targetName,
                       const std::string* baseName, int& targetSlot, int& baseSlot);

struct SnapOutcome {
    bool ran = false;  // false: the core could not get its memory and moved nothing
    int moved = 0;
    std::vector<MqoMove> moves;  // in target vertex order
};

// Runs the snap core over two objects of the document: `range` as the dialog
// takes it (its square is the core's limit). The objects' positions follow
// the moves.
SnapOutcome snapObjects(MqoObject& target, MqoObject& base, float range, bool one2one);
