// The profile file over the real Win32 profile functions, on files of a
// temporary directory.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ksIniFile.h"
#include "temp_dir.h"

namespace {

// Drives ksIniFile over profile files on disk and checks both the text it writes and the values it
// reads back. setPath chooses the file first; successful puts set dirty, flush clears it, and the
// getters return defaults for absent entries. Some tests write the file directly to feed the
// readers unusual content. Fonts are stored as one entry per field under a common prefix and are
// compared here field by field, the face name as text, so bytes after its terminator do not count.
void expectSameFont(const LOGFONTA& got, const LOGFONTA& expected) {
    EXPECT_STREQ(got.lfFaceName, expected.lfFaceName);
    EXPECT_EQ(got.lfHeight, expected.lfHeight);
    EXPECT_EQ(got.lfWidth, expected.lfWidth);
    EXPECT_EQ(got.lfEscapement, expected.lfEscapement);
    EXPECT_EQ(got.lfOrientation, expected.lfOrientation);
    EXPECT_EQ(got.lfWeight, expected.lfWeight);
    EXPECT_EQ(got.lfItalic, expected.lfItalic);
    EXPECT_EQ(got.lfUnderline, expected.lfUnderline);
    EXPECT_EQ(got.lfStrikeOut, expected.lfStrikeOut);
    EXPECT_EQ(got.lfCharSet, expected.lfCharSet);
    EXPECT_EQ(got.lfOutPrecision, expected.lfOutPrecision);
    EXPECT_EQ(got.lfClipPrecision, expected.lfClipPrecision);
    EXPECT_EQ(got.lfQuality, expected.lfQuality);
    EXPECT_EQ(got.lfPitchAndFamily, expected.lfPitchAndFamily);
}

// temp is declared before ini, so ini is destroyed first and its final flush still finds the
// folder in place.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        ini.setPath(temp.file("Morvane.ini").c_str(), true);
        // setPath turns the extension into upper case; the helpers below use that spelling, so a
        // mismatch stops the test here.
        ASSERT_EQ(std::string(ini.path.fullPath), profile());
    }
    std::string profile() const { return temp.file("Morvane.INI"); }
    std::string fileText() const { return temp.readFile("Morvane.INI"); }
    // Writes the profile file behind the object's back.
    void writeProfile(const std::string& text) { ASSERT_TRUE(temp.writeFile("Morvane.INI", text)); }

    TempDir temp;
    ksIniFile ini{"Morvane"};
};

TEST(IniFilePath, DirectorySettingNameAndIni) {
    TempDir temp;
    struct Case {
        std::string given;
        bool useName;
        std::string settingName;
        std::string profile;
    };
    // The extension given is replaced, or added when there is none: Morvane.cfg and Morvane both
    // end as Morvane.INI. Without useName the setting name stays empty and the file name is the
    // bare extension.
    const Case cases[] = {
        {temp.file("Morvane.ini"), true, "Morvane", temp.file("Morvane.INI")},
        {temp.file("Morvane.cfg"), true, "Morvane", temp.file("Morvane.INI")},
        {temp.file("Morvane"), true, "Morvane", temp.file("Morvane.INI")},
        {temp.file("Morvane.ini"), false, "", temp.file(".INI")},
    };
    for (const Case& c : cases) {
        ksIniFile ini("Morvane");
        ini.setPath(c.given.c_str(), c.useName);
        EXPECT_EQ(ini.settingName, c.settingName) << c.given;
        EXPECT_EQ(std::string(ini.path.fullPath), c.profile) << c.given;
        EXPECT_STREQ(ini.objectName, "ksSetting");
        EXPECT_EQ(ini.section, "Morvane");
    }
}

TEST(IniFilePath, RefusedPathFallsBackToTheCurrentDirectory) {
    TempDir temp;
    CurrentDirectory inTemp(temp.path());
    ASSERT_TRUE(inTemp.changed());
    // 3 + 300 + 12 = 315 characters, more than the path can hold. The file name is lost along with
    // the directory, although useName is true, so the result is the bare .INI in the current
    // directory.
    std::string overlong = "C:\\" + std::string(300, 'p') + "\\Morvane.ini";
    ksIniFile ini("Morvane");
    ini.setPath(overlong.c_str(), true);
    EXPECT_EQ(std::string(ini.path.fullPath), temp.file(".INI"));
}

TEST(IniFilePath, ComposedNameTooLongWritesNothing) {
    TempDir temp;
    // The one subtracted is for the separator that file() puts between folder and name, which
    // makes the path exactly 260 characters. It is the added .INI that takes it over the limit.
    std::string given = temp.file(std::string(260 - temp.path().size() - 1, 'n'));
    ASSERT_EQ(given.size(), 260u);
    ksIniFile ini("Morvane");
    ini.setPath(given.c_str(), true);
    EXPECT_STREQ(ini.path.fullPath, "") << "264 characters cannot be stored";
    EXPECT_FALSE(ini.putString("k", "v")) << "no profile file of the system's choosing is written";
    EXPECT_FALSE(ini.dirty);
    char text[16];
    // With an empty path the readers give back their defaults; 3 is the length of def.
    EXPECT_EQ(ini.getString("k", text, "def", sizeof text), 3);
    EXPECT_STREQ(text, "def");
    EXPECT_EQ(ini.getInt("k", 7), 7);
    EXPECT_EQ(ini.getFloat("k", 2.5f), 2.5f);
}

TEST_F(IniFileTest, ValuesAreStoredInTheirTextForm) {
    EXPECT_TRUE(ini.putString("targetName", "obj1"));
    EXPECT_TRUE(ini.putString("baseName", "\x95\x5C\x83\x5C"));
    EXPECT_TRUE(ini.putInt("current", -12, "%d"));
    EXPECT_TRUE(ini.putFloat("range", 1.0f, "%f"));
    EXPECT_TRUE(ini.putFloat("quarter", 0.25f, "%f"));
    // The index is put into the key pattern, so item%d with 3 is stored under item3; the last
    // argument formats the value.
    EXPECT_TRUE(ini.putIntIndex("item%d", 3, 42, "%d"));
    EXPECT_TRUE(ini.putFloatIndex("f%d", 2, 0.5f, "%.2f"));
    EXPECT_TRUE(ini.dirty);
    // The file is compared directly below, so pending writes are flushed first.
    ini.flush();
    EXPECT_FALSE(ini.dirty);

    EXPECT_EQ(fileText(),
              "[Morvane]\r\ntargetName=obj1\r\nbaseName=\x95\x5C\x83\x5C\r\ncurrent=-12\r\nrange=1.000000\r\n"
              "quarter=0.250000\r\nitem3=42\r\nf2=0.50\r\n");

    char text[256];
    // The length counts bytes, not characters: two double-byte characters give 4. Their trail
    // bytes are 0x5C and have to come back unchanged.
    EXPECT_EQ(ini.getString("baseName", text), 4);
    EXPECT_STREQ(text, "\x95\x5C\x83\x5C");
    EXPECT_EQ(ini.getInt("current", 0), -12);
    EXPECT_EQ(ini.getIntIndex("item%d", 3, 0), 42);
    EXPECT_EQ(ini.getFloat("range", 0.0f), 1.0f);
    EXPECT_EQ(ini.getFloatIndex("f%d", 2, 0.0f), 0.5f);
}

TEST_F(IniFileTest, MissingEmptyAndNonNumericValues) {
    // range stands under another section, so for this object it is a missing key.
    writeProfile("[Morvane]\r\nempty=\r\nword=abc\r\nnum=12abc\r\n[Other]\r\nrange=9\r\n");
    char text[32];
    struct StringCase {
        const char* key;
        const char* expected;
    };
    // An empty entry is an empty text to getString; the typed readers take
    // their default for it.
    const StringCase strings[] = {{"missing", "def"}, {"empty", ""}, {"word", "abc"}};
    for (const StringCase& c : strings) {
        ini.getString(c.key, text, "def", sizeof text);
        EXPECT_STREQ(text, c.expected) << c.key;
    }
    struct FloatCase {
        const char* key;
        float expected;
    };
    // A missing or empty entry gives the default, but a text that is present is converted: abc has
    // no leading number and gives 0, 12abc gives 12.
    const FloatCase floats[] = {
        {"range", 1.0f}, {"missing", 1.0f}, {"empty", 1.0f}, {"word", 0.0f}, {"num", 12.0f}};
    for (const FloatCase& c : floats) EXPECT_EQ(ini.getFloat(c.key, 1.0f), c.expected) << c.key;
    EXPECT_EQ(ini.getInt("range", 5), 5) << "another section's key";
    EXPECT_EQ(ini.getInt("word", 5), 0);

    ksIniFile other("Morvane");
    // The folder none does not exist, so there is no file to open and the reads take their
    // defaults.
    other.setPath(temp.file("none\\Morvane.ini").c_str(), true);
    EXPECT_EQ(other.getInt("current", 4), 4) << "a missing file";
    other.getString("targetName", text, "", sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(IniFileTest, BoundedReads) {
    writeProfile("[Morvane]\r\nneg=-3\r\nbig=9\r\nhalf=0.5\r\nnan=abc\r\n");
    struct IntCase {
        const char* key;
        int def, minimum, maximum, expected;
    };
    // The lower bound is applied before the upper one. For big with bounds 10 and 5, the stored 9
    // is raised to 10 and then lowered to 5; the other order would end at 10. A default is clamped
    // as well: 7 within 0..5 gives 5.
    const IntCase ints[] = {
        {"missing", 7, 0, 5, 5}, {"neg", 7, 0, 5, 0},   {"big", 0, 0, 5, 5},
        {"big", 0, 10, 5, 5},    {"neg", 0, -5, 5, -3},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(ini.getInt(c.key, c.def, c.minimum, c.maximum), c.expected)
            << c.key << " within " << c.minimum << ".." << c.maximum;

    struct FloatCase {
        const char* key;
        float def, minimum, maximum, expected;
    };
    // The entry named nan holds abc, which reads as 0 and is raised to 0.25; it does not produce a
    // NaN.
    const FloatCase floats[] = {
        {"missing", 5.0f, 0.0f, 1.0f, 1.0f},  // the default is clamped too
        {"missing", 0.5f, 2.0f, 1.0f, 1.0f},  // crossed bounds: the maximum wins
        {"half", 9.0f, 1.0f, 2.0f, 1.0f},    {"half", 9.0f, 0.0f, 1.0f, 0.5f},
        {"nan", 9.0f, 0.25f, 1.0f, 0.25f},
    };
    for (const FloatCase& c : floats)
        EXPECT_EQ(ini.getFloat(c.key, c.def, c.minimum, c.maximum), c.expected)
            << c.key << " within " << c.minimum << ".." << c.maximum;
    // Comparisons with a NaN are false, so neither bound replaces it. A caller that passes a NaN
    // default has to expect one back.
    EXPECT_TRUE(std::isnan(ini.getFloat("missing", NAN, 0.0f, 1.0f))) << "not a number stays unchanged";

    ini.putIntIndex("item%d", 1, -8, "%d");
    EXPECT_EQ(ini.getIntIndex("item%d", 1, 0, -5, 5), -5);
    ini.putFloatIndex("f%d", 1, 3.0f, "%f");
    EXPECT_EQ(ini.getFloatIndex("f%d", 1, 0.0f, 0.0f, 2.0f), 2.0f);
}

TEST_F(IniFileTest, OverlongTextsAreCut) {
    std::string longValue(600, 'v');
    // 504 characters whose significant digits come first, so the value is 0.5 even when the tail
    // is cut.
    std::string longNumber = "0.5" + std::string(500, '0') + "1";
    writeProfile("[Morvane]\r\ns=" + longValue + "\r\nf=" + longNumber + "\r\n");

    char text[300];
    // The fill makes a write past the given size visible: 255 characters and the terminator use
    // indexes 0 to 255, and index 256 must still hold the mark.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(ini.getString("s", text, "", 256), 255);
    EXPECT_EQ(std::string(text), std::string(255, 'v'));
    EXPECT_EQ(text[256], '#');
    EXPECT_EQ(ini.getFloat("f", 0.0f), 0.5f);

    // The composed key would have 121 characters. Cut to 79, it loses the index, so different
    // indexes under such a pattern share one entry.
    std::string longKeyPattern = std::string(120, 'k') + "%d";
    EXPECT_TRUE(ini.putIntIndex(longKeyPattern.c_str(), 5, 1, "%d"));
    EXPECT_EQ(ini.getInt(std::string(79, 'k').c_str(), 0), 1) << "composed keys hold 79 characters";

    std::string longFormat = std::string(100, 'x') + "%d";
    EXPECT_TRUE(ini.putInt("i", 1, longFormat.c_str()));
    ini.getString("i", text, "", sizeof text);
    EXPECT_EQ(std::string(text), std::string(79, 'x')) << "value texts hold 79 characters";
    // Only the conversion at position 100 is exchanged, since a float needs %f. It lies beyond the
    // 79 characters kept, so the number itself is not stored.
    EXPECT_TRUE(ini.putFloat("g", 1.0f, longFormat.replace(100, 2, "%f").c_str()));
    ini.getString("g", text, "", sizeof text);
    EXPECT_EQ(std::string(text), std::string(79, 'x'));
}

TEST_F(IniFileTest, HostileFileGivesDefaults) {
    const char binary[] = "\xff\xfe[\0\x01=]]]\r\n[Morvane\r\n=====\r\n";
    // The explicit length keeps the zero byte inside the text and drops the literal's own
    // terminator; building the string from the pointer alone would stop at the zero byte.
    std::string garbage(binary, sizeof binary - 1);
    garbage += std::string(5000, '[') + "\r\n" + std::string(70000, 'x') + "=1\r\n";
    writeProfile(garbage);
    char text[32];
    ini.getString("targetName", text, "d", sizeof text);
    EXPECT_STREQ(text, "d");
    // The default lies strictly inside the bounds, so a number wrongly read from the garbage and
    // then clamped to a bound would still differ from it.
    EXPECT_EQ(ini.getInt("current", 3, 0, 5), 3);
    EXPECT_EQ(ini.getFloat("range", 1.0f, 0.0f, 10.0f), 1.0f);
}

TEST_F(IniFileTest, UnwritableFileReportsFalse) {
    ASSERT_TRUE(temp.makeDir("Morvane.INI"));  // a folder where the file should be
    EXPECT_FALSE(ini.putString("k", "v"));
    EXPECT_FALSE(ini.putInt("i", 1, "%d"));
    EXPECT_FALSE(ini.putFloat("f", 1.0f, "%f"));
    // A failed write leaves nothing to flush, so dirty stays false.
    EXPECT_FALSE(ini.dirty);
    LOGFONTA font = {};
    std::strcpy(font.lfFaceName, "MS UI Gothic");
    ini.saveFont("font", font);  // ignores the failures
    char text[8];
    ini.getString("k", text, "", sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(IniFileTest, NullTextsDeleteNothing) {
    writeProfile("[Morvane]\r\ntargetName=obj1\r\nrange=2.000000\r\n");
    // The Win32 write function takes a null key as an order to delete the section and a null value
    // as one to delete the entry. The object has to refuse nulls before calling it, or stored
    // settings would vanish.
    EXPECT_FALSE(ini.putString(nullptr, "v"));
    EXPECT_FALSE(ini.putString("targetName", nullptr));
    EXPECT_FALSE(ini.writeString(nullptr, "range", "1"));
    ini.flush();
    EXPECT_EQ(fileText(), "[Morvane]\r\ntargetName=obj1\r\nrange=2.000000\r\n");
}

TEST_F(IniFileTest, DestructionFlushes) {
    {
        // The inner scope ends the writer's life before the file is read; no explicit flush is
        // made, so the destructor has to do it.
        ksIniFile writer("Morvane");
        writer.setPath(temp.file("Morvane.ini").c_str(), true);
        writer.putInt("one2one", 1, "%d");
    }
    EXPECT_EQ(fileText(), "[Morvane]\r\none2one=1\r\n");
}

TEST_F(IniFileTest, FontsRoundTrip) {
    LOGFONTA font = {};
    // The fields have different values, so two fields exchanged on saving or loading would show in
    // the comparison.
    font.lfHeight = -13;
    font.lfWidth = 7;
    font.lfEscapement = 900;
    font.lfOrientation = -900;
    font.lfWeight = FW_BOLD;
    font.lfItalic = 1;
    font.lfUnderline = 255;
    font.lfStrikeOut = 0;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 5;
    font.lfPitchAndFamily = 0x31;
    std::strcpy(font.lfFaceName, "\x82\x6c\x82\x72 Gothic");
    ini.saveFont("font", font);
    EXPECT_FALSE(ini.dirty) << "saveFont flushes";

    LOGFONTA loaded;
    // The fill differs from the saved values, so a field that loadFont leaves unset does not pass
    // as loaded.
    std::memset(&loaded, 0x7f, sizeof loaded);
    EXPECT_EQ(ini.loadFont("font", loaded), 1);
    expectSameFont(loaded, font);
    EXPECT_NE(fileText().find("fontlfHeight=-13\r\n"), std::string::npos);
    // Fields are stored in decimal: 0x31 is written as 49.
    EXPECT_NE(fileText().find("fontlfPitchAndFamily=49\r\n"), std::string::npos);

    // A face name is enough for loadFont to succeed. 257 is 0x101, of which a byte field keeps 1.
    writeProfile("[Morvane]\r\nxlfFaceName=Arial\r\nxlfItalic=257\r\n");
    std::memset(&loaded, 0, sizeof loaded);
    EXPECT_EQ(ini.loadFont("x", loaded), 1);
    EXPECT_EQ(loaded.lfHeight, 16) << "missing height";
    EXPECT_EQ(loaded.lfItalic, 1) << "the low eight bits";
}

TEST_F(IniFileTest, EmptyFaceNameAndFallback) {
    LOGFONTA font = {};
    font.lfHeight = 20;
    ini.saveFont("font", font);
    // With an empty face name only that entry is written; the height of 20 is not stored.
    EXPECT_EQ(fileText(), "[Morvane]\r\nfontlfFaceName=\r\n");

    LOGFONTA fallback = {};
    fallback.lfHeight = -11;
    std::strcpy(fallback.lfFaceName, "Fallback");
    LOGFONTA loaded = {};
    loaded.lfWeight = 123;
    // An empty face name counts as no font: the result is 0 and the whole fallback is copied,
    // replacing the weight of 123.
    EXPECT_EQ(ini.loadFont("font", loaded, &fallback), 0);
    EXPECT_EQ(std::memcmp(&loaded, &fallback, sizeof loaded), 0);

    loaded = LOGFONTA{};
    loaded.lfWeight = 123;
    // Without a fallback a failed load leaves the caller's font untouched, so callers can set
    // their defaults beforehand.
    EXPECT_EQ(ini.loadFont("none", loaded), 0);
    EXPECT_EQ(loaded.lfWeight, 123) << "left as it was";
}

TEST_F(IniFileTest, LongFaceNamesAndPrefixesAreCut) {
    writeProfile("[Morvane]\r\nfontlfFaceName=" + std::string(40, 'f') + "\r\n");
    LOGFONTA loaded;
    // The face name array has 32 bytes. The fill leaves no zero byte in it, so the 31 characters
    // end correctly only if loadFont writes the terminator.
    std::memset(&loaded, '#', sizeof loaded);
    EXPECT_EQ(ini.loadFont("font", loaded), 1);
    EXPECT_EQ(std::string(loaded.lfFaceName), std::string(31, 'f'));

    LOGFONTA unterminated = {};
    // All 32 bytes are filled with no terminator, so saving has to stop by the array's size; 31
    // characters are stored.
    std::memset(unterminated.lfFaceName, 'u', sizeof unterminated.lfFaceName);
    std::string prefix(200, 'p');
    ini.saveFont(prefix.c_str(), unterminated);
    char text[64];
    // The prefix is cut to 95 characters and the field name is added after that, so the field name
    // survives whole. Cutting the finished key instead could make several fields share one entry.
    ini.getString((std::string(95, 'p') + "lfFaceName").c_str(), text, "", sizeof text);
    EXPECT_EQ(std::string(text), std::string(31, 'u'));
}

// A derived store sees every string and float operation; integers go to the
// profile file directly.
class RecordingIniFile : public ksIniFile {
public:
    RecordingIniFile() : ksIniFile("Morvane") {}
    // The call is noted and then passed on, so the profile file still receives the value and later
    // reads find it.
    bool writeString(const char* sectionName, const char* key, const char* value) override {
        calls.push_back(std::string("write ") + key);
        return ksIniFile::writeString(sectionName, key, value);
    }
    int readString(const char* sectionName, const char* key, char* buffer, const char* def,
                   int size) override {
        calls.push_back(std::string("read ") + key);
        return ksIniFile::readString(sectionName, key, buffer, def, size);
    }
    std::vector<std::string> calls;
};

TEST(IniFileRouting, StringsAndFloatsPassThroughTheVirtualOperations) {
    TempDir temp;
    RecordingIniFile ini;
    ini.setPath(temp.file("Morvane.ini").c_str(), true);
    char text[16];
    ini.putString("s", "x");
    ini.putInt("i", 1, "%d");
    ini.putFloatIndex("f%d", 1, 1.0f, "%f");
    ini.getString("s", text);
    ini.getInt("i", 0);
    ini.getIntIndex("i%d", 1, 0);
    ini.getFloat("f1", 0.0f);
    LOGFONTA font = {};
    ini.loadFont("p", font);
    // putInt shows up as a write, but getInt and getIntIndex leave no trace, so overriding
    // readString does not affect integer reads. For the font only the face name's read is listed.
    EXPECT_EQ(ini.calls, (std::vector<std::string>{"write s", "write i", "write f1", "read s", "read f1",
                                                   "read plfFaceName"}));
}

class IniFileCommaLocale : public IniFileTest {
protected:
    void SetUp() override {
        // The base fixture has to set the path first, since its ini is the object under test.
        IniFileTest::SetUp();
        // setlocale returns a pointer to storage that a later call may overwrite, so the name is
        // copied into a string before the locale changes.
        previous = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "French_France.1252"), nullptr);
    }
    // The locale belongs to the whole process; left in place, it would change number formatting in
    // later tests.
    void TearDown() override { std::setlocale(LC_ALL, previous.c_str()); }
    std::string previous;
};

// In this locale the C library prints 1.0 as 1,000000 and stops reading 1.5 at the full stop,
// giving 1. The expected values therefore show that both directions are independent of the locale.
TEST_F(IniFileCommaLocale, FloatsKeepTheFullStop) {
    ini.putFloat("range", 1.0f, "%f");
    ini.flush();
    EXPECT_EQ(fileText(), "[Morvane]\r\nrange=1.000000\r\n");
    writeProfile("[Morvane]\r\nrange=1.5\r\n");
    EXPECT_EQ(ini.getFloat("range", 0.0f), 1.5f);
}

}  // namespace
