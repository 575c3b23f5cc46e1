/*
 * Converts text between the program's UTF-8 and a document's code page, with the Win32 conversion
 * calls on Windows and iconv elsewhere, behind the same set of functions. One UTF-8 decoder
 * written here serves both builds: it checks text, repairs it and splits it into code points.
 * Conversion to a code page is strict and gives up on bad input, while conversion to UTF-8 carries
 * on past bad bytes. No state is kept between calls.
 */
#include "textcode.h"

#include <cerrno>
#include <vector>

namespace {

const char* const kReplacement = "\xef\xbf\xbd";  // U+FFFD

// One UTF-8 character at `at`: its length and value, 0 where the bytes are
// no well-formed character.
size_t utf8Character(const std::string& s, size_t at, char32_t& value) {
    // The caller keeps `at` below s.size(). `value` may already be overwritten when 0 is returned,
    // so only the length tells success.
    unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte's high bits give the length; a stray continuation byte (0x80 to 0xBF) or 0xF8
    // and above gives 0.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    value = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t i = 1; i < n; i++) {
        unsigned char d = static_cast<unsigned char>(s[at + i]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
        value = (value << 6) | (d & 0x3F);
    }
    // The smallest value each length may carry, indexed by n, refuses overlong forms: C0 80
    // decodes to 0, below 0x80. Surrogates are refused too.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

// Valid UTF-8 stays; a bad byte becomes U+FFFD.
std::string validUtf8(const std::string& s, bool& exact) {
    std::string out;
    exact = true;
    for (size_t at = 0; at < s.size();) {
        char32_t value;
        size_t n = utf8Character(s, at, value);
        if (n == 0) {
            out += kReplacement;
            exact = false;
            // Only one byte is skipped, so a good character right after a broken one survives: E3
            // 81 41 becomes two U+FFFD and then A.
            at++;
        } else {
            out.append(s, at, n);
            at += n;
        }
    }
    return out;
}

}  // namespace

bool isUtf8(const std::string& text) {
    bool exact;
    validUtf8(text, exact);
    return exact;
}

std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t value = 0xFFFD;
        size_t n = utf8Character(utf8, at, value);
        out += n ? value : char32_t(0xFFFD);
        at += n ? n : 1;
    }
    return out;
}

#ifdef _WIN32
#include <windows.h>

namespace {

// Windows code page numbers of the names the reader gives.
UINT windowsCodePage(const std::string& name) {
    if (name == "UTF-8") return CP_UTF8;
    // "CP932" gives 932. The length bound leaves at most five characters for the number.
    if (name.size() > 2 && name.size() < 8 && name.compare(0, 2, "CP") == 0)
        return UINT(std::stoul(name.substr(2)));
    // 0 means unknown here, though Windows reads it as CP_ACP, so callers that can refuse test for
    // it first.
    return 0;
}

std::wstring wide(const std::string& text, UINT page, DWORD flags) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(page, flags, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(page, flags, text.data(), int(text.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring& w, UINT page) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(page, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(page, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace

bool codePageKnown(const std::string& page) {
    CPINFO info;
    UINT number = windowsCodePage(page);
    return number != 0 && (number == CP_UTF8 || GetCPInfo(number, &info));
}

bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out) {
    UINT page = windowsCodePage(to);
    if (page == 0 || !isUtf8(text)) return false;
    // The UTF-8 case must leave here, since the call below accepts no `lost` pointer for CP_UTF8;
    // empty text would make it return 0, which reads as failure.
    if (page == CP_UTF8 || text.empty()) {
        out = text;
        return true;
    }
    std::wstring utf16 = wide(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    BOOL lost = FALSE;
    // The measuring pass already reports a character replaced by the default one, so `out` is
    // untouched on failure.
    int bytes = WideCharToMultiByte(page, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, &lost);
    if (bytes <= 0 || lost) return false;
    out.assign(size_t(bytes), '\0');
    WideCharToMultiByte(page, 0, utf16.data(), int(utf16.size()), &out[0], bytes, nullptr, nullptr);
    return true;
}

std::string codePageToUtf8(const std::string& text, const std::string& from) {
    UINT page = windowsCodePage(from);
    bool exact;
    if (page == CP_UTF8) return validUtf8(text, exact);
    return narrow(wide(text, page, 0), CP_UTF8);  // bad bytes become U+FFFD or the page's default
}

std::string codePageToTerminal(const std::string& text, const std::string& from) {
    return codePageToUtf8(text, from);
}

std::string terminalToUtf8(const std::string& path, bool& exact) { return validUtf8(path, exact); }

#else
#include <iconv.h>

namespace {

// Converts with iconv; a byte that is no character in `from` becomes
// `replacement` and the conversion goes on after it.
bool convert(const std::string& text, const std::string& to, const std::string& from, std::string& out,
             const char* replacement) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == iconv_t(-1)) return false;
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    bool ok = true;
    out.clear();
    while (ok) {
        char* put = buffer.data();
        size_t outLeft = buffer.size();
        size_t r = iconv(cd, &in, &inLeft, &put, &outLeft);
        // Appended before the result is looked at, because iconv has also converted what stood
        // before the byte it stopped on.
        out.append(buffer.data(), put);
        if (r != size_t(-1)) break;
        // A full buffer is no error: iconv has advanced `in` and `inLeft`, and the next round
        // refills the buffer from its start.
        if (errno == E2BIG) continue;
        if (!replacement || inLeft == 0) {
            ok = false;
        } else {
            out += replacement;
            in++;
            inLeft--;
        }
    }
    char* put = buffer.data();
    size_t outLeft = buffer.size();
    // A call without input writes the closing shift sequence a stateful encoding may need. After a
    // failure it is skipped and `put` still marks the buffer's start, so nothing is appended.
    ok = ok && iconv(cd, nullptr, nullptr, &put, &outLeft) != size_t(-1);
    out.append(buffer.data(), put);
    iconv_close(cd);
    return ok;
}

}  // namespace

bool codePageKnown(const std::string& page) {
    iconv_t cd = iconv_open("UTF-8", page.c_str());
    if (cd == iconv_t(-1)) return false;
    iconv_close(cd);
    return true;
}

bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out) {
    // Without a replacement the first bad character ends the conversion, and `out` may then hold
    // the part before it.
    return convert(text, to, "UTF-8", out, nullptr);
}

std::string codePageToUtf8(const std::string& text, const std::string& from) {
    std::string out;
    bool exact;
    // A page iconv cannot open falls back to the UTF-8 repair, so the result is well-formed even
    // then.
    if (from == "UTF-8" || !convert(text, "UTF-8", from, out, kReplacement)) return validUtf8(text, exact);
    return out;
}

std::string codePageToTerminal(const std::string& text, const std::string& from) {
    return codePageToUtf8(text, from);
}

std::string terminalToUtf8(const std::string& path, bool& exact) { return validUtf8(path, exact); }

#endif
