// Replays the fuzzer's kept inputs: each decodes into a case on which the
// grid search must agree with the reference rules, also on several threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "snapcompare.h"

namespace {

std::vector<unsigned char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SnapCorpus, EveryKeptInputAgreesWithTheReference) {
    std::filesystem::path corpus = SNAP_CORPUS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus << " is missing";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::vector<unsigned char> bytes = readFile(entry.path());
        SnapCase snapCase = decodeSnapCase(bytes.data(), bytes.size());
        EXPECT_EQ(compareWithOracle(snapCase), "") << "input " << entry.path().filename();
        EXPECT_EQ(compareWithOracleOnThreads(snapCase, 3), "")
            << "input " << entry.path().filename() << ", threads";
        replayed++;
    }
    EXPECT_GT(replayed, 0) << "no inputs in " << corpus;
}

}  // namespace
