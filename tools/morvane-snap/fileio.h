// Files in and out. A regular file is replaced only by a complete, flushed
// file that is renamed over it at the end, so whatever fails or interrupts
// the run, the destination stays as it was. On Linux the new file has no
// name at all until it is complete (O_TMPFILE) where the file system allows
// it; elsewhere it is a named temporary file in the destination's folder,
// removed on failure and on a catchable signal. A character device or a
// named pipe is written into directly; nothing else that is not a regular
// file is ever written or replaced.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "blocks.h"

// How much of an input is read at most before it is refused: an endless
// one (/dev/zero, a pipe that never closes) costs no more memory than that.
struct ReadLimits {
    size_t most = SIZE_MAX;         // bytes
    size_t longestLine = SIZE_MAX;  // bytes between two line feeds, 1 at least
    // Stop reading, with what was read, once the start shows that this is
    // no text document; the reader then says what is wrong with it.
    bool textDocument = false;
};

// Reads a whole file ("-": standard input); false with the reason (a
// folder, a limit passed, an interruption).
bool readWholeFile(const std::string& path, std::string& data, std::string& error,
                   const ReadLimits& limits = ReadLimits());

// A test's hand on the writing: asked before each block with the bytes
// written so far; false makes that write fail as a full disk does.
using WriteHook = std::function<bool(size_t written)>;

struct WriteOptions {
    WriteHook hook;               // null: writes go straight to the file
    bool splitHardLinks = false;  // replace a file that has other names too
    // False: the named temporary file even where the file system has
    // unnamed ones, as on those that have not (for tests of that way).
    bool unnamedTemporary = true;
};

// Replaces `destination` (or writes into it, for a device or a pipe). False
// with the reason; `warning` gets what was kept only in part (the owner).
bool replaceFile(const std::string& destination, const BlockSource& source, std::string& error,
                 const WriteOptions& options = WriteOptions(), std::string* warning = nullptr);
// The same with the bytes of one buffer.
bool replaceFile(const std::string& destination, const char* data, size_t size, std::string& error,
                 const WriteOptions& options = WriteOptions(), std::string* warning = nullptr);

// Writes the blocks to an open stream (standard output).
bool writeToStream(FILE* stream, const BlockSource& source, std::string& error,
                   const WriteHook& hook = nullptr);

// The open file descriptor a name leads to (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a link to one of them), -1 for any other name. Such a
// name is written through the descriptor as it is open, at its offset (a
// shell's >> appends), never opened anew or replaced: the file behind it
// may be a log the caller is appending to.
int descriptorNamed(const std::string& path);

// What tells an existing file from every other, whatever name (link or
// other spelling) leads to it; false where there is no such file.
bool fileIdentity(const std::string& path, std::string& identity);

// Empty when `path` may be written: a new name, or (links followed) a
// regular file, a character device or a named pipe. Otherwise why not: a
// folder, a socket, a block device, a name ending in a separator.
std::string unwritableDestination(const std::string& path);

// Empty when `path` is a folder (links followed); otherwise why not.
std::string folderProblem(const std::string& path);

// The last part of a path, after its last separator.
std::string baseName(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

// The name a temporary file for `name` takes: "." + as much of the name as
// fits + ".morvane-" + `unique`, never longer than `nameMax` bytes, and cut
// only between UTF-8 characters.
std::string temporaryName(const std::string& name, const std::string& unique, size_t nameMax);

// Ctrl+C, termination and hang-up (Ctrl+Break and closing the console on
// Windows) only ask the run to stop: the handler sets a flag, which every
// long loop (reading, the snap, writing) asks; the loop stops, the
// temporary file goes, and the process ends as the signal would have ended
// it. A signal the caller ignores (nohup) stays ignored. A second Ctrl+C
// ends the process at once, removing a named temporary file on the way.
// Called once at start.
void catchInterrupts();
// The signal that asked the run to stop, 0 while none has.
int interruptSignal();
// The same as the engine's stop request.
const std::atomic<bool>* stopRequest();
// Ends the process as the signal that stopped it would have.
[[noreturn]] void endAsInterrupted();

bool isTerminal(FILE* stream);
