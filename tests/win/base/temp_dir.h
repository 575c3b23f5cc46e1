// A fresh directory under the system's temporary directory for one test,
// removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory without a trailing backslash.
    const std::string& path() const { return root; }
    // path() + "\" + name.
    std::string file(const std::string& name) const { return root + "\\" + name; }

    bool makeDir(const std::string& name) const;
    bool writeFile(const std::string& name, const std::string& content) const;
    std::string readFile(const std::string& name) const;

private:
    std::string root;
};

// Makes the directory the process's current one for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& directory);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    bool changed() const { return ok; }

private:
    std::string previous;
    bool ok;
};
