// Replays the reader fuzzer's kept inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "mqocheck.h"
#include "mqotest.h"

namespace {

TEST(MqoCorpus, EveryKeptInputKeepsTheRewritesPromise) {
    std::filesystem::path corpus = MQO_CORPUS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus << " is missing";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = readFile(entry.path().string());
        EXPECT_EQ(checkMqoRewrite(bytes.data(), bytes.size()), "") << "input " << entry.path().filename();
        replayed++;
    }
    EXPECT_GT(replayed, 0) << "no inputs in " << corpus;
}

}  // namespace
