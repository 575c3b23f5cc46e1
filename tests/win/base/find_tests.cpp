// Directory search over real folders of a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ksFind.h"
#include "temp_dir.h"

namespace {

// Runs ksFind over real folders: a search starts with open for a directory or findFirst for a
// pattern, moves on with read or findNext, and leaves its outcome in errorCode and in the entry
// that getName gives. The fixture's sub folder has two one-byte files, so the expected listings
// are fixed. Names are sorted before comparing, so the order in which the system returns them does
// not matter.
const std::string hyou = "\x95\x5C";  // 表: trail byte 0x5C

// Reads until read returns false, so the search is left at its end and callers can check the end
// state afterwards.
std::vector<std::string> listAll(ksFind& find) {
    std::vector<std::string> names;
    char name[MAX_PATH];
    while (find.read(name)) names.push_back(name);
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FindInTemp : public testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before files go into it; a failed assertion here keeps the test
        // body from running.
        ASSERT_TRUE(temp.makeDir("sub"));
        ASSERT_TRUE(temp.writeFile("sub\\a.txt", "a"));
        ASSERT_TRUE(temp.writeFile("sub\\b.txt", "b"));
    }
    TempDir temp;
};

TEST_F(FindInTemp, OpenListsEveryEntryWithOrWithoutTrailingBackslash) {
    const std::vector<std::string> expected = {".", "..", "a.txt", "b.txt"};
    for (const std::string& directory : {temp.file("sub"), temp.file("sub\\")}) {
        ksFind find;
        EXPECT_EQ(find.open(directory.c_str(), 255), 0) << directory;
        std::vector<std::string> names = listAll(find);
        EXPECT_EQ(sorted(names), expected) << directory;
        EXPECT_FALSE(find.read(nullptr)) << "the listing stays at its end";
        EXPECT_EQ(find.errorCode, ERROR_NO_MORE_FILES);
        // names is still in reading order, since sorted works on a copy, so its back is the entry
        // read last.
        ASSERT_NE(find.getName(nullptr), nullptr) << "the last entry stays until close";
        EXPECT_EQ(std::string(find.getName(nullptr)), names.back());
    }
}

TEST_F(FindInTemp, OpenOfAnEmptyTextListsTheRootOfTheCurrentDrive) {
    // With the temporary folder as current directory, a listing of that folder instead of the
    // drive's root would show no Windows entry.
    CurrentDirectory inTemp(temp.path());
    ASSERT_TRUE(inTemp.changed());
    ksFind find;
    ASSERT_EQ(find.open("", 255), 0);
    std::vector<std::string> names = listAll(find);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("windows")) +
                  std::count(names.begin(), names.end(), std::string("Windows")),
              1)
        << "C:\\ holds the Windows directory";
}

TEST_F(FindInTemp, FolderNameEndingInTrailByte) {
    ASSERT_TRUE(temp.makeDir(hyou)) << "error " << GetLastError();
    ASSERT_TRUE(temp.writeFile(hyou + "\\x.txt", "x"));
    ksFind find;
    ASSERT_EQ(find.open(temp.file(hyou).c_str(), 255), 0) << "the trail byte is not a trailing backslash";
    EXPECT_EQ(sorted(listAll(find)), (std::vector<std::string>{".", "..", "x.txt"}));
}

TEST_F(FindInTemp, FindFirstAndNextOverAPattern) {
    ksFind find;
    ASSERT_EQ(find.findFirst(temp.file("sub\\*.txt").c_str(), 255), 0);
    // findFirst already stands on the first match, so it is taken before the loop; starting with
    // findNext would lose it.
    std::vector<std::string> names = {find.getName(nullptr)};
    char name[MAX_PATH];
    EXPECT_STREQ(find.getName(name), name);
    EXPECT_NE(find.getAlterName(nullptr), nullptr);
    ASSERT_NE(find.getData(), nullptr);
    // Both matching files hold one byte, so the size is 1 whichever comes first.
    EXPECT_EQ(find.getData()->nFileSizeLow, 1u);
    while (find.findNext()) names.push_back(find.getName(nullptr));
    EXPECT_EQ(sorted(names), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(find.errorCode, ERROR_NO_MORE_FILES);
}

TEST_F(FindInTemp, NothingMatchesOrClosed) {
    struct Case {
        std::string pattern;
    };
    // In order: no match in an existing folder, a missing folder, a folder path without a pattern,
    // and no text.
    const Case cases[] = {
        {temp.file("sub\\none.*")}, {temp.file("missing\\*.*")}, {temp.file("sub\\")}, {""}};
    for (const Case& c : cases) {
        ksFind find;
        int result = find.findFirst(c.pattern.c_str(), 255);
        EXPECT_NE(result, 0) << "pattern " << c.pattern;
        EXPECT_EQ(find.errorCode, result) << "pattern " << c.pattern;
        // The old text shows whether a failed search empties the caller's buffer.
        char name[MAX_PATH] = "stale";
        EXPECT_EQ(find.getName(name), nullptr) << "pattern " << c.pattern;
        EXPECT_STREQ(name, "") << "pattern " << c.pattern;
        EXPECT_EQ(find.getAlterName(nullptr), nullptr);
        EXPECT_EQ(find.getData(), nullptr);
        EXPECT_FALSE(find.findNext());
        EXPECT_FALSE(find.read(name));
    }

    ksFind find;
    ASSERT_EQ(find.open(temp.file("sub").c_str(), 255), 0);
    find.close();
    EXPECT_EQ(find.data.dwFileAttributes, 0u);
    EXPECT_EQ(find.getName(nullptr), nullptr);
}

TEST(Find, OverlongDirectoryIsRefused) {
    std::string directory = "C:\\" + std::string(400, 'd');
    ksFind find;
    EXPECT_EQ(find.open(directory.c_str(), 255), ERROR_INVALID_NAME);
    EXPECT_FALSE(find.read(nullptr));
    EXPECT_EQ(find.getName(nullptr), nullptr);

    // 3 + 296 characters pass the length check, so the error comes from searching a folder that
    // does not exist.
    std::string longest = "C:\\" + std::string(296, 'd');  // 299 characters
    int result = find.open(longest.c_str(), 255);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, ERROR_INVALID_NAME) << "299 characters are searched";
}

}  // namespace
