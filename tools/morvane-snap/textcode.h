// Names between the terminal and the document: the terminal's encoding is
// UTF-8 on Linux and the ANSI code page on Windows; a document's is CP932
// unless it declares another.
#pragma once

#include <string>

// The terminal's text in the code page `to` (an iconv name such as "CP932" or
// "UTF-8"). False when it holds a character that code page cannot hold, or
// bytes that are not text in the terminal's encoding.
bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out);

// A document's text in the code page `from`, made UTF-8 (for JSON) or the
// terminal's encoding (for people). Bytes that are no character there
// become U+FFFD (or "?" where the terminal cannot show it), so these never
// fail for a code page that codePageKnown accepts.
std::string codePageToUtf8(const std::string& text, const std::string& from);
std::string codePageToTerminal(const std::string& text, const std::string& from);

// Text in the terminal's encoding (a path as the system gave it), made
// UTF-8 the same way; `exact` false when it had to be changed to be UTF-8.
std::string terminalToUtf8(const std::string& path, bool& exact);

// Whether names can be converted to and from this code page here.
bool codePageKnown(const std::string& page);

// Whether the bytes are well-formed UTF-8.
bool isUtf8(const std::string& text);

// The characters (Unicode code points) of UTF-8 text, a bad byte as U+FFFD.
std::u32string codePoints(const std::string& utf8);
