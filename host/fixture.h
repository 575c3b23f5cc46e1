// A small text format for test documents, one statement a line:
//   object <name> [hidden] [locked]   starts a new object (name in UTF-8)
//   v <x> <y> <z> [refcount]          adds a vertex to the last object
//   empty                             an empty object slot
//   current <slot>                    the current object index
//   # ...                             a comment
#pragma once

#include <string>

#include "hostdoc.h"

// Reads the file into the document; false with a message when a line is bad.
bool readFixture(const std::string& path, HostDocument& document, std::string& error);
bool parseFixture(const std::string& text, HostDocument& document, std::string& error);

// UTF-8 to CP932 and back, for names and for printing on a UTF-8 terminal.
std::string utf8ToCp932(const std::string& text);
std::string cp932ToUtf8(const std::string& text);
