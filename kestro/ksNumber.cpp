#include "ksNumber.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* localeDecimalPoint() {
    const char* point = std::localeconv()->decimal_point;
    return (point && point[0] != '\0') ? point : ".";
}

// Where the one conversion of a printf format begins ('%' not part of "%%"),
// or null.
const char* findConversion(const char* format) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        return p;
    }
    return nullptr;
}

// The end of a floating conversion that starts at '%': flags, width,
// precision, an optional 'l', then one of aAeEfFgG. Null when the
// conversion is of another kind.
const char* conversionEnd(const char* start) {
    const char* p = start + 1;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (isDigit(*p)) ++p;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p;
    }
    if (*p == 'l') ++p;
    if (*p && std::strchr("aAeEfFgG", *p)) return p + 1;
    return nullptr;
}

// Literal text of a format with "%%" turned into '%'.
std::string literal(const char* begin, const char* end) {
    std::string text;
    for (const char* p = begin; p < end; ++p) {
        text += *p;
        if (p[0] == '%' && p + 1 < end && p[1] == '%') ++p;
    }
    return text;
}

std::string formatConversion(const std::string& conversion, double value) {
    int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (length < 0) return std::string();
    std::string text(length + 1, '\0');
    std::snprintf(&text[0], text.size(), conversion.c_str(), value);
    text.resize(length);
    const std::string point = localeDecimalPoint();
    if (point != ".") {
        size_t at = text.find(point);
        if (at != std::string::npos) text.replace(at, point.size(), ".");
    }
    return text;
}

// Length of the number at the start of text in the atof grammar with a full
// stop; 0 when there is none.
size_t numberLength(const char* text) {
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (isDigit(text[i])) ++i, ++digits;
    if (text[i] == '.') {
        ++i;
        while (isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        size_t e = i + 1;
        if (text[e] == '+' || text[e] == '-') ++e;
        if (isDigit(text[e])) {
            while (isDigit(text[e])) ++e;
            i = e;
        }
    }
    return i;
}

}  // namespace

int ksFormatFloat(char* buffer, int size, const char* format, double value) {
    if (!buffer || size <= 0) return -1;
    buffer[0] = '\0';
    if (!format) return -1;
    const char* start = findConversion(format);
    const char* end = start ? conversionEnd(start) : nullptr;
    if (!end || findConversion(end)) return -1;

    std::string text = literal(format, start);
    text += formatConversion(std::string(start, end), value);
    text += literal(end, end + std::strlen(end));

    size_t placed = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text.data(), placed);
    buffer[placed] = '\0';
    return static_cast<int>(placed);
}

double ksParseFloat(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    const char* start = text;
    while (isBlank(*start)) ++start;
    size_t length = numberLength(start);
    if (length == 0) return 0.0;
    if (end) *end = start + length;

    // The runtime's conversion rounds correctly but reads the locale's
    // decimal point: hand it the number in that form.
    std::string number(start, length);
    size_t at = number.find('.');
    if (at != std::string::npos) number.replace(at, 1, localeDecimalPoint());
    return std::strtod(number.c_str(), nullptr);
}
