// Replays the fuzzer's kept inputs: each decodes into a case on which the
// grid search must agree with the reference rules, also on several threads
// and when the run gives its index up for the scan over every pair.
#include <gtest/gtest.h>

#include "corpusreplay.h"
#include "snapcompare.h"

namespace {

TEST(SnapCorpus, EveryKeptInputAgreesWithTheReference) {
    replayCorpus(SNAP_CORPUS_DIR, [](const std::string& input, const std::string& bytes) {
        SnapCase snapCase =
            decodeSnapCase(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(compareWithOracle(snapCase), "") << input;
        EXPECT_EQ(compareWithOracleOnThreads(snapCase, 3), "") << input << ", threads";
        EXPECT_EQ(compareWithOracle(snapCase, byTheScan(onThreads(fastWay(), 3))), "")
            << input << ", by the scan";
    });
}

}  // namespace
