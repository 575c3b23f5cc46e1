// Ranges and coordinates at the edge of single precision: squared ranges
// that overflow a float to infinity or lie just below it, twice a squared
// range that overflows, squared distances that round to infinity, against
// the reference in both modes, over every index, both ways and several
// thread counts. An empty box or a best distance of infinity must not let a
// walk read past what it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "snapcompare.h"
#include "snaporacle.h"

namespace {

const float kMax = std::numeric_limits<float>::max();
const float kInf = std::numeric_limits<float>::infinity();

struct Range {
    const char* name;
    float squared;
};

// Each as the dialog would square a range, or as the edge itself.
const Range kRanges[] = {
    {"1.845e19 squared (overflows to infinity)", 1.845e19f * 1.845e19f},
    {"infinity", kInf},
    {"the largest float", kMax},
    {"the float below the largest", std::nextafter(kMax, 0.0f)},
    {"just above half the largest (twice it overflows)", std::nextafter(kMax / 2, kMax)},
    {"half the largest", kMax / 2},
    {"1.5e19 squared", 1.5e19f * 1.5e19f},
    {"1e19 squared", 1e19f * 1e19f},
};

using Maker = std::vector<MQPoint> (*)(std::mt19937& random, int count);

float uniform(std::mt19937& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

std::vector<MQPoint> spread(std::mt19937& random, int count) {
    std::vector<MQPoint> points;
    for (int i = 0; i < count; i++)
        points.push_back(MQPoint{uniform(random, -1.5e19f, 1.5e19f), uniform(random, -1.5e19f, 1.5e19f),
                                 uniform(random, -1.5e19f, 1.5e19f)});
    return points;
}

// Steps of 1e18 on a small lattice, some vertices copied: many squared
// distances tie once rounded, some of them to infinity.
std::vector<MQPoint> hugeLattice(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> step(-15, 15), copy(0, 7);
    std::vector<MQPoint> points;
    for (int i = 0; i < count; i++) {
        if (i > 0 && copy(random) == 0) {
            points.push_back(points[size_t(std::uniform_int_distribution<int>(0, i - 1)(random))]);
            continue;
        }
        points.push_back(
            MQPoint{float(step(random)) * 1e18f, float(step(random)) * 1e18f, float(step(random)) * 1e18f});
    }
    return points;
}

// Coordinates up to the largest float: every squared distance between far
// vertices is beyond what a float holds.
std::vector<MQPoint> nearTheLimit(std::mt19937& random, int count) {
    std::vector<MQPoint> points;
    auto edge = [&] {
        float magnitude = uniform(random, 1e38f, kMax);
        return random() % 2 ? magnitude : -magnitude;
    };
    for (int i = 0; i < count; i++) points.push_back(MQPoint{edge(), edge(), random() % 3 ? 0.0f : edge()});
    return points;
}

// Most vertices near the origin, a few strays at the far ends of the floats.
std::vector<MQPoint> strays(std::mt19937& random, int count) {
    std::vector<MQPoint> points;
    for (int i = 0; i < count; i++) {
        if (i % 50 == 7) {
            points.push_back(MQPoint{random() % 2 ? kMax : -kMax, uniform(random, -1, 1), 0});
            continue;
        }
        points.push_back(MQPoint{uniform(random, -1, 1), uniform(random, -1, 1), uniform(random, -1, 1)});
    }
    return points;
}

struct Shape {
    const char* name;
    Maker make;
};

const Shape kShapes[] = {
    {"spread over 1.5e19 either side", spread},
    {"a lattice of steps of 1e18 with copies", hugeLattice},
    {"coordinates near the largest float", nearTheLimit},
    {"strays at the largest float", strays},
};

SnapCase caseOf(const Shape& shape, int count, float squaredRange, bool one2one, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<MQPoint> base =
        shape.make(random, count);  // the base drawn first, as each seed has always made it
    std::vector<MQPoint> target = shape.make(random, count);
    return referencedCase(std::move(target), std::move(base), squaredRange, one2one);
}

using Way = NamedSnapWay;

// Both ways over each index, on one thread and on several with short rounds
// and blocks, so that every walk of the engine meets these distances.
std::vector<Way> everyWay() {
    std::vector<Way> ways;
    for (unsigned threads : {1u, 2u, 8u})
        for (const NamedSnapLayout& layout : snapLayouts) {
            std::string on = std::string(layout.name) + ", " + std::to_string(threads) + " threads";
            SnapWay fast = threads == 1 ? fastWay() : onThreads(fastWay(), threads);
            fast.layout = layout.layout;
            ways.push_back({"fast, " + on, fast});
            SnapWay lean = threads == 1 ? leanWay(64) : onThreads(leanWay(64), threads);
            lean.leanTileVertices = threads == 1 ? 64 : 7;
            lean.layout = layout.layout;
            ways.push_back({"lean, " + on, lean});
        }
    return ways;
}

TEST(HugeRanges, EveryWayAgreesWithTheReference) {
    const std::vector<Way> ways = everyWay();
    unsigned seed = 1;
    for (const Shape& shape : kShapes)
        for (int count : {40, 600})
            for (const Range& range : kRanges)
                for (bool one2one : {false, true}) {
                    SnapCase snapCase = caseOf(shape, count, range.squared, one2one, seed++);
                    std::vector<int> expected =
                        oracleMoves(snapCase.target, snapCase.base, snapCase.rlim, snapCase.one2one);
                    for (const Way& way : ways)
                        EXPECT_EQ(compareWithMoves(snapCase, expected, way.run), "")
                            << shape.name << ", " << count << " vertices each, squared range " << range.name
                            << (one2one ? ", one to one, " : ", nearest, ") << way.name;
                }
}

// The run that ended the process: both objects spread over 1.5e19 either
// side, one to one, the range's square beyond a float, at a size where the
// usual way shares its work out.
TEST(HugeRanges, TheOverflowingRangeAtFullSize) {
    for (bool one2one : {true, false}) {
        SnapCase snapCase = caseOf(kShapes[0], 20000, kRanges[0].squared, one2one, 99);
        EXPECT_EQ(compareWithOracle(snapCase), "") << (one2one ? "one to one" : "nearest");
    }
}

}  // namespace
