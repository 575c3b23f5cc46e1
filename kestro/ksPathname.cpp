/*
 * Turns a path text into an absolute path and its pieces, then runs file operations on the result.
 * storeName splits the text and fills in a missing drive or directory; make rebuilds fullPath and
 * packs the pieces one after another into parts, with the piece pointers aimed there. A path that
 * cannot be stored ends in refuse, which leaves the object empty with an error code. Attribute
 * queries share one cached find result, dropped when the path is stored anew, removed or renamed.
 */
#include "ksPathname.h"

#include <direct.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ksFind.h"
#include "ksUtl1.h"

namespace {

// Counted without the NUL. The buffers of the class are larger, which leaves room for the NULs
// between the pieces and for a backslash added to the directory.
const size_t longestPath = 260;
const int invalidName = ERROR_INVALID_NAME;  // 123

// Split buffers larger than any part of a path of 260 characters, so no
// part can overrun them.
const int partCapacity = 300;

}  // namespace

ksPathname::ksPathname(const char* path) : ksObject("ksPathname"), empty(0) {
    clear();
    storeName(path);
}

ksPathname::~ksPathname() {}

const char* ksPathname::name() { return fname; }

void ksPathname::clear() {
    empty = 0;
    std::memset(fullPath, 0, sizeof fullPath);
    std::memset(parts, 0, sizeof parts);
    // Absent pieces point at an empty text, so they can be read without a null test. The pointers
    // aim into this very object; a bytewise copy would still point into its source.
    node = drive = dir = fname = ext = &empty;
    filePos = fullPath;
    statusValid = false;
    std::memset(&status, 0, sizeof status);
    errorCode = 0;
}

int ksPathname::refuse() {
    // clear zeroes errorCode, so it has to run before viewError stores the new code.
    clear();
    return viewError(invalidName, "store", 5);
}

int ksPathname::storeName(const char* path) {
    clear();
    if (!path || path[0] == '\0') return 0;
    if (std::strlen(path) > longestPath) return refuse();

    char nodePart[partCapacity] = "";
    char drivePart[partCapacity] = "";
    char dirPart[partCapacity] = "";
    char namePart[partCapacity] = "";
    char extPart[partCapacity] = "";

    if (path[0] == '\\' && path[1] == '\\') {
        // The node is the server alone: \\srv\share\a.txt gives node \\srv, and the rest splits
        // into directory \share\, name a and extension .txt. No drive is filled in for such a
        // path.
        const char* serverEnd = ksMbschr(path + 2, '\\');
        if (!serverEnd) return refuse();
        std::memcpy(nodePart, path, serverEnd - path);
        nodePart[serverEnd - path] = '\0';
        _splitpath(serverEnd, nullptr, dirPart, namePart, extPart);
    } else {
        _splitpath(path, drivePart, dirPart, namePart, extPart);
        if (drivePart[0] == '\0') {
            // _getdrive counts from 1 for A, so 3 gives C.
            drivePart[0] = static_cast<char>('A' + _getdrive() - 1);
            drivePart[1] = ':';
            drivePart[2] = '\0';
        }
        // A relative directory is joined to the current directory of its own drive: with \work
        // current on C, C:sub\a.txt gets the directory \work\sub\.
        if (dirPart[0] != '\\') {
            std::string absolute;
            if (!currentDirectory(drivePart[0], absolute)) return refuse();
            absolute += dirPart;
            if (absolute.size() >= sizeof dirPart) return refuse();
            std::strcpy(dirPart, absolute.c_str());
        }
    }
    // make puts the full stop in itself, so it is taken off here.
    const char* extension = extPart[0] == '.' ? extPart + 1 : extPart;
    return make(nodePart, drivePart, dirPart, namePart, extension);
}

// The current directory of the drive without its drive letter and colon,
// ending with exactly one backslash (the root's own backslash is not doubled).
bool ksPathname::currentDirectory(char driveLetter, std::string& directory) {
    // Drive letters are matched without regard to case: c: is drive 3 too.
    int driveNumber = std::toupper(static_cast<unsigned char>(driveLetter)) - 'A' + 1;
    // _getdcwd reads 0 as the current drive, so a character that is no letter is turned away
    // before it can pick one by accident.
    if (driveNumber < 1 || driveNumber > 26) return false;
    // The two spare bytes leave room for the backslash that ksAdjustDir may add.
    char current[partCapacity + 2] = "";
    if (!_getdcwd(driveNumber, current, partCapacity)) return false;
    if (std::strlen(current) < 2) return false;
    ksAdjustDir(current, '+');
    directory = current + 2;
    return true;
}

int ksPathname::make(const char* nodeText, const char* driveText, const char* dirText, const char* nameText,
                     const char* extText) {
    // This wipes parts and fullPath before the arguments are read, so they must not point into
    // this object.
    clear();
    size_t length = 0;
    char* cursor = parts;
    char* fullEnd = fullPath;

    if (nodeText && nodeText[0]) {
        length += std::strlen(nodeText);
        if (length > longestPath) return refuse();
        std::strcpy(cursor, nodeText);
        // The directory brings its own leading backslash; keeping one here would double it in
        // fullPath.
        ksAdjustDir(cursor, '-');
        node = cursor;
        fullEnd = appendText(fullEnd, cursor);
        cursor += std::strlen(cursor) + 1;
    }
    if (driveText && driveText[0]) {
        length += std::strlen(driveText);
        if (length > longestPath) return refuse();
        std::strcpy(cursor, driveText);
        drive = cursor;
        fullEnd = appendText(fullEnd, cursor);
        cursor += std::strlen(cursor) + 1;
    }
    if (dirText && dirText[0]) {
        length += std::strlen(dirText);
        if (length > longestPath) return refuse();
        std::strcpy(cursor, dirText);
        ksAdjustDir(cursor, '+');
        dir = cursor;
        fullEnd = appendText(fullEnd, cursor);
        cursor += std::strlen(cursor) + 1;
    }
    // Set even when there is no directory, so that getFilePos and the test for a leading full stop
    // below have a valid start of the file name.
    filePos = fullEnd;
    if (nameText && nameText[0]) {
        length += std::strlen(nameText);
        if (length > longestPath) return refuse();
        std::strcpy(cursor, nameText);
        fname = cursor;
        fullEnd = appendText(fullEnd, cursor);
        cursor += std::strlen(cursor) + 1;
    }
    if (extText && extText[0]) {
        // The added 1 counts the full stop that goes into fullPath.
        length += std::strlen(extText) + 1;
        if (length > longestPath) return refuse();
        std::strcpy(cursor, extText);
        ext = cursor;
        fullEnd = appendText(fullEnd, ".");
        fullEnd = appendText(fullEnd, cursor);
    }
    // A name that begins with a full stop is a name, not an extension.
    if (fname[0] == '\0' && ext[0] != '\0') {
        // The cursor was not moved past the extension, so this overwrites it: extension profile
        // without a name becomes fname .profile, and fullPath stays as it is.
        std::strcpy(cursor, filePos);
        fname = cursor;
        ext = &empty;
    }
    errorCode = 0;
    return 0;
}

char* ksPathname::appendText(char* end, const char* text) {
    size_t length = std::strlen(text);
    // The NUL is copied too, and the returned end points at it, so the next piece overwrites it
    // and fullPath is terminated after each step.
    std::memcpy(end, text, length + 1);
    return end + length;
}

void ksPathname::getFilePos(char* buffer) {
    // Copies everything before the file name, up to the directory's last backslash. The buffer
    // must hold that and a NUL.
    size_t length = filePos - fullPath;
    std::memcpy(buffer, fullPath, length);
    buffer[length] = '\0';
}

bool ksPathname::IsExist(const char* path) {
    if (!path || path[0] == '\0') return false;
    ksFind find;
    return find.findFirst(path, 255) == 0;
}

int ksPathname::Remove(const char* path) {
    // A file that is not there counts as removed, so the result is 0.
    if (!IsExist(path)) return 0;
    if (DeleteFileA(path)) return 0;
    return static_cast<int>(GetLastError());
}

int ksPathname::Rename(const char* oldPath, const char* newPath, DWORD flags) {
    if (MoveFileExA(oldPath, newPath, flags)) return 0;
    return static_cast<int>(GetLastError());
}

int ksPathname::remove() {
    statusValid = false;
    return errorCode = Remove(fullPath);
}

int ksPathname::rename(const char* newPath, DWORD flags) {
    // The cached attributes belong to the old file. fullPath keeps the old name even when the move
    // succeeds.
    statusValid = false;
    return errorCode = Rename(fullPath, newPath, flags);
}

int ksPathname::getStatus(WIN32_FIND_DATAA* data) {
    // Cleared first, so a failed search does not leave an older result marked as valid.
    statusValid = false;
    ksFind find;
    errorCode = find.findFirst(fullPath, 255);
    if (errorCode != 0) return errorCode;
    statusValid = true;
    status = find.data;
    if (data) *data = status;
    return 0;
}

bool ksPathname::attribute(DWORD bit) {
    // The first query searches the disk and later ones reuse the answer, so a change on disk shows
    // only after getStatus. A failed search yields false for whichever bit was asked.
    if (!statusValid && getStatus(nullptr) != 0) return false;
    return (status.dwFileAttributes & bit) != 0;
}

bool ksPathname::isReadOnly() { return attribute(FILE_ATTRIBUTE_READONLY); }
bool ksPathname::isHidden() { return attribute(FILE_ATTRIBUTE_HIDDEN); }
bool ksPathname::isSystem() { return attribute(FILE_ATTRIBUTE_SYSTEM); }
bool ksPathname::isDirectory() { return attribute(FILE_ATTRIBUTE_DIRECTORY); }
bool ksPathname::isArchive() { return attribute(FILE_ATTRIBUTE_ARCHIVE); }
bool ksPathname::isNormal() { return attribute(FILE_ATTRIBUTE_NORMAL); }
bool ksPathname::isTemporary() { return attribute(FILE_ATTRIBUTE_TEMPORARY); }
bool ksPathname::isCompressed() { return attribute(FILE_ATTRIBUTE_COMPRESSED); }

bool ksPathname::isExecutable() {
    // Judged by the extension alone, in either case, without looking at the disk.
    return _stricmp(ext, "com") == 0 || _stricmp(ext, "exe") == 0 || _stricmp(ext, "bat") == 0;
}

bool ksPathname::setupDirectory() { return true; }
