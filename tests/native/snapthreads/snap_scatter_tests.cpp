// The scatter the indexes reorder by: whatever the threads, the parts and
// the keys, items come out in key order and in their own order within a
// key (a stable sort by key), each exactly once, and the keys' starts say
// where each key's items begin; parts that put out several items each, or
// none, put them out in the order they were counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "snapscatter.h"
#include "snapthreads.h"

namespace {

struct ScatterCase {
    size_t items, keys, chunks;
    unsigned threads;
};

const ScatterCase kCases[] = {
    {0, 1, 1, 1},         // nothing at all
    {1, 1, 1, 4},         // one item
    {1000, 7, 1, 1},      // one chunk, on the calling thread
    {1000, 7, 3, 4},      // chunks that do not divide the items
    {100003, 1, 16, 8},   // one key: the items' own order
    {100003, 64, 16, 8},  // many keys on many threads
    {50000, 5000, 7, 3},  // more keys than items per chunk
    {20, 3, 40, 2},       // more chunks than items: some are empty
};

// A key that jumps about, so that neighbours mostly differ.
size_t keyOf(size_t i, size_t keys) { return (i * 2654435761u >> 7) % keys; }

// The first place where the items came out otherwise than expected, said
// as what was there and what was expected; empty when none.
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " items out, expected " + std::to_string(expected.size());
    auto at = std::mismatch(got.begin(), got.end(), expected.begin());
    if (at.first == got.end()) return "";
    return "place " + std::to_string(at.first - got.begin()) + " holds item " + std::to_string(*at.first) +
           ", expected item " + std::to_string(*at.second);
}

SnapThreading threading(unsigned threads) {
    SnapThreading settings;
    settings.threads = threads;
    settings.minimumItems = 0;
    return settings;
}

TEST(ScatterTest, ItemsComeOutStablySortedByKey) {
    for (const ScatterCase& c : kCases) {
        SnapWorkers workers(c.items, threading(c.threads));
        std::vector<uint32_t> placed(c.items, UINT32_MAX), keyStart;
        scatterByKey(
            c.items, c.keys, c.chunks, SnapParallel(workers), [&](size_t i) { return keyOf(i, c.keys); },
            [&](size_t i) { return keyOf(i, c.keys); },
            [&](size_t i, uint32_t slot) { placed[slot] = uint32_t(i); }, &keyStart);

        std::vector<uint32_t> expected(c.items);
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return keyOf(a, c.keys) < keyOf(b, c.keys); });
        const std::string where = std::to_string(c.items) + " items, " + std::to_string(c.keys) + " keys, " +
                                  std::to_string(c.chunks) + " chunks, " + std::to_string(c.threads) +
                                  " threads";
        ASSERT_EQ(firstDifference(placed, expected), "") << where;
        ASSERT_EQ(keyStart.size(), c.keys + 1) << where;
        for (size_t key = 0; key <= c.keys; key++) {
            size_t before = size_t(std::count_if(expected.begin(), expected.end(),
                                                 [&](uint32_t i) { return keyOf(i, c.keys) < key; }));
            ASSERT_EQ(keyStart[key], before) << "start of key " << key << ", " << where;
        }
    }
}

// Each part stands for a stretch of slots, each slot putting out between
// none and three items, as the shrinking tree copies out a slot's copies.
TEST(ScatterTest, PartsPutOutWhatTheyCountedInOrder) {
    for (const ScatterCase& c : kCases) {
        SnapWorkers workers(c.items, threading(c.threads));
        auto slotsOf = [&](size_t part) { return size_t(uint64_t(c.items) * part / c.chunks); };
        auto copiesOf = [](size_t slot) { return uint32_t(slot % 4 == 3 ? 0 : slot % 4); };
        SnapScatter scatter(c.chunks, 1);
        size_t total = scatter.count(SnapParallel(workers), c.items, [&](size_t part, uint32_t* count) {
            for (size_t slot = slotsOf(part); slot < slotsOf(part + 1); slot++) *count += copiesOf(slot);
        });
        std::vector<uint32_t> out(total, UINT32_MAX);
        scatter.place(SnapParallel(workers), c.items, [&](size_t part, uint32_t* at) {
            for (size_t slot = slotsOf(part); slot < slotsOf(part + 1); slot++)
                for (uint32_t k = 0; k < copiesOf(slot); k++) out[(*at)++] = uint32_t(slot);
        });

        std::vector<uint32_t> expected;
        for (size_t slot = 0; slot < c.items; slot++)
            expected.insert(expected.end(), copiesOf(slot), uint32_t(slot));
        ASSERT_EQ(firstDifference(out, expected), "")
            << c.items << " slots in " << c.chunks << " parts on " << c.threads << " threads";
    }
}

}  // namespace
