// Path names: splitting, resolving against the current drive and directory,
// refusals, and the file operations on real files.
#include <gtest/gtest.h>

#include <string>

#include "dbout_capture.h"
#include "ksPathname.h"
#include "temp_dir.h"

namespace {

// The second byte of both characters equals a backslash. Code that scans bytes instead of
// characters would split a path in the middle of them.
const std::string hyou = "\x95\x5C";  // 表
const std::string so = "\x83\x5C";    // ソ

struct Parts {
    std::string node, drive, dir, fname, ext, filePos;
};

// getFilePos() fills the buffer with everything before the file name: node, drive and directory.
// 300 bytes are enough because a stored path has at most 260 characters.
Parts partsOf(ksPathname& path) {
    char filePos[300];
    path.getFilePos(filePos);
    return {path.node, path.drive, path.dir, path.fname, path.ext, filePos};
}

// Joins the parts into one text, so that a single comparison covers them all and a failure shows
// the whole split at once.
std::string describe(const Parts& p) {
    return "node [" + p.node + "] drive [" + p.drive + "] dir [" + p.dir + "] fname [" + p.fname + "] ext [" +
           p.ext + "] filePos [" + p.filePos + "]";
}

// The state left by a refusal or an empty text: all parts are empty, and the filePos pointer
// stands at the start of fullPath instead of keeping its place in the former path.
void expectEmpty(ksPathname& path, const std::string& what) {
    EXPECT_STREQ(path.fullPath, "") << what;
    EXPECT_EQ(path.filePos, path.fullPath) << what;
    Parts p = partsOf(path);
    EXPECT_EQ(describe(p), describe(Parts{})) << what;
}

TEST(PathnameStore, SplitsAbsolutePaths) {
    struct Case {
        std::string path;
        Parts expected;
        std::string fullPath;
    };
    // The last full stop separates the extension, which is stored without it: "a.b.c" gives "a.b"
    // and "c". A full stop at the very start belongs to the name, so ".profile" has no extension.
    // With a server name the share counts as part of the directory, and the drive stays empty.
    const Case cases[] = {
        {"C:\\Tools\\Morvane.ini",
         {"", "C:", "\\Tools\\", "Morvane", "ini", "C:\\Tools\\"},
         "C:\\Tools\\Morvane.ini"},
        {"\\\\srv\\share\\a\\b.txt",
         {"\\\\srv", "", "\\share\\a\\", "b", "txt", "\\\\srv\\share\\a\\"},
         "\\\\srv\\share\\a\\b.txt"},
        {"C:\\Data\\.profile", {"", "C:", "\\Data\\", ".profile", "", "C:\\Data\\"}, "C:\\Data\\.profile"},
        {"C:\\Data\\", {"", "C:", "\\Data\\", "", "", "C:\\Data\\"}, "C:\\Data\\"},
        {"C:\\a.b.c", {"", "C:", "\\", "a.b", "c", "C:\\"}, "C:\\a.b.c"},
        {"C:\\" + hyou + "\\" + so + ".txt",
         {"", "C:", "\\" + hyou + "\\", so, "txt", "C:\\" + hyou + "\\"},
         "C:\\" + hyou + "\\" + so + ".txt"},
        {"C:\\x\\" + so, {"", "C:", "\\x\\", so, "", "C:\\x\\"}, "C:\\x\\" + so},
    };
    for (const Case& c : cases) {
        ksPathname path(c.path.c_str());
        EXPECT_EQ(path.errorCode, 0) << c.path;
        EXPECT_EQ(describe(partsOf(path)), describe(c.expected)) << c.path;
        EXPECT_EQ(std::string(path.fullPath), c.fullPath) << c.path;
        // For path names name() returns the bare file name, while the class name stays in
        // objectName.
        EXPECT_EQ(std::string(path.name()), c.expected.fname) << c.path;
        EXPECT_STREQ(path.objectName, "ksPathname");
    }
}

TEST(PathnameStore, RefusalsLeaveTheEmptyPathName) {
    struct Case {
        std::string path;
        const char* why;
    };
    // 3 characters for "C:\" plus 258 make 261, the first length over the limit of 260. The longer
    // text shows that the length is checked before anything is copied into the fixed fields.
    const Case cases[] = {
        {"\\\\srv", "a server without a backslash after it"},
        {"C:\\" + std::string(258, 'a'), "261 characters"},
        {"C:\\" + std::string(2000, 'a'), "far too long"},
        {"1:x.txt", "a drive without a current directory"},
    };
    for (const Case& c : cases) {
        // Starts from a valid path, so the checks prove that a refusal wipes the old parts rather
        // than leaving them in place.
        ksPathname path("C:\\previous.txt");
        dboutLines.clear();
        EXPECT_EQ(path.storeName(c.path.c_str()), 123) << c.why;
        EXPECT_EQ(path.errorCode, 123) << c.why;
        expectEmpty(path, c.why);
        EXPECT_TRUE(dboutContains("<<ksPathname::store")) << c.why << ": reported with level 5";
    }
}

TEST(PathnameStore, LongestPathAndEmptyTexts) {
    std::string longest = "C:\\" + std::string(253, 'a') + ".txt";  // 260 characters
    ASSERT_EQ(longest.size(), 260u);
    ksPathname path(longest.c_str());
    EXPECT_EQ(path.errorCode, 0);
    EXPECT_EQ(std::string(path.fullPath), longest);

    EXPECT_EQ(path.storeName(""), 0);
    expectEmpty(path, "empty text");
    // Stores a path again first, so that the null text has something to clear.
    path.storeName(longest.c_str());
    EXPECT_EQ(path.storeName(nullptr), 0);
    expectEmpty(path, "absent text");
}

TEST(PathnameMake, LengthLimitAndParts) {
    ksPathname path;
    // make() fits the parts together: it drops the backslash after the server, adds the missing
    // one after the directory and puts the full stop before the extension.
    EXPECT_EQ(path.make("\\\\srv\\", "", "\\share", "f", "txt"), 0);
    EXPECT_STREQ(path.fullPath, "\\\\srv\\share\\f.txt");
    EXPECT_STREQ(path.node, "\\\\srv");

    std::string dir = "\\" + std::string(250, 'd') + "\\";
    // "C:" 2, the directory 252, the name 4, the full stop 1 and the extension 1 add up to exactly
    // 260. One more letter in the extension gives 261 and is refused.
    EXPECT_EQ(path.make(nullptr, "C:", dir.c_str(), "abcd", "x"), 0) << "260 characters";
    EXPECT_EQ(path.make(nullptr, "C:", dir.c_str(), "abcd", "xy"), 123) << "the full stop counts";
    expectEmpty(path, "parts too long");
    EXPECT_EQ(path.make(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    expectEmpty(path, "no parts");
}

class PathnameRelative : public testing::Test {
protected:
    TempDir temp;
};

TEST_F(PathnameRelative, ResolvedAgainstTheCurrentDirectory) {
    ASSERT_TRUE(temp.makeDir("Work"));
    CurrentDirectory inWork(temp.file("Work"));
    ASSERT_TRUE(inWork.changed());
    const std::string work = temp.file("Work");  // C:\...\Work
    // Cuts off the drive and closes the directory: "C:\T\Work" gives "\T\Work\", the form in which
    // `dir` is stored.
    const std::string workDir = work.substr(2) + "\\";

    struct Case {
        std::string path;
        std::string fullPath;
        std::string dir;
    };
    // A leading backslash takes only the drive from the current directory, and a drive without a
    // backslash takes that drive's current directory. The drive letter keeps the case in which it
    // was given. Several expectations name C:, so the temporary directory has to lie on that
    // drive.
    const Case cases[] = {
        {"docs\\x.txt", work + "\\docs\\x.txt", workDir + "docs\\"},
        {"x.txt", work + "\\x.txt", workDir},
        {"\\x.txt", "C:\\x.txt", "\\"},
        {"c:x.txt", "c" + work.substr(1) + "\\x.txt", workDir},  // lower-case drive letters are drives too
        {"C:docs\\", work + "\\docs\\", workDir + "docs\\"},
    };
    for (const Case& c : cases) {
        ksPathname path(c.path.c_str());
        EXPECT_EQ(path.errorCode, 0) << c.path;
        EXPECT_EQ(std::string(path.fullPath), c.fullPath) << c.path;
        EXPECT_EQ(std::string(path.dir), c.dir) << c.path;
    }
}

TEST_F(PathnameRelative, DriveRootIsNotDoubled) {
    // The root is a current directory that already ends in a backslash; others need one added
    // before the relative path. Adding it blindly would give "C:\\Data" with two.
    CurrentDirectory atRoot("C:\\");
    ASSERT_TRUE(atRoot.changed());
    ksPathname path("Data\\x.txt");
    EXPECT_STREQ(path.fullPath, "C:\\Data\\x.txt");
    EXPECT_STREQ(path.dir, "\\Data\\");
    path.storeName("Data\\");
    EXPECT_STREQ(path.fullPath, "C:\\Data\\");
}

TEST_F(PathnameRelative, CurrentDirectoryEndingInTrailByte) {
    ASSERT_TRUE(temp.makeDir(hyou)) << "error " << GetLastError();
    // The directory's last byte looks like a backslash but is half a character. Taking it for a
    // separator would leave out the real one and glue "x.txt" to the directory name.
    CurrentDirectory inHyou(temp.file(hyou));
    ASSERT_TRUE(inHyou.changed());
    ksPathname path("x.txt");
    EXPECT_EQ(std::string(path.fullPath), temp.file(hyou) + "\\x.txt");
}

TEST_F(PathnameRelative, ResolvedPathTooLongIsRefused) {
    std::string deep = temp.path();
    // Each round adds 21 characters, so the loop ends between 200 and 220 if the start is shorter
    // than 200, which CreateDirectoryA still accepts. With the separator and the 104 characters
    // below, the result has at least 305, although the relative path alone is well within the
    // limit.
    while (deep.size() < 200) {
        deep += "\\" + std::string(20, 'd');
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
    }
    CurrentDirectory inDeep(deep);
    ASSERT_TRUE(inDeep.changed());
    std::string relative = std::string(100, 'r') + ".txt";
    ksPathname path(relative.c_str());
    EXPECT_EQ(path.errorCode, 123);
    expectEmpty(path, "current directory plus relative path over 260");
}

class PathnameFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.writeFile("a.txt", "abc"));
        ASSERT_TRUE(temp.makeDir("folder"));
    }
    TempDir temp;
};

TEST_F(PathnameFiles, ExistenceAndAttributes) {
    EXPECT_TRUE(ksPathname::IsExist(temp.file("a.txt").c_str()));
    // The name is treated as a search pattern, so wildcards are allowed and one matching entry is
    // enough.
    EXPECT_TRUE(ksPathname::IsExist(temp.file("*.txt").c_str())) << "a pattern matches";
    EXPECT_FALSE(ksPathname::IsExist(temp.file("b.txt").c_str()));
    EXPECT_FALSE(ksPathname::IsExist(""));
    EXPECT_FALSE(ksPathname::IsExist(nullptr));

    ksPathname file(temp.file("a.txt").c_str());
    WIN32_FIND_DATAA data = {};
    EXPECT_EQ(file.getStatus(&data), 0);
    EXPECT_TRUE(file.statusValid);
    EXPECT_EQ(data.nFileSizeLow, 3u);
    EXPECT_STREQ(data.cFileName, "a.txt");
    EXPECT_FALSE(file.isDirectory());
    EXPECT_FALSE(file.isReadOnly());

    ksPathname folder(temp.file("folder").c_str());
    EXPECT_TRUE(folder.isDirectory());

    // An attribute query on a missing file answers false; only errorCode tells this apart from an
    // attribute that is not set. Failures are not cached, so isArchive() asks the file system once
    // more.
    ksPathname missing(temp.file("none.txt").c_str());
    EXPECT_FALSE(missing.isDirectory());
    EXPECT_FALSE(missing.isArchive());
    EXPECT_EQ(missing.errorCode, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.statusValid) << "a failed fetch is tried again";
}

TEST_F(PathnameFiles, AttributesAreCachedUntilTheFileIsTouched) {
    ksPathname file(temp.file("a.txt").c_str());
    EXPECT_FALSE(file.isReadOnly());
    // Changed behind the object's back on purpose: the object cannot notice it and keeps answering
    // from its cached data until getStatus() fetches anew.
    ASSERT_TRUE(SetFileAttributesA(file.fullPath, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(file.isReadOnly()) << "cached";
    // A null output is allowed and just refreshes the cached data.
    file.getStatus(nullptr);
    EXPECT_TRUE(file.isReadOnly()) << "fetched again";
    // Windows refuses to delete a read-only file, so the attribute is taken off before the
    // temporary directory is cleaned up.
    SetFileAttributesA(file.fullPath, FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PathnameFiles, RenameKeepsTheStoredPath) {
    ksPathname file(temp.file("a.txt").c_str());
    // This query fills the cache, so that the check after the rename shows it being dropped.
    EXPECT_FALSE(file.isDirectory());
    EXPECT_TRUE(file.statusValid);
    EXPECT_EQ(file.rename(temp.file("b.txt").c_str(), 0), 0);
    // The object still names the old file, which no longer exists; whoever wants to go on with the
    // renamed file has to store the new path.
    EXPECT_EQ(std::string(file.fullPath), temp.file("a.txt"));
    EXPECT_FALSE(file.statusValid);
    EXPECT_FALSE(file.isArchive());
    EXPECT_EQ(file.errorCode, ERROR_FILE_NOT_FOUND) << "the next test fetched the old name again";
    EXPECT_TRUE(ksPathname::IsExist(temp.file("b.txt").c_str()));

    EXPECT_EQ(ksPathname::Rename(temp.file("none").c_str(), temp.file("c").c_str(), 0), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(temp.writeFile("c.txt", "c"));
    // Without flags an existing target is an error and both files stay, so the same call can be
    // repeated below with the flag that allows replacing.
    EXPECT_EQ(ksPathname::Rename(temp.file("b.txt").c_str(), temp.file("c.txt").c_str(), 0),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(
        ksPathname::Rename(temp.file("b.txt").c_str(), temp.file("c.txt").c_str(), MOVEFILE_REPLACE_EXISTING),
        0);
}

TEST_F(PathnameFiles, Remove) {
    ksPathname file(temp.file("a.txt").c_str());
    EXPECT_EQ(file.remove(), 0);
    EXPECT_FALSE(ksPathname::IsExist(file.fullPath));
    // The file is already gone here; remove() treats that as done and returns 0 instead of passing
    // on the error.
    EXPECT_EQ(file.remove(), 0) << "a missing file is no error";
    EXPECT_EQ(ksPathname::Remove(temp.file("folder").c_str()), ERROR_ACCESS_DENIED)
        << "a directory is not deleted another way";
    EXPECT_TRUE(ksPathname::IsExist(temp.file("folder").c_str()));
}

TEST(PathnameQueries, IsExecutable) {
    struct Case {
        const char* path;
        bool expected;
    };
    // Only the extension decides, whatever its case, and the file need not exist. "C:\exe" has a
    // file name but no extension and does not count.
    const Case cases[] = {{"C:\\RUN.EXE", true}, {"C:\\Setup.Com", true}, {"C:\\x.bat", true},
                          {"C:\\x.cmd", false},  {"C:\\x", false},        {"C:\\exe", false}};
    for (const Case& c : cases) {
        ksPathname path(c.path);
        EXPECT_EQ(path.isExecutable(), c.expected) << c.path;
    }
}

}  // namespace
