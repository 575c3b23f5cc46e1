// The one-to-one run keeps its `available` flags in a fixed buffer up to 500
// target vertices and in an array of exactly the vertex count above that,
// released at the end of the run. Array allocations are watched here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "memhost.h"
#include "snap.h"

namespace {

bool watching = false;
std::vector<size_t> arraySizes;  // sizes of the array allocations while watching
std::vector<void*> liveArrays;

void forget(void* block) {
    for (size_t i = 0; i < liveArrays.size(); i++) {
        if (liveArrays[i] == block) {
            liveArrays.erase(liveArrays.begin() + long(i));
            return;
        }
    }
}

}  // namespace

void* operator new[](size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (watching) {
        watching = false;  // the bookkeeping below allocates too
        arraySizes.push_back(size);
        liveArrays.push_back(block);
        watching = true;
    }
    return block;
}

void operator delete[](void* block) noexcept {
    if (watching) forget(block);
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept { operator delete[](block); }

namespace {

struct Watch {
    Watch() {
        arraySizes.clear();
        liveArrays.clear();
        watching = true;
    }
    ~Watch() { watching = false; }
};

// Target vertex `count - 1`, the last, is the only one within range of the
// single base vertex, so it moves only if its flag lies inside the buffer.
void runOneToOne(int count, bool one2one) {
    installMemoryHost();
    MemObject target, base;
    for (int i = 0; i < count - 1; i++) target.add(1000.0f + float(i), 0, 0);
    target.add(0.5f, 0, 0);
    base.add(0, 0, 0);
    rlim = 1.0f;
    ndot = 0;
    {
        Watch watch;
        snapVertices(target.handle(), base.handle(), one2one);
    }
    EXPECT_EQ(ndot, 1) << count << " target vertices";
    EXPECT_EQ(target.positions[count - 1].x, 0.0f) << count << " target vertices";
}

bool sawArrayOf(size_t size) {
    for (size_t seen : arraySizes)
        if (seen == size) return true;
    return false;
}

TEST(SnapAvailableBuffer, FixedBufferUpTo500TargetVertices) {
    for (int count : {1, 499, 500}) {
        runOneToOne(count, true);
        EXPECT_FALSE(sawArrayOf(size_t(count))) << count << " target vertices allocated their flags";
    }
}

TEST(SnapAvailableBuffer, ExactlySizedArrayAbove500IsReleasedAfterTheRun) {
    for (int count : {501, 502, 4000}) {
        runOneToOne(count, true);
        EXPECT_TRUE(sawArrayOf(size_t(count))) << count << " target vertices: no array of that size";
        EXPECT_TRUE(liveArrays.empty())
            << count << " target vertices: " << liveArrays.size() << " arrays still held after the run";
    }
}

TEST(SnapAvailableBuffer, NearestModeNeedsNoFlags) {
    runOneToOne(501, false);
    EXPECT_FALSE(sawArrayOf(501));
}

}  // namespace
