/*
 * Formats each trace message into a 2048-byte buffer, cutting longer text short, and appends it to
 * a global list that tests search by substring.
 */
#include "dbout_capture.h"

#include <cstdarg>
#include <cstdio>

#include "ksTrace.h"

std::vector<std::string> dboutLines;

void dbout(const char* format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    dboutLines.push_back(line);
}

bool dboutContains(const std::string& text) {
    for (const std::string& line : dboutLines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}
