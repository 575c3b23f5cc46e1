// Multibyte string utilities and locale-independent number texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "ksNumber.h"
#include "ksUtl1.h"

namespace {

// 表 and ソ in CP932: their trail byte is the backslash byte 0x5C.
const char hyou[] = "\x95\x5C";
const char so[] = "\x83\x5C";

TEST(Strncpy, CopiesWholeCharactersOnly) {
    struct Case {
        std::string source;
        int capacity;
        std::string expected;
    };
    // The capacity includes the closing NUL: 3 leaves room for "ab" only. The two-byte character
    // after "ab" needs 2 + 2 + 1 = 5 bytes, so with 4 it is left out whole. The copy also ends
    // there, even if a later one-byte character would still fit.
    const Case cases[] = {
        {"abc", 3, "ab"},
        {"abc", 4, "abc"},
        {"abc", 1, ""},
        {"", 5, ""},
        {std::string("ab") + hyou, 4, "ab"},  // the lead byte alone never ends the copy
        {std::string("ab") + hyou, 5, std::string("ab") + hyou},
        {std::string(hyou) + "x", 2, ""},
        {std::string("ab") + hyou + "c", 4, "ab"},  // stops at the first character that does not fit
        {"a\x81", 5, "a\x81"},                      // a high byte before the NUL is one character
    };
    for (const Case& c : cases) {
        char destination[16];
        // The filler makes a write behind the capacity visible; the largest capacity is 5, so the
        // byte checked below lies within the 16.
        std::memset(destination, '#', sizeof destination);
        int copied = ksStrncpy(destination, c.source.c_str(), c.capacity);
        EXPECT_EQ(std::string(destination), c.expected)
            << "source " << c.source << ", capacity " << c.capacity;
        EXPECT_EQ(copied, static_cast<int>(c.expected.size())) << "source " << c.source;
        EXPECT_EQ(destination[c.capacity], '#') << "wrote past capacity " << c.capacity;
    }
}

TEST(Strncpy, RefusesAbsentTextsAndNoRoom) {
    char destination[4] = "xyz";
    EXPECT_EQ(ksStrncpy(destination, "abc", 0), -1);
    EXPECT_EQ(ksStrncpy(destination, "abc", -5), -1);
    EXPECT_EQ(ksStrncpy(destination, nullptr, 4), -1);
    EXPECT_EQ(ksStrncpy(nullptr, "abc", 4), -1);
    // All the refusals return -1 before writing anything, so the old text is still there.
    EXPECT_STREQ(destination, "xyz");
}

TEST(Mbschr, TrailByteIsNoMatch) {
    // The bytes are a, 95, 5C, 5C, b. The backslash at index 2 is the second half of the
    // character, so the right answer is index 3.
    std::string text = std::string("a") + hyou + "\\b";
    const char* found = ksMbschr(text.c_str(), '\\');
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - text.c_str(), 3) << "the backslash after the two-byte character";
    EXPECT_EQ(ksMbschr(hyou, '\\'), nullptr);
    EXPECT_EQ(ksMbschr("abc", 'z'), nullptr);
}

TEST(BlankCut, TrimsControlsAndBlanksOnly) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // High bytes are negative where char is signed, so a plain comparison with the blank would
    // take them for control characters and cut them off.
    const Case cases[] = {
        {"  abc\t\n", "abc"}, {"   ", ""},         {"", ""},
        {"a b", "a b"},       {"\x01\x1f x", "x"}, {"\x95\x5C ", "\x95\x5C"},  // high bytes are never removed
        {" \x81", "\x81"},
    };
    for (const Case& c : cases) {
        // The text is trimmed in place, so the literal has to be copied into a writable buffer.
        char text[32];
        std::strcpy(text, c.text);
        ksBlankCut(text);
        EXPECT_STREQ(text, c.expected) << "text [" << c.text << "]";
    }
}

TEST(AdjustDir, AddRemoveAndKeepTheRoot) {
    struct Case {
        std::string text;
        int mode;
        std::string expected;
    };
    // '+' makes sure of one closing backslash, even on an empty text, and '-' takes off a single
    // one, also from a root. 'r' removes it too but keeps a drive root usable: "C:" and "C:\" both
    // end as "C:\". A trail byte 0x5C at the end is no separator in any mode.
    const Case cases[] = {
        {"C:\\Data", '+', "C:\\Data\\"},
        {"C:\\Data\\", '+', "C:\\Data\\"},
        {"", '+', "\\"},
        {"C:\\Data\\", '-', "C:\\Data"},
        {"C:\\Data\\\\", '-', "C:\\Data\\"},
        {"C:\\", '-', "C:"},
        {"C:\\Data", '-', "C:\\Data"},
        {"C:", 'r', "C:\\"},
        {"C:\\", 'r', "C:\\"},
        {"C:\\Data\\", 'r', "C:\\Data"},
        {"C", 'r', "C"},
        {std::string("C:\\") + hyou, '+', std::string("C:\\") + hyou + "\\"},
        {std::string("C:\\") + so, '-', std::string("C:\\") + so},
        {std::string("C:\\") + so, 'r', std::string("C:\\") + so},
        {std::string("C:\\") + hyou + "\\", '-', std::string("C:\\") + hyou},
    };
    for (const Case& c : cases) {
        // The text is changed in place and may grow by one character, for which the buffer must
        // have room.
        char text[32];
        std::strcpy(text, c.text.c_str());
        ksAdjustDir(text, c.mode);
        EXPECT_EQ(std::string(text), c.expected) << "text [" << c.text << "], mode " << char(c.mode);
    }
}

TEST(FloatText, FormatsWithAFullStop) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"%f", 1.0, "1.000000"},        {"%f", 0.25, "0.250000"}, {"%f", -12.5, "-12.500000"},
        {"%.2f", 3.14159, "3.14"},      {"%g", 0.5, "0.5"},       {"%e", 1500.0, "1.500000e+03"},
        {"r=%f%%", 2.0, "r=2.000000%"},
    };
    for (const Case& c : cases) {
        char text[80];
        // Returns the number of characters written without the NUL; "%%" counts as the one percent
        // sign it produces.
        int length = ksFormatFloat(text, sizeof text, c.format, c.value);
        EXPECT_STREQ(text, c.expected) << "format " << c.format;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected))) << "format " << c.format;
    }
}

TEST(FloatText, FormatCutsToTheBufferAndRefusesOtherConversions) {
    char text[8];
    std::memset(text, '#', sizeof text);
    // The full text "123.000000" is cut to 4 characters and the NUL. The result is the length
    // actually stored, not the length the whole text would have had.
    EXPECT_EQ(ksFormatFloat(text, 5, "%f", 123.0), 4);
    EXPECT_STREQ(text, "123.");
    EXPECT_EQ(text[5], '#');

    // The format must hold exactly one conversion, and it must be a floating-point one. A refusal
    // returns -1 and leaves an empty text if there is a buffer to write to.
    EXPECT_EQ(ksFormatFloat(text, sizeof text, "%d", 1.0), -1) << "an integer conversion would read garbage";
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ksFormatFloat(text, sizeof text, "%f %f", 1.0), -1);
    EXPECT_EQ(ksFormatFloat(text, sizeof text, "%s", 1.0), -1);
    EXPECT_EQ(ksFormatFloat(text, 0, "%f", 1.0), -1);
    EXPECT_EQ(ksFormatFloat(nullptr, 8, "%f", 1.0), -1);
}

TEST(FloatText, ParsesTheAtofGrammar) {
    struct Case {
        const char* text;
        double expected;
        int consumed;
    };
    // Leading blanks count as consumed: "  -0.25x" takes 2 + 5 = 7 characters. An exponent without
    // digits is left over, so "7e" consumes 1, and hexadecimal is not recognised, so "0x1A" stops
    // after the 0. Without a digit nothing is consumed and the end is the start of the text.
    const Case cases[] = {
        {"1.5", 1.5, 3},    {"  -0.25x", -0.25, 7}, {"+3", 3.0, 2}, {"1.", 1.0, 2},   {".5", 0.5, 2},
        {"2e3", 2000.0, 3}, {"2E-1z", 0.2, 4},      {"7e", 7.0, 1}, {"1,5", 1.0, 1},  {"abc", 0.0, 0},
        {"", 0.0, 0},       {".", 0.0, 0},          {"-", 0.0, 0},  {"0x1A", 0.0, 1}, {"\t\n 4", 4.0, 4},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(ksParseFloat(c.text, &end), c.expected) << "text [" << c.text << "]";
        EXPECT_EQ(end - c.text, c.consumed) << "text [" << c.text << "]";
    }
    EXPECT_EQ(ksParseFloat(nullptr), 0.0);
    // A number too large for a double becomes infinity rather than an error.
    EXPECT_TRUE(std::isinf(ksParseFloat("1e999")));
}

// The host may set a C locale whose decimal point is a comma.
class CommaLocale : public testing::Test {
protected:
    void SetUp() override {
        // A null locale only asks for the current one. The answer is copied into a string because
        // the next setlocale call may overwrite the runtime's buffer.
        previous = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "French_France.1252"), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // The locale belongs to the whole process, so leaving the comma in place would change number
    // texts in later tests.
    void TearDown() override { std::setlocale(LC_ALL, previous.c_str()); }
    std::string previous;
};

TEST_F(CommaLocale, TextsKeepTheFullStop) {
    char text[80];
    // The C runtime's own printf and strtod families would follow the locale here and write
    // "1,000000" or stop at the full stop.
    ksFormatFloat(text, sizeof text, "%f", 1.0);
    EXPECT_STREQ(text, "1.000000");
    EXPECT_DOUBLE_EQ(ksParseFloat("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(ksParseFloat("1,5"), 1.0) << "the comma does not belong to the number";
}

}  // namespace
