// Files in and out. A destination is replaced only by a complete, flushed
// file: the bytes go to a temporary file in the destination's folder, which
// is renamed over it at the end. Whatever fails, or interrupts the run, the
// destination stays as it was and the temporary file is removed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Reads a whole file; false with the reason.
bool readWholeFile(const std::string& path, std::string& data, std::string& error);

// A test's hand on the writing: asked before each block with the bytes
// written so far; false makes that write fail as a full disk does.
using WriteHook = std::function<bool(size_t written)>;

// The bytes to write, block after block: points `block` at the next one and
// gives its length, 0 at the end.
using BlockSource = std::function<size_t(const char*& block)>;

bool replaceFile(const std::string& destination, const BlockSource& source, std::string& error,
                 const WriteHook& hook = nullptr);
// The same with the bytes of one buffer.
bool replaceFile(const std::string& destination, const char* data, size_t size, std::string& error,
                 const WriteHook& hook = nullptr);

// What tells an existing file from every other, whatever name (link or
// other spelling) leads to it; false where there is no such file.
bool fileIdentity(const std::string& path, std::string& identity);

// The last part of a path, after its last separator.
std::string baseName(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

// Removes the temporary file of an interrupted run before the process ends
// (Ctrl+C, termination); called once at start.
void removeTemporaryFilesOnInterrupt();

bool isTerminal(FILE* stream);
