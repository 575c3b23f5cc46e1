// One directory search: the entries that match a pattern one after another,
// or every entry of a directory.
#pragma once

#include <windows.h>

#include "ksObject.h"

class ksFind : public ksObject {
public:
    ksFind();
    ~ksFind() override;

    // 0 or the Win32 error code, also kept in errorCode. The attribute mask
    // is not used for filtering.
    int findFirst(const char* pattern, int attributes);
    bool findNext();
    // Lists the directory (at most 299 characters; a longer text is refused
    // with 123).
    int open(const char* directory, int attributes);
    // The next entry of an opened directory; its long name into buffer
    // (MAX_PATH bytes) when one is given.
    bool read(char* buffer);

    // Null when no search is open (then buffer, when given, is emptied).
    const char* getName(char* buffer);
    const char* getAlterName(char* buffer);
    const WIN32_FIND_DATAA* getData();
    void close();

    HANDLE handle;
    WIN32_FIND_DATAA data;
    bool pending;

private:
    ksFind(const ksFind&) = delete;
    ksFind& operator=(const ksFind&) = delete;
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
};
