#include "docsnap.h"

#include <cstdint>
#include <cstring>

#include "snapengine.h"

namespace {

// A read object as the engine's source: its arrays read as they are.
class ObjectSource : public SnapSource {
public:
    explicit ObjectSource(const MqoObject& object) : object(object) {}
    size_t count() const override { return object.positions.size(); }
    bool referenced(size_t vertex) const override { return object.refCounts[vertex] != 0; }
    SnapPosition position(size_t vertex) const override { return toSnap(object.positions[vertex]); }
    void read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const override {
        for (size_t k = 0; k < n; k++) {
            referenced[k] = object.refCounts[first + k] != 0;
            positions[k] = toSnap(object.positions[first + k]);
        }
    }

private:
    static SnapPosition toSnap(const MqoPoint& p) { return SnapPosition{p.x, p.y, p.z}; }
    const MqoObject& object;
};

// A move takes the texts of the lowest-numbered referenced base vertex at
// the position it moves onto: copies of one position may be written
// differently, and the engine names whichever copy its search ended on.
class LowestCopies {
public:
    explicit LowestCopies(const MqoObject& base);
    int of(int baseVertex) const { return unique ? baseVertex : find(base.positions[size_t(baseVertex)]); }

private:
    int find(const MqoPoint& position) const;
    const MqoObject& base;
    std::vector<int> slots;  // open addressing, -1 empty
    size_t mask = 0;
    bool unique = true;  // no two referenced base vertices share a position
};

size_t hashOf(const MqoPoint& p) {
    uint32_t bits[3];
    std::memcpy(bits, &p, sizeof bits);
    uint64_t h = (uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(bits[2]) * 0x165667B19E3779F9ull);
    return size_t(h ^ (h >> 29));
}

bool sameBits(const MqoPoint& a, const MqoPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

LowestCopies::LowestCopies(const MqoObject& base) : base(base) {
    size_t capacity = 16;
    while (capacity < 2 * base.positions.size()) capacity *= 2;
    slots.assign(capacity, -1);
    mask = capacity - 1;
    const size_t count = base.positions.size();
    for (size_t k = 0; k < count; k++) {
        // The slots are met at random: fetch a later vertex's while this one
        // is placed, far enough ahead to hide the memory's latency.
        const size_t ahead = 16;
        if (k + ahead < count) __builtin_prefetch(&slots[hashOf(base.positions[k + ahead]) & mask], 1);
        if (base.refCounts[k] == 0) continue;
        const MqoPoint& p = base.positions[k];
        for (size_t s = hashOf(p) & mask;; s = (s + 1) & mask) {
            if (slots[s] < 0) {
                slots[s] = int(k);
                break;
            }
            if (sameBits(base.positions[size_t(slots[s])], p)) {
                unique = false;  // a lower index holds it
                break;
            }
        }
    }
}

int LowestCopies::find(const MqoPoint& position) const {
    for (size_t s = hashOf(position) & mask;; s = (s + 1) & mask)
        if (slots[s] < 0 || sameBits(base.positions[size_t(slots[s])], position)) return slots[s];
}

}  // namespace

int findObject(const MqoDocument& document, const std::string& name) {
    for (size_t slot = 0; slot < document.objects.size(); slot++)
        if (document.objects[slot].name == name) return int(slot);
    return -1;
}

SnapCheck checkObjects(const MqoDocument& document, float range, const std::string* targetName,
                       const std::string* baseName, int& targetSlot, int& baseSlot) {
    auto find = [&document](const std::string* name) -> const void* {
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
    auto slotOf = [&document](const void* object) {
        return object ? int(static_cast<const MqoObject*>(object) - document.objects.data()) : -1;
    };
    targetSlot = slotOf(target);
    baseSlot = slotOf(base);
    return check;
}

SnapOutcome snapObjects(MqoObject& target, const MqoObject& base, float range, bool one2one,
                        const SnapSettings& settings) {
    SnapOutcome outcome;
    ObjectSource targetSource(target), baseSource(base);
    SnapResult result = snapRun(targetSource, baseSource, range * range, one2one, settings);
    outcome.status = result.status;
    if (result.status != SnapStatus::done) return outcome;
    outcome.ran = true;
    outcome.moved = int(result.moved);
    if (result.moved == 0) return outcome;
    outcome.moves.reserve(result.moved);
    LowestCopies lowest(base);
    result.forEachMove([&](size_t vertex, size_t baseVertex, const SnapPosition& onto) {
        target.positions[vertex] = MqoPoint{onto.x, onto.y, onto.z};
        outcome.moves.push_back(MqoMove{int(vertex), lowest.of(int(baseVertex))});
    });
    return outcome;
}
