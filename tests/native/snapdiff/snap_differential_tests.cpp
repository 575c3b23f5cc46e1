// The grid search against the reference rules on inputs built to provoke
// ties: lattice coordinates, duplicated points, squared ranges on exact
// lattice distances and values one float step apart, in both modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "snapcompare.h"

namespace {

class CaseMaker {
public:
    explicit CaseMaker(unsigned seed) : random(seed) {}

    SnapCase make(int largestCount) {
        SnapCase snapCase;
        step = pick({0.5f, 1.0f, 0.1f, 0.25f, 3.0f, 1e-20f, 1e18f});
        spread = 1 + int(below(6));
        snapCase.one2one = below(2) == 1;
        fill(snapCase.base, int(below(unsigned(largestCount) + 1)), nullptr);
        fill(snapCase.target, int(below(unsigned(largestCount) + 1)), &snapCase.base);
        snapCase.rlim = range();
        return snapCase;
    }

private:
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
    float pick(std::initializer_list<float> values) { return values.begin()[below(unsigned(values.size()))]; }

    float latticeValue() { return float(int(below(2 * unsigned(spread) + 1)) - spread) * step; }

    float coordinate() {
        unsigned kind = below(100);
        float value = latticeValue();
        if (kind < 80) return value;
        if (kind < 95) {  // a few float steps off the lattice
            float toward = below(2) ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
            for (unsigned n = 1 + below(3); n > 0; n--) value = std::nextafter(value, toward);
            return value;
        }
        return pick({0.0f, -0.0f, 1e-40f, 3e38f, -3e38f, std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
    }

    void fill(OracleObject& object, int count, const OracleObject* other) {
        for (int i = 0; i < count; i++) {
            unsigned kind = below(100);
            MQPoint p;
            if (kind < 15 && other && !other->positions.empty())
                p = other->positions[below(unsigned(other->positions.size()))];
            else if (kind < 30 && !object.positions.empty())
                p = object.positions[below(unsigned(object.positions.size()))];
            else
                p = MQPoint{coordinate(), coordinate(), coordinate()};
            object.positions.push_back(p);
            object.refCounts.push_back(below(10) == 0 ? 0 : 1 + int(below(3)));
        }
    }

    // Mostly an exact lattice squared distance, sometimes one step off it,
    // sometimes one of the ranges the grid must survive.
    float range() {
        unsigned kind = below(100);
        float lattice = float(below(13)) * step * step;
        if (kind < 70) return lattice;
        if (kind < 85) return std::nextafter(lattice, below(2) ? 1e30f : 0.0f);
        return pick({0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::denorm_min(), 1e-38f, 1e30f,
                     std::numeric_limits<float>::max(), -1.0f});
    }

    std::mt19937 random;
    float step = 1;
    int spread = 1;
};

void expectAgreement(unsigned seed, int cases, int largestCount) {
    CaseMaker maker(seed);
    for (int n = 0; n < cases; n++) {
        SnapCase snapCase = maker.make(largestCount);
        std::string difference = compareWithOracle(snapCase);
        ASSERT_EQ(difference, "") << "seed " << seed << ", case " << n;
    }
}

TEST(SnapDifferential, SmallTieProneCases) { expectAgreement(1, 20000, 24); }

TEST(SnapDifferential, MediumCases) { expectAgreement(2, 400, 300); }

TEST(SnapDifferential, LargeCases) { expectAgreement(3, 6, 3000); }

}  // namespace
