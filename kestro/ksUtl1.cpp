/*
 * Copies, searches and trims byte strings in place without cutting two-byte characters. ksStrncpy
 * steps by a plain byte rule, while the backslash helpers go through _mbschr and so follow the C
 * runtime's multibyte code page.
 */
#include "ksUtl1.h"

#include <mbstring.h>

#include <cstring>

namespace {

// A byte of 0x80 or more followed by a byte other than NUL starts a
// two-byte character; no code-page table is consulted.
int characterSize(const char* text) {
    // Where char is signed, a lead byte would compare as negative without the cast. A lead byte
    // right before the NUL counts as one byte, so ksStrncpy cannot step over the end.
    unsigned char lead = static_cast<unsigned char>(text[0]);
    return (lead >= 0x80 && text[1] != '\0') ? 2 : 1;
}

char* lastBackslash(char* text) {
    char* last = nullptr;
    // Searching forward from character to character keeps a trail byte of 0x5C, as in CP932 95 5C,
    // from passing for a backslash.
    for (char* found = ksMbschr(text, '\\'); found; found = ksMbschr(found + 1, '\\')) last = found;
    return last;
}

void removeTrailingBackslash(char* dir) {
    char* last = lastBackslash(dir);
    if (last && last[1] == '\0') *last = '\0';
}

void appendTrailingBackslash(char* dir) {
    // An empty text has no backslash either and becomes a single one.
    char* last = lastBackslash(dir);
    if (last && last[1] == '\0') return;
    std::strcat(dir, "\\");
}

}  // namespace

int ksStrncpy(char* destination, const char* source, int capacity) {
    if (!destination || !source || capacity <= 0) return -1;
    int copied = 0;
    while (source[copied] != '\0') {
        int size = characterSize(source + copied);
        // The equal sign keeps a byte for the NUL: with capacity 4, two single bytes and a
        // two-byte character copy as the first two bytes only.
        if (copied + size >= capacity) break;
        std::memcpy(destination + copied, source + copied, size);
        copied += size;
    }
    destination[copied] = '\0';
    return copied;
}

char* ksMbschr(char* text, int character) {
    return reinterpret_cast<char*>(_mbschr(reinterpret_cast<unsigned char*>(text), character));
}

const char* ksMbschr(const char* text, int character) {
    return reinterpret_cast<const char*>(_mbschr(reinterpret_cast<const unsigned char*>(text), character));
}

void ksBlankCut(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 0x20) text[--length] = '\0';
    size_t leading = 0;
    while (text[leading] != '\0' && static_cast<unsigned char>(text[leading]) <= 0x20) ++leading;
    // The pieces overlap, hence memmove; the added 1 brings the NUL along.
    if (leading > 0) std::memmove(text, text + leading, length - leading + 1);
}

void ksAdjustDir(char* dir, int mode) {
    if (mode == '+') {
        appendTrailingBackslash(dir);
        return;
    }
    if (mode == '-') {
        removeTrailingBackslash(dir);
        return;
    }
    // Root-keeping: the backslash of a drive root such as C:\ stays.
    if (std::strlen(dir) == 2) std::strcat(dir, "\\");
    if (std::strlen(dir) < 3) return;
    removeTrailingBackslash(dir + 3);
}
