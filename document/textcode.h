// Names between the command line and the document: the program's own text
// (arguments, paths, messages) is UTF-8 on both systems (on Windows the
// arguments come as Unicode and are made UTF-8); a document's is CP932
// unless it declares another.
#pragma once

#include <string>

// The program's (UTF-8) text in the code page `to` (an iconv name such as
// "CP932" or "UTF-8"). False when it holds a character that code page cannot hold, or
// bytes that are not UTF-8.
bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out);

// A document's text in the code page `from`, made UTF-8, for JSON and for
// people alike (the program's own text is UTF-8). Bytes that are no
// character there become U+FFFD, so these never fail for a code page that
// codePageKnown accepts.
std::string codePageToUtf8(const std::string& text, const std::string& from);
std::string codePageToTerminal(const std::string& text, const std::string& from);

// Text as the system gave it (a Linux path of any bytes), made valid UTF-8
// the same way; `exact` false when it had to be changed.
std::string terminalToUtf8(const std::string& path, bool& exact);

// Whether names can be converted to and from this code page here.
bool codePageKnown(const std::string& page);

// Whether the bytes are well-formed UTF-8.
bool isUtf8(const std::string& text);

// The characters (Unicode code points) of UTF-8 text, a bad byte as U+FFFD.
std::u32string codePoints(const std::string& utf8);
