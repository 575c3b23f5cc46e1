/*
 * Converts terminal text to a document's code page, with one implementation for Windows and one
 * built on iconv. Windows goes through UTF-16, asking for the length of each result before filling
 * it; iconv converts straight into one buffer. Either way `out` is written only on success.
 */
#include "textcode.h"

#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <windows.h>

namespace {

// Windows code page numbers of the names the reader gives.
UINT windowsCodePage(const std::string& name) {
    if (name == "UTF-8") return CP_UTF8;
    // "CP932" gives 932; the digits go to std::stoul, which throws if none follow.
    if (name.size() > 2 && name.compare(0, 2, "CP") == 0) return UINT(std::stoul(name.substr(2)));
    return 0;
}

}  // namespace

bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out) {
    UINT page = windowsCodePage(to);
    if (page == 0) return false;
    // Empty text must leave here: the conversion below returns 0 for it, which would read as
    // failure.
    if (page == GetACP() || text.empty()) {
        out = text;
        return true;
    }
    int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (wide <= 0) return false;
    std::vector<wchar_t> utf16(static_cast<size_t>(wide));
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), utf16.data(), wide);
    BOOL lost = FALSE;
    BOOL* lostFlag = page == CP_UTF8 ? nullptr : &lost;  // UTF-8 takes no such flag
    int bytes = WideCharToMultiByte(page, 0, utf16.data(), wide, nullptr, 0, nullptr, lostFlag);
    // `lost` is set when a character had no equivalent and a default one took its place.
    if (bytes <= 0 || lost) return false;
    out.assign(size_t(bytes), '\0');
    WideCharToMultiByte(page, 0, utf16.data(), wide, &out[0], bytes, nullptr, nullptr);
    return true;
}

#else
#include <iconv.h>

bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out) {
    iconv_t cd = iconv_open(to.c_str(), "UTF-8");
    if (cd == iconv_t(-1)) return false;
    // Four output bytes for each input byte, with 16 spare for shift sequences; running out would
    // make iconv fail.
    std::vector<char> buffer(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* put = buffer.data();
    size_t outLeft = buffer.size();
    // The second call, without input, writes the sequence that returns a stateful encoding to its
    // initial state.
    bool ok = iconv(cd, &in, &inLeft, &put, &outLeft) != size_t(-1) && inLeft == 0 &&
              iconv(cd, nullptr, nullptr, &put, &outLeft) != size_t(-1);
    iconv_close(cd);
    if (ok) out.assign(buffer.data(), put);
    return ok;
}

#endif
