/*
 * Turns the face lines of one object into a flat list of triangle corner indices. objectTriangles
 * skips to the object's line, then follows the braces line by line to the end of that chunk,
 * handing lines inside a face chunk to addFace. Lines, trim and number work on pointers into the
 * caller's text, so nothing is copied but the indices. A face line that doesn't parse adds no
 * triangles and the scan goes on.
 */
#include "faces.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// [begin, end) of each line, its line end left out.
struct Lines {
    const char* p;
    const char* end;
    // A last line without a newline is still returned; the pointers stay valid as long as the text
    // does.
    bool next(const char*& begin, const char*& lineEnd) {
        if (p >= end) return false;
        begin = p;
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        lineEnd = newline ? newline : end;
        p = newline ? newline + 1 : end;
        if (lineEnd > begin && lineEnd[-1] == '\r') lineEnd--;
        return true;
    }
};

void trim(const char*& begin, const char*& end) {
    while (begin < end && isBlank(*begin)) begin++;
    while (end > begin && isBlank(end[-1])) end--;
}

bool startsWord(const char* begin, const char* end, const char* word) {
    size_t n = std::strlen(word);
    return size_t(end - begin) > n && std::memcmp(begin, word, n) == 0 && isBlank(begin[n]);
}

// A whole number at `s`; false when there is none.
bool number(const char*& s, const char* end, long long& value) {
    while (s < end && isBlank(*s)) s++;
    const char* start = s;
    // Digits stop being taken once the value reaches 2^40, so a long run of them cannot overflow
    // it.
    value = 0;
    while (s < end && *s >= '0' && *s <= '9' && value < (1LL << 40)) value = value * 10 + (*s++ - '0');
    return s > start;
}

// One face line's corners as a fan, where every corner names a vertex.
void addFace(const char* s, const char* end, size_t vertices, std::vector<long long>& corners,
             std::vector<int32_t>& out) {
    long long count = 0;
    if (!number(s, end, count) || count < 3) return;
    while (s < end && isBlank(*s)) s++;
    if (end - s < 2 || s[0] != 'V' || s[1] != '(') return;
    s += 2;
    // Corners are gathered before any output, so a bad index halfway leaves no partial face
    // behind.
    corners.clear();
    // A count larger than the list ends at the first missing number, which rejects the face.
    for (long long c = 0; c < count; c++) {
        long long index = 0;
        if (!number(s, end, index) || index >= (long long)vertices) return;
        corners.push_back(index);
    }
    // Corners 4 5 6 7 become 4 5 6 and 4 6 7.
    for (size_t c = 1; c + 1 < corners.size(); c++)
        for (long long v : {corners[0], corners[c], corners[c + 1]}) out.push_back(int32_t(v));
}

}  // namespace

std::vector<int32_t> objectTriangles(const std::string& text, size_t objectLine, size_t vertices) {
    std::vector<int32_t> out;
    Lines lines{text.data(), text.data() + text.size()};
    const char *begin, *end;
    for (size_t n = 1; n < objectLine; n++)
        if (!lines.next(begin, end)) return out;
    if (!lines.next(begin, end)) return out;  // the Object line
    std::vector<long long> corners;
    int depth = 1;         // within the Object chunk
    bool inFaces = false;  // within one of its face chunks
    while (depth > 0 && lines.next(begin, end)) {
        trim(begin, end);
        // Depth goes from 1 to 2 in a face chunk and back at its brace; the object's own brace
        // makes it 0 and ends the scan.
        if (end - begin == 1 && *begin == '}') {
            depth--;
            inFaces = false;
        } else if (inFaces) {
            addFace(begin, end, vertices, corners, out);
        } else if (end > begin && end[-1] == '{') {
            if (depth == 1 && startsWord(begin, end, "face")) inFaces = true;
            depth++;
        }
    }
    return out;
}
