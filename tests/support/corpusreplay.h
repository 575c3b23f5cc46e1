// Replays a fuzzer's kept inputs: calls check(name, bytes) for every file of
// the corpus folder, and fails when the folder is missing or empty.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

template <class Check>
void replayCorpus(const std::filesystem::path& corpus, Check check) {
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus << " is missing";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        check("input " + entry.path().filename().string(), bytes);
        replayed++;
    }
    EXPECT_GT(replayed, 0) << "no inputs in " << corpus;
}
