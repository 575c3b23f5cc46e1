// The object base: names, error texts and when a report reaches the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbout_capture.h"
#include "ksObject.h"

namespace {

// The display level is shared by all objects and would outlast a test that changes it. Resetting
// it on both sides keeps the tests independent of their order, also for tests outside this
// fixture.
class ObjectReports : public testing::Test {
protected:
    void SetUp() override {
        ksObject::ResetViewError();
        dboutLines.clear();
    }
    void TearDown() override { ksObject::ResetViewError(); }
};

TEST(ObjectErrorString, TableRowsAndMadeUpTexts) {
    struct Case {
        int code;
        const char* expected;
    };
    // A code without a table row gets a text made from its number. The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {-1, "エラーが発生しました"},
        {0, "正常終了"},
        {2, "ファイルが見つからない"},
        {13, "不正なデータ"},
        {15, "不正なドライブ"},
        {16, "カレントディレクトリのエラー"},
        {23, "CRC エラー"},
        {26, "DOS のディスクでない"},
        {34, "壊れたディスク名"},
        {123, "無効な名前"},
        {2250, "接続していない"},
        {14, "<<error: 14>>"},
        {-9999, "<<error: -9999>>"},
        {-2147483647 - 1, "<<error: -2147483648>>"},
        {35, "<<error: 35>>"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filled with a visible character so that a copy without its closing NUL shows up as a
        // wrong text.
        std::memset(buffer, 'x', sizeof buffer);
        const char* text = ksObject::ErrorString(c.code, buffer);
        ASSERT_NE(text, nullptr) << "code " << c.code;
        EXPECT_STREQ(text, c.expected) << "code " << c.code;
        EXPECT_STREQ(buffer, c.expected) << "copy of code " << c.code;
        EXPECT_STREQ(ksObject::ErrorString(c.code, nullptr), c.expected)
            << "code " << c.code << " without buffer";
    }
}

TEST(ObjectErrorString, LongestTextFitsTheStatedRoom) {
    // Callers give 29 bytes for a table text and 23 for a made-up one.
    size_t longest = 0;
    // The range takes in the table codes listed above, the highest being 2250. The limits are one
    // less than the stated room, for the NUL: "<<error: -2147483648>>" has 9 + 11 + 2 = 22
    // characters and needs 23 bytes.
    for (int code = -2; code <= 2300; ++code) {
        size_t length = std::strlen(ksObject::ErrorString(code, nullptr));
        if (length > longest) longest = length;
    }
    EXPECT_LE(longest, 28u);
    EXPECT_LE(std::strlen(ksObject::ErrorString(-2147483647 - 1, nullptr)), 22u);
}

TEST(ObjectName, StoredAndCutAtEightyCharacters) {
    ksObject object("ksWin");
    EXPECT_STREQ(object.name(), "ksWin");
    EXPECT_EQ(object.errorCode, 0);
    // An own level of -1 means that the object follows the shared display level.
    EXPECT_EQ(object.viewLevel, -1);
    EXPECT_FALSE(object.ownsHandle);

    std::string hundred(100, 'n');
    object.name(hundred.c_str());
    EXPECT_EQ(std::string(object.name()), std::string(80, 'n'));

    object.name(nullptr);
    EXPECT_STREQ(object.name(), "");
}

TEST_F(ObjectReports, LevelDecidesWhetherTheTraceSeesTheReport) {
    ksObject object("ksPathname");

    EXPECT_EQ(object.viewError(5, "store", 3), 5);
    EXPECT_EQ(object.errorCode, 5);
    // The message reads dboutLines[0] only if the check fails, and then the list has at least one
    // line.
    EXPECT_TRUE(dboutLines.empty()) << "level 3 is not above the display level 3: " << dboutLines[0];

    // The level must be strictly above the display level, here 3. The code is stored and returned
    // either way; the level affects the trace alone.
    EXPECT_EQ(object.viewError(5, "store", 4), 5);
    ASSERT_EQ(dboutLines.size(), 1u);
    EXPECT_EQ(dboutLines[0], "<<ksPathname::store アクセスが拒否された>>\n");

    dboutLines.clear();
    // Code 0 means success: it clears the stored error and is not traced, however high the level.
    EXPECT_EQ(object.viewError(0, "store", 9), 0);
    EXPECT_EQ(object.errorCode, 0);
    EXPECT_TRUE(dboutLines.empty());

    // An absent method name is replaced by "error". The doubled brackets arise because the made-up
    // text for code 14 brings its own pair.
    EXPECT_EQ(object.viewError(14, nullptr, 9), 14);
    ASSERT_EQ(dboutLines.size(), 1u);
    EXPECT_EQ(dboutLines[0], "<<ksPathname::error <<error: 14>>>>\n");
}

// The static form has no object name, so the trace line starts with "::", but it follows the same
// strict level rule: 3 is silent, 4 is traced.
TEST_F(ObjectReports, ObjectFreeReportsStoreNothing) {
    EXPECT_EQ(ksObject::ViewError(0, "x", 9), 0);
    EXPECT_EQ(ksObject::ViewError(2, nullptr, 3), 2);
    EXPECT_TRUE(dboutLines.empty());
    EXPECT_EQ(ksObject::ViewError(2, nullptr, 4), 2);
    ASSERT_EQ(dboutLines.size(), 1u);
    EXPECT_EQ(dboutLines[0], "<<::error ファイルが見つからない>>\n");
}

TEST_F(ObjectReports, DisplayLevels) {
    ksObject object("ksFind");
    EXPECT_EQ(ksObject::ViewErrorLevel(10), 10);
    EXPECT_EQ(object.viewErrorLevel(), 10);
    EXPECT_EQ(object.viewError(5, "open", 9), 5);
    EXPECT_TRUE(dboutLines.empty()) << "level 9 is below 10";

    EXPECT_EQ(ksObject::ResetViewError(), 3);
    EXPECT_EQ(ksObject::ViewErrorLevel(), 3);

    // An own level of 0 or more overrides the shared one for this object alone. Its
    // resetViewError() returns to -1, after which the shared level of 3 applies again.
    object.viewLevel = 0;
    EXPECT_EQ(object.viewErrorLevel(), 0);
    EXPECT_EQ(object.viewError(5, "open", 1), 5);
    EXPECT_EQ(dboutLines.size(), 1u) << "the object's own level 0 lets level 1 through";

    EXPECT_EQ(object.resetViewError(), -1);
    EXPECT_EQ(object.viewErrorLevel(), 3);
}

}  // namespace
