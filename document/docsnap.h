// The snap over a read document: the dialog's checks on its objects (in the
// dialog's order and meaning) and the engine run on two of them, the moves
// coming back with the base vertex each takes its texts from.
#pragma once

#include <string>
#include <vector>

#include "mqoread.h"
#include "mqorewrite.h"
#include "snapchecks.h"
#include "snapengine.h"

// The first object (in slot order) whose name equals `name` byte for byte,
// hidden and locked ones too; -1 when there is none.
int findObject(const MqoDocument& document, const std::string& name);

// The dialog's checks: names in the document's code page, null for a name
// that code page cannot hold (no object has it).
SnapCheck checkObjects(const MqoDocument& document, float range, const std::string* targetName,
                       const std::string* baseName, int& targetSlot, int& baseSlot);

struct SnapOutcome {
    bool ran = false;  // false: the engine moved nothing, for `status`
    SnapStatus status = SnapStatus::done;
    int moved = 0;
    std::vector<MqoMove> moves;  // in target vertex order
};

// Runs the engine over two objects of the document, which it leaves as they
// are: `range` as the dialog takes it (its square is the engine's limit);
// the threads, progress and stop of `settings` (the tool's are the defaults).
SnapOutcome snapObjects(const MqoObject& target, const MqoObject& base, float range, bool one2one,
                        const SnapSettings& settings = SnapSettings());
