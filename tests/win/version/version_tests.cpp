// The built DLL's version information, read back through the version API the
// way a file's properties page reads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// An empty vector means failure: the size query gives 0 when no version information can be found,
// and a failed read clears the buffer.
std::vector<char> readVersionInfo(const char* path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data())) info.clear();
    return info;
}

// The string table that the translation list names first, as "040904b0".
std::string firstTranslationBlock(std::vector<char>& info) {
    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < 2 * sizeof(WORD))
        return "";
    // Language 0x0409 and code page 0x04b0 print as 040904b0. Four digits for each WORD plus the
    // terminator take nine bytes.
    char block[16];
    wsprintfA(block, "%04x%04x", translation[0], translation[1]);
    return block;
}

class DllVersion : public testing::Test {
protected:
    void SetUp() override {
        info = readVersionInfo("MorvaneObj.dll");
        ASSERT_FALSE(info.empty()) << "MorvaneObj.dll has no version information (error " << GetLastError()
                                   << ")";
    }
    // VerQueryValueA hands out pointers into this buffer, not copies, so it must stay alive and
    // unresized while a test uses them.
    std::vector<char> info;
};

TEST_F(DllVersion, FixedPartSaysVersion1ForADll) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The high word is the major number and the low word the minor, so 0x00010000 is 1.0. The LS
    // half holds the last two parts, making 1.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << "file version 1.0 expected";
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u) << "product version 1.0 expected";
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // The mask marks which flag bits are meaningful; bits outside it are ignored.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
}

TEST_F(DllVersion, StringsTheFilePropertiesShow) {
    // The block name becomes part of every query path below, so a wrong one ends the test here
    // instead of failing six times.
    std::string block = firstTranslationBlock(info);
    ASSERT_EQ(block, "040904b0") << "U.S. English in Unicode expected first";
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"FileDescription", "Morvane"},         {"FileVersion", "1.0"},     {"ProductVersion", "1.0"},
        {"OriginalFilename", "MorvaneObj.dll"}, {"ProductName", "Morvane"}, {"InternalName", "MorvaneObj"},
    };
    for (const Case& c : cases) {
        std::string query = "\\StringFileInfo\\" + block + "\\" + c.key;
        char* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
            ADD_FAILURE() << c.key << ": missing, expected \"" << c.expected << "\"";
            // Without a value there is nothing to compare, but the remaining keys are still
            // checked.
            continue;
        }
        EXPECT_STREQ(value, c.expected) << c.key;
    }
}

}  // namespace
