// The command line of morvane-snap:
//   morvane-snap --target NAME --base NAME --range R [--one-to-one] FILE...
//                (-o OUT | --out-dir DIR | --in-place) [--dry-run] [--split-hard-links]
//                [--report json] [--quiet]
//   morvane-snap --list [--report json] FILE...
//   morvane-snap --help | --version
// Exit status: 2 for a usage or check error, 1 when a file could not be read
// or written, 0 otherwise.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fileio.h"

const int kExitDone = 0;
const int kExitFile = 1;
const int kExitUsage = 2;

// Where the tool speaks and what it may be handed by a test.
struct ToolIo {
    FILE* out = stdout;
    FILE* err = stderr;
    bool progressBar = false;  // standard error is a terminal
    WriteHook writeHook;       // null: writes go straight to the files
    // Told of every step of the progress ("reading", "snapping", "writing"
    // and the share done), bar or no bar.
    std::function<void(const char* phase, double done)> progressHook;
    bool unnamedTemporary = true;  // false: named temporary files, as where there are no others
};

// `args` without the program's name.
int runMorvaneSnap(const std::vector<std::string>& args, const ToolIo& io);
