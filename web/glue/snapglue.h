// What the page asks of the document code, and nothing more: open a
// document, preview a snap (how many vertices move, and for each moved target
// vertex the base vertex it moves onto), save the snapped document. The page
// never sees how the snap is reached; only snapglue.cpp knows that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mqoread.h"

// The outcome of the dialog's checks and of the run, in the dialog's order.
enum class GlueCheck : int {
    passed = 0,
    rangeNotPositive = 1,
    targetMissing = 2,
    targetLocked = 3,
    baseMissing = 4,
    sameObject = 5,
    memoryShort = 6,  // the snap could not get its memory; nothing moved
    stopped = 7,      // the run was asked to stop; nothing moved
};

// Called on the calling thread while a snap runs, with the share done (0 to
// 1); returning true asks the run to stop.
using GlueProgress = std::function<bool(double done)>;

struct GluePreview {
    GlueCheck check = GlueCheck::passed;
    int moved = 0;
    std::vector<int32_t> vertices;  // moved target vertices, increasing
    std::vector<int32_t> bases;     // the base vertex each moves onto
};

class SnapDocument {
public:
    // False, with the reader's line and reason, for a document the tool
    // refuses. `progress` is told the bytes read so far, now and then.
    bool open(std::string bytes, MqoError& error, const MqoProgress& progress = nullptr);
    const MqoDocument& document() const { return doc; }
    const std::string& text() const { return bytes; }  // as opened

    // The snap the tool would make with the objects named as the slots' objects
    // are (the first object of that name, as the dialog and the tool look
    // names up); the document is left as it was opened (the snap never
    // writes to it).
    GluePreview preview(int targetSlot, int baseSlot, double range, bool one2one,
                        const GlueProgress& progress = nullptr);
    // The bytes the tool writes for the same settings (the document as it
    // is when nothing moves); empty with `check` set when the checks fail.
    std::string save(int targetSlot, int baseSlot, double range, bool one2one, GlueCheck& check);

private:
    std::string bytes;
    MqoDocument doc;
};
