// The DIALOG0 template as the built DLL holds it, read back from its
// resources and compared with the table it must match.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

// Each row is one control in the order the template stores them. ItemsMatchTheTableInTabOrder
// walks the rows and the template side by side, so a row added or moved here shifts every
// comparison after it.
struct ItemTable {
    int id;  // -1 is stored as 0xFFFF
    // Compared with the ordinal stored in the item's class field; a class stored by name would
    // read as -1 and fail.
    WORD classAtom;
    const char* text;  // CP932
    DWORD style;
    short x, y, cx, cy;
};

// A template stores 0xFFFF followed by one of these numbers in place of a class name, so
// nameOrOrdinal hands them back through its ordinal argument.
const WORD buttonClass = 0x80, editClass = 0x81, staticClass = 0x82, comboClass = 0x85;

// The ids are written out rather than taken from dialog0ids.h: this table
// says what they must be.
const ItemTable expectedItems[] = {
    {120, buttonClass, "実行", 0x50010001, 202, 168, 50, 14},
    {1, buttonClass, "閉じる", 0x50010000, 7, 168, 50, 14},
    {-1, staticClass, "対象オブジェクト", 0x50020000, 7, 5, 52, 8},
    {140, editClass, "", 0x50810080, 70, 4, 52, 12},
    {240, comboClass, "", 0x50210003, 150, 4, 65, 60},
    {-1, staticClass, "基準オブジェクト", 0x50020000, 7, 30, 52, 8},
    {141, editClass, "", 0x50810080, 70, 29, 52, 12},
    {241, comboClass, "", 0x50210003, 150, 29, 65, 60},
    {-1, staticClass, "処理範囲", 0x50020000, 7, 55, 47, 8},
    {142, editClass, "", 0x50810080, 70, 54, 50, 12},
    {160, buttonClass, "1対1対応", 0x50010003, 150, 54, 38, 12},
    {200, buttonClass, "起動時にカレントオブジェクトを", 0x50000007, 24, 85, 198, 64},
    {201, buttonClass, "対象オブジェクトにする", 0x50000009, 42, 100, 115, 13},
    {202, buttonClass, "基準オブジェクトにする", 0x50000009, 42, 115, 115, 12},
    {203, buttonClass, "処理しない", 0x50000009, 42, 130, 125, 12},
};

// The source length of -1 makes both calls count the terminating null, which the resize then
// drops: "閉じる" gives a length of 4 and a string of 3 characters.
std::wstring wide(const char* cp932) {
    int length = MultiByteToWideChar(932, 0, cp932, -1, nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(932, 0, cp932, -1, &text[0], length);
    text.resize(length - 1);
    return text;
}

// Both sides of a text comparison pass through here, so a mismatch is printed as UTF-8 rather than
// as wide characters. The terminating null is counted and dropped as in wide().
std::string narrow(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(length - 1);
    return out;
}

// Walks the words of a template.
struct TemplateReader {
    // Every read moves this forward, so fields have to be read or skipped in exactly the order
    // they are stored.
    const WORD* at;
    WORD word() { return *at++; }
    DWORD dword() {
        // The low word comes first and is read in a statement of its own, because the operands of
        // | have no fixed order of evaluation. The words 0x00C0 and 0x80C8 give 0x80C800C0. The
        // cast before the shift keeps the high word out of a signed int.
        DWORD low = word();
        return low | DWORD(word()) << 16;
    }
    std::wstring string() {
        std::wstring text;
        while (WORD c = word()) text += wchar_t(c);
        // The loop has consumed the terminating zero as well, so the reader now stands on the next
        // field.
        return text;
    }
    // A name or ordinal: 0 for none, 0xFFFF then the ordinal, or a string.
    std::wstring nameOrOrdinal(int& ordinal) {
        // A stored ordinal is a WORD and cannot be negative, so -1 tells the caller that a string,
        // possibly empty, was read.
        ordinal = -1;
        if (*at == 0xFFFF) {
            at++;
            ordinal = word();
            return std::wstring();
        }
        // A field of 0 needs no case of its own: it is read as an empty string and takes one word.
        return string();
    }
    // Items start on DWORD boundaries counted from the start of the template. The reader moves in
    // words, so the offset is even and one word of padding is enough: offset 26 becomes 28, and 28
    // stays.
    void alignToDword(const void* start) {
        size_t offset = reinterpret_cast<const BYTE*>(at) - static_cast<const BYTE*>(start);
        if (offset % 4) at++;
    }
};

class DialogTemplate : public testing::Test {
protected:
    void SetUp() override {
        // Loaded as a data file, the DLL is mapped without running its entry point or resolving
        // its imports, so no host is needed.
        module = LoadLibraryExA(builtPluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        HRSRC resource = FindResourceExA(module, MAKEINTRESOURCEA(5), "DIALOG0",
                                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        ASSERT_NE(resource, nullptr) << "no DIALOG0 dialog under language 1033";
        // The pointer leads into the mapped module and stays valid until TearDown frees it. There
        // is nothing to unlock or free separately.
        data = LockResource(LoadResource(module, resource));
        ASSERT_NE(data, nullptr);
    }
    // This runs even when an assertion in SetUp has failed, so the module may still be null.
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    const void* data = nullptr;
};

TEST_F(DialogTemplate, DialogHasTheStyleSizeCaptionAndFont) {
    TemplateReader reader{static_cast<const WORD*>(data)};
    // The bit 0x40 is DS_SETFONT; because it is set, a point size and a typeface name follow the
    // caption and are read at the end of this test.
    EXPECT_EQ(reader.dword(), 0x80C800C0u) << "style";
    EXPECT_EQ(reader.dword(), 0u) << "extended style";
    EXPECT_EQ(reader.word(), 15) << "item count";
    short rectangle[4];
    for (short& value : rectangle) value = short(reader.word());
    EXPECT_EQ(rectangle[0], 0);
    EXPECT_EQ(rectangle[1], 0);
    EXPECT_EQ(rectangle[2], 259);
    EXPECT_EQ(rectangle[3], 189);
    int ordinal;
    EXPECT_EQ(reader.nameOrOrdinal(ordinal), L"") << "menu";
    EXPECT_EQ(reader.nameOrOrdinal(ordinal), L"") << "class";
    EXPECT_EQ(narrow(reader.string()), narrow(wide("対象オブジェクトを基準オブジェクトにMorvaneさせる")));
    EXPECT_EQ(reader.word(), 9) << "point size";
    EXPECT_EQ(narrow(reader.string()), narrow(wide("ＭＳ Ｐゴシック")));
}

TEST_F(DialogTemplate, ItemsMatchTheTableInTabOrder) {
    TemplateReader reader{static_cast<const WORD*>(data)};
    // Counted in words, not bytes: two DWORDs are 4 words, so 9 words or 18 bytes are skipped.
    reader.at += 2 * 2 + 1 + 4;  // style, extended style, count, rectangle
    int ordinal;
    // The menu, class, caption, point size and typeface have to be read to be passed, since the
    // strings vary in length. Their values are checked in the test above.
    reader.nameOrOrdinal(ordinal);
    reader.nameOrOrdinal(ordinal);
    reader.string();
    reader.word();
    reader.string();
    for (const ItemTable& expected : expectedItems) {
        SCOPED_TRACE("item " + std::to_string(expected.id) + " " + narrow(wide(expected.text)));
        // Needed before the first item too, because the typeface name can end at any word.
        reader.alignToDword(data);
        EXPECT_EQ(reader.dword(), expected.style) << "style";
        EXPECT_EQ(reader.dword(), 0u) << "extended style";
        short rectangle[4];
        for (short& value : rectangle) value = short(reader.word());
        EXPECT_EQ(rectangle[0], expected.x);
        EXPECT_EQ(rectangle[1], expected.y);
        EXPECT_EQ(rectangle[2], expected.cx);
        EXPECT_EQ(rectangle[3], expected.cy);
        EXPECT_EQ(reader.word(), WORD(expected.id)) << "id";
        std::wstring className = reader.nameOrOrdinal(ordinal);
        // The class name is empty when an ordinal was stored, so it only says something when the
        // class was given by name.
        EXPECT_EQ(ordinal, expected.classAtom) << "class " << narrow(className);
        std::wstring text = reader.nameOrOrdinal(ordinal);
        EXPECT_EQ(ordinal, -1) << "text as an ordinal";
        EXPECT_EQ(narrow(text), narrow(wide(expected.text)));
        WORD creationData = reader.word();
        EXPECT_EQ(creationData, 0) << "creation data";
        reader.at += (creationData + 1) / 2;
    }
}

}  // namespace
