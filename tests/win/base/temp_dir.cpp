/*
 * Gives a test its own directory on disk and lets it switch the process's current directory, with
 * destructors undoing both. The TempDir constructor creates the directory, the member functions
 * reach into it through file(), and the destructor deletes the tree from the leaves up. A
 * CurrentDirectory that points into a TempDir has to be destroyed first, because Windows does not
 * remove a directory that is a process's current one.
 */
#include "temp_dir.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

void removeTree(const std::string& directory) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            // Following ".." would climb out of the tree and delete its parent.
            if (name == "." || name == "..") continue;
            std::string full = directory + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(full);
            } else {
                // DeleteFileA refuses read-only files, so the attributes are reset first.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    // Comes last because RemoveDirectoryA takes only an empty directory.
    RemoveDirectoryA(directory.c_str());
}

}  // namespace

TempDir::TempDir() {
    static int serial = 0;
    char base[MAX_PATH] = "";
    GetTempPathA(sizeof base, base);
    char name[64];
    // The process id separates parallel runs, the serial separates objects within one: the first
    // in process 1234 is kstest_1234_1.
    std::snprintf(name, sizeof name, "kstest_%lu_%d", GetCurrentProcessId(), ++serial);
    root = std::string(base) + name;
    CreateDirectoryA(root.c_str(), nullptr);
}

TempDir::~TempDir() { removeTree(root); }

bool TempDir::makeDir(const std::string& name) const {
    return CreateDirectoryA(file(name).c_str(), nullptr) != 0;
}

bool TempDir::writeFile(const std::string& name, const std::string& content) const {
    // The profile service caches files per process: drop what it holds.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file(name).c_str());
    std::ofstream out(file(name), std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

std::string TempDir::readFile(const std::string& name) const {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file(name).c_str());
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

CurrentDirectory::CurrentDirectory(const std::string& directory) {
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    previous = current;
    ok = SetCurrentDirectoryA(directory.c_str()) != 0;
}

CurrentDirectory::~CurrentDirectory() { SetCurrentDirectoryA(previous.c_str()); }
