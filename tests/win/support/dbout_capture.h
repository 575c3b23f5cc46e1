// The test build's trace hook: every line the code would trace is kept here.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> dboutLines;

// True when some traced line contains the text.
bool dboutContains(const std::string& text);
