// Names between the terminal and the document: the terminal's encoding is
// UTF-8 on Linux and the ANSI code page on Windows; a document's is CP932
// unless it declares another.
#pragma once

#include <string>

// The terminal's text in the code page `to` (an iconv name such as "CP932" or
// "UTF-8"). False when it holds a character that code page cannot hold, or
// bytes that are not text in the terminal's encoding.
bool terminalToCodePage(const std::string& text, const std::string& to, std::string& out);
