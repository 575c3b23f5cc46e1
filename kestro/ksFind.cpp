/*
 * Wraps the Win32 find handle and its current entry. findFirst or open starts a search after
 * closing the previous one, and findNext or read steps through it, overwriting data each time.
 * FindFirstFileA already delivers an entry, so open marks it as pending and the first read hands
 * that one out before a step is made.
 */
#include "ksFind.h"

#include <cstring>

#include "ksUtl1.h"

namespace {

// Room for a directory of 299 characters, one backslash, "*.*" and the NUL.
const size_t patternCapacity = 304;
const size_t longestDirectory = 299;

}  // namespace

ksFind::ksFind() : ksObject("ksFind"), handle(INVALID_HANDLE_VALUE), pending(false) {
    std::memset(&data, 0, sizeof data);
}

ksFind::~ksFind() { close(); }

int ksFind::findFirst(const char* pattern, int /*attributes*/) {
    close();
    handle = FindFirstFileA(pattern ? pattern : "", &data);
    errorCode = isOpen() ? 0 : static_cast<int>(GetLastError());
    return errorCode;
}

bool ksFind::findNext() {
    if (!isOpen()) return false;
    if (FindNextFileA(handle, &data)) return true;
    // At the end of the listing this becomes ERROR_NO_MORE_FILES, while the handle stays open
    // until close.
    errorCode = static_cast<int>(GetLastError());
    return false;
}

int ksFind::open(const char* directory, int attributes) {
    pending = false;
    if (!directory) directory = "";
    // The length is checked before strcpy, which would otherwise run past the end of pattern.
    if (std::strlen(directory) > longestDirectory) {
        close();
        return errorCode = ERROR_INVALID_NAME;
    }
    char pattern[patternCapacity];
    std::strcpy(pattern, directory);
    ksAdjustDir(pattern, '+');
    std::strcat(pattern, "*.*");
    pending = findFirst(pattern, attributes) == 0;
    return errorCode;
}

bool ksFind::read(char* buffer) {
    bool found;
    if (pending) {
        pending = false;
        found = isOpen();
    } else {
        found = findNext();
    }
    if (found && buffer) std::strcpy(buffer, data.cFileName);
    return found;
}

const char* ksFind::getName(char* buffer) {
    if (!isOpen()) {
        if (buffer) buffer[0] = '\0';
        return nullptr;
    }
    if (buffer) std::strcpy(buffer, data.cFileName);
    // The pointer refers to data inside this object, so the next step or search overwrites the
    // name.
    return data.cFileName;
}

const char* ksFind::getAlterName(char* buffer) {
    if (!isOpen()) {
        if (buffer) buffer[0] = '\0';
        return nullptr;
    }
    if (buffer) std::strcpy(buffer, data.cAlternateFileName);
    return data.cAlternateFileName;
}

const WIN32_FIND_DATAA* ksFind::getData() { return isOpen() ? &data : nullptr; }

void ksFind::close() {
    if (isOpen()) FindClose(handle);
    handle = INVALID_HANDLE_VALUE;
    data.dwFileAttributes = 0;
}
