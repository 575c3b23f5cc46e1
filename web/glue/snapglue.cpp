// The snap is reached through the document tool's caller of the engine
// (docsnap), which gives back, per moved target vertex, the base vertex whose
// texts it takes, and leaves the document as it is; the checks and the
// rewrite are the tool's own. Everything that knows this is in this file.
#include "snapglue.h"

#include <atomic>
#include <limits>
#include <utility>

#include "docsnap.h"
#include "mqorewrite.h"

namespace {

// The page's module has no threads: the snap runs on the calling thread,
// and stops when the caller's progress callback asks it to.
SnapSettings oneThread(const GlueProgress& progress, std::atomic<bool>& stop) {
    SnapSettings settings;
    settings.threads = 1;
    if (progress) {
        settings.progress = [&progress, &stop](double done) {
            if (progress(done)) stop.store(true);
        };
        settings.stop = &stop;
    }
    return settings;
}

GlueCheck fromTool(SnapCheck check) {
    switch (check) {
        case SnapCheck::passed:
            return GlueCheck::passed;
        case SnapCheck::rangeNotPositive:
            return GlueCheck::rangeNotPositive;
        case SnapCheck::targetMissing:
            return GlueCheck::targetMissing;
        case SnapCheck::targetLocked:
            return GlueCheck::targetLocked;
        case SnapCheck::baseMissing:
            return GlueCheck::baseMissing;
        case SnapCheck::sameObject:
            return GlueCheck::sameObject;
    }
    return GlueCheck::targetMissing;
}

bool validSlot(const MqoDocument& doc, int slot) { return slot >= 0 && size_t(slot) < doc.objects.size(); }

}  // namespace

bool SnapDocument::open(std::string text, MqoError& error, const MqoProgress& progress) {
    bytes = std::move(text);
    if (!readMqo(bytes.data(), bytes.size(), doc, error, progress)) {
        doc = MqoDocument();
        bytes.clear();
        return false;
    }
    return true;
}

namespace {

// Runs the tool's checks and snap over the named objects, and calls `use`
// with the outcome when the snap ran. A run short of memory, or over
// objects larger than the engine holds, is memoryShort.
template <typename Use>
GlueCheck runSnap(const MqoDocument& doc, int targetSlot, int baseSlot, double range, bool one2one,
                  const GlueProgress& progress, Use use) {
    // The range as the tool takes it: stored as a float, which must be above 0.
    if (!(range > 0)) return GlueCheck::rangeNotPositive;
    const float limit = range > double(std::numeric_limits<float>::max())
                            ? std::numeric_limits<float>::infinity()
                            : float(range);
    if (!(limit > 0)) return GlueCheck::rangeNotPositive;
    const std::string* targetName =
        validSlot(doc, targetSlot) ? &doc.objects[size_t(targetSlot)].name : nullptr;
    const std::string* baseName = validSlot(doc, baseSlot) ? &doc.objects[size_t(baseSlot)].name : nullptr;
    int target = -1, base = -1;
    SnapCheck check = checkObjects(doc, limit, targetName, baseName, target, base);
    if (check != SnapCheck::passed) return fromTool(check);
    const MqoObject& t = doc.objects[size_t(target)];
    const MqoObject& b = doc.objects[size_t(base)];
    std::atomic<bool> stop{false};
    SnapOutcome outcome = snapObjects(t, b, limit, one2one, oneThread(progress, stop));
    if (outcome.ran) {
        use(outcome, t, b);
        return GlueCheck::passed;
    }
    return stop.load() ? GlueCheck::stopped : GlueCheck::memoryShort;
}

}  // namespace

GluePreview SnapDocument::preview(int targetSlot, int baseSlot, double range, bool one2one,
                                  const GlueProgress& progress) {
    GluePreview p;
    p.check = runSnap(doc, targetSlot, baseSlot, range, one2one, progress,
                      [&](const SnapOutcome& outcome, const MqoObject&, const MqoObject&) {
                          p.moved = outcome.moved;
                          p.vertices.reserve(outcome.moves.size());
                          p.bases.reserve(outcome.moves.size());
                          for (const MqoMove& m : outcome.moves) {
                              p.vertices.push_back(m.vertex);
                              p.bases.push_back(m.baseVertex);
                          }
                      });
    return p;
}

std::string SnapDocument::save(int targetSlot, int baseSlot, double range, bool one2one, GlueCheck& check) {
    std::string out;
    check = runSnap(doc, targetSlot, baseSlot, range, one2one, nullptr,
                    [&](const SnapOutcome& outcome, const MqoObject& target, const MqoObject& base) {
                        if (outcome.moves.empty())
                            out = bytes;
                        else
                            rewriteMqo(bytes.data(), bytes.size(), target, base, outcome.moves, out);
                    });
    return out;
}
