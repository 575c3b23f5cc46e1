// One file path split into network prefix, drive, directory, file name and
// extension, resolved to absolute form against the current drive and
// directory. Every separator search steps over two-byte CP932 characters.
#pragma once

#include <windows.h>

#include <string>

#include "ksObject.h"

class ksPathname : public ksObject {
public:
    explicit ksPathname(const char* path = nullptr);
    ~ksPathname() override;

    const char* name() override;  // the file name without extension
    using ksObject::name;

    void clear();
    int storeName(const char* path);
    int make(const char* node, const char* drive, const char* dir, const char* fname, const char* ext);
    void getFilePos(char* buffer);

    static bool IsExist(const char* path);
    static int Remove(const char* path);
    static int Rename(const char* oldPath, const char* newPath, DWORD flags);
    int remove();
    int rename(const char* newPath, DWORD flags);

    int getStatus(WIN32_FIND_DATAA* data);
    bool isReadOnly();
    bool isHidden();
    bool isSystem();
    bool isDirectory();
    bool isArchive();
    bool isNormal();
    bool isTemporary();
    bool isCompressed();
    bool isExecutable();
    bool setupDirectory();

    char empty;
    char fullPath[300];
    char parts[331];
    const char* node;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
    const char* filePos;
    bool statusValid;
    WIN32_FIND_DATAA status;

private:
    ksPathname(const ksPathname&) = delete;
    ksPathname& operator=(const ksPathname&) = delete;
    bool attribute(DWORD bit);
    int refuse();
    static bool currentDirectory(char driveLetter, std::string& directory);
    static char* appendText(char* end, const char* text);
};
