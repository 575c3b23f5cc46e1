// Byte strings in a multibyte code page (CP932: one or two bytes a
// character). No function here splits a two-byte character or takes its
// trail byte for a backslash.
#pragma once

// Copies whole characters of source while they fit before the terminating
// NUL; stops at the first character that does not fit. Returns the bytes
// copied without the NUL, or -1 (nothing written) for an absent destination
// or source or a capacity of 0 or less.
int ksStrncpy(char* destination, const char* source, int capacity);

// The first occurrence of character in text, or null.
char* ksMbschr(char* text, int character);
const char* ksMbschr(const char* text, int character);

// Removes trailing bytes up to 0x20 and leading bytes 0x01 to 0x20.
void ksBlankCut(char* text);

// mode '+': the text ends with one backslash afterwards (needs room for one
// more byte). mode '-': one trailing backslash is removed. Any other mode:
// like '-', but a drive root keeps (or gets) its backslash.
void ksAdjustDir(char* dir, int mode);
