// What the tool's tests share: documents built from a few parts, a scratch
// folder, files in and out, and the tool run in this process.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mqoread.h"
#include "fileio.h"

struct DocObject {
    DocObject() = default;
    DocObject(std::string name, std::vector<std::string> vertices, std::vector<std::string> faces = {},
              int visible = 15, int locking = 0)
        : name(std::move(name)),
          vertices(std::move(vertices)),
          faces(std::move(faces)),
          visible(visible),
          locking(locking) {}

    std::string name;                   // bytes as they go between the quotes
    std::vector<std::string> vertices;  // "x y z" texts, one per vertex line
    std::vector<std::string> faces;     // face lines, e.g. "3 V(0 1 2) M(0)"
    std::vector<std::string> extra;     // lines put before the vertex chunk
    int visible = 15;
    int locking = 0;
};

struct DocStyle {
    std::string eol = "\r\n";
    std::string indent = "\t";
    std::string version = "1.0";
    std::string codePage;       // a CodePage line when not empty
    std::string beforeObjects;  // top-level chunks written before the objects
    std::string afterEof;
};

std::string buildMqo(const std::vector<DocObject>& objects, const DocStyle& style = DocStyle());

// Faces naming every vertex once (in pairs, as lines), so that all take part.
std::vector<std::string> facesOverAll(size_t vertices);

// A folder of its own under the system's temporary folder, removed with it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::vector<std::string> names() const;  // what the folder holds, sorted
    const std::string folder;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

struct ToolRun {
    int status;
    std::string out, err;
};
// `terminal`: as if standard error were a terminal.
// `unnamed` false: the named temporary file, as on a file system without unnamed ones.
ToolRun runTool(const std::vector<std::string>& args, const WriteHook& hook = nullptr, bool terminal = false,
                bool unnamed = true);

// The built program run by /bin/sh as a user's script runs it: `command` is
// a shell command line in which "$MORVANE_SNAP" names the program. Standard
// input is /dev/null unless the command says otherwise; the status is the
// shell's, 128 + N where a signal N ended the program.
ToolRun runShell(const std::string& command);
// `text` as one word for the shell.
std::string shellWord(const std::string& text);

// The document read, or a failure that says why.
MqoDocument readOrFail(const std::string& bytes);

// A zip archive of the given entries (name, contents), written by libzip.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);
// An archive's entries, read back.
std::vector<std::pair<std::string, std::string>> unzipAll(const std::string& archive);
