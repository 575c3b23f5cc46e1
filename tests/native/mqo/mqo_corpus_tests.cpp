// Replays the reader fuzzer's kept inputs.
#include <gtest/gtest.h>

#include "corpusreplay.h"
#include "mqocheck.h"

namespace {

TEST(MqoCorpus, EveryKeptInputKeepsTheRewritesPromise) {
    replayCorpus(MQO_CORPUS_DIR, [](const std::string& input, const std::string& bytes) {
        EXPECT_EQ(checkMqoRewrite(bytes.data(), bytes.size()), "") << input;
    });
}

}  // namespace
