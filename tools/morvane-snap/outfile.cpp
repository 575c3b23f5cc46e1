/*
 * Reads whole files into one string and replaces files by filling a temporary one, flushing it,
 * closing it and moving it over the old name, in that order. The buffer form of replaceFile only
 * slices its bytes and hands them to the block-source form, which has one body for Windows and one
 * for POSIX. Both bodies keep the temporary file's name in a single static buffer with a flag
 * beside it, which the interrupt handler reads, so only one replacement may run at a time. That
 * handler acts only once removeTemporaryFilesOnInterrupt has installed it.
 */
#include "outfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// 1 MiB, 1048576 bytes: the step in which a file is read on and in which a buffer is cut for
// writing. A slice of this size fits the DWORD length WriteFile takes.
const size_t blockSize = size_t(1) << 20;

// The temporary file being written, for the interrupt handler: a fixed
// buffer, since the handler may allocate nothing.
char pendingTemporary[4096];
// Set only after the whole name is in the buffer, so a handler that sees 1 finds a complete path.
// The type is one a signal handler may read at any moment.
volatile std::sig_atomic_t temporaryPending = 0;

bool rememberTemporary(const std::string& path) {
    // The terminating zero needs room too: a path of 4095 bytes fits, one of 4096 is refused.
    if (path.size() >= sizeof pendingTemporary) return false;
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    temporaryPending = 1;
    return true;
}

void forgetTemporary() { temporaryPending = 0; }

std::string folderOf(const std::string& path);

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    // No separator before a lone name, since that would make it a path from the root.
    if (folder.empty()) return name;
    char last = folder.back();
#ifdef _WIN32
    // After a drive's colon nothing is inserted either: "C:" and "a" give "C:a", relative to that
    // drive's current folder, where "C:\a" would mean its root.
    if (last == '\\' || last == '/' || last == ':') {
        // A trailing 0x5C may be the second byte of a character.
        std::string probe = folder + "x";
        // With a folder ending in the pair 0x83 0x5C under code page 932, baseName steps over the
        // pair and returns more than "x", so control falls through and a real backslash is added.
        if (baseName(probe) == "x") return folder + name;
    }
    return folder + "\\" + name;
#else
    return last == '/' ? folder + name : folder + "/" + name;
#endif
}

std::string baseName(const std::string& path) {
    // Start of the last part, moved past each separator found: "a/b/c.mqo" ends with 4 and gives
    // "c.mqo". A path that ends in a separator gives an empty name.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i++) {
#ifdef _WIN32
        // Separators are looked for between characters, never inside a two-byte one.
        if (IsDBCSLeadByte(BYTE(path[i])) && i + 1 < path.size()) {
            i++;
            continue;
        }
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = i + 1;
#else
        if (path[i] == '/') cut = i + 1;
#endif
    }
    return path.substr(cut);
}

namespace {

std::string folderOf(const std::string& path) {
    std::string name = baseName(path);
    // The separator stays on, so "a/b.mqo" gives "a/" and "/b.mqo" gives "/", and joinPath adds no
    // second one. A bare name gives ".", the current folder.
    std::string folder = path.substr(0, path.size() - name.size());
    return folder.empty() ? "." : folder;
}

std::string systemError(int code) { return std::strerror(code); }

}  // namespace

bool readWholeFile(const std::string& path, std::string& data, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + systemError(errno);
        return false;
    }
    // Read straight into the buffer at the size the file has, then on in
    // blocks should it have grown meanwhile (or be no plain file).
    size_t size = 0;
    // The size is only a first guess: a stream that cannot seek leaves it 0 and is read wholly by
    // the loop below.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        if (end > 0) size = size_t(end);
        std::rewind(f);
    }
    data.resize(size);
    size_t got = size ? std::fread(&data[0], 1, size, f) : 0;
    bool ok = !std::ferror(f);
    // Reading exactly the expected bytes does not yet set the end mark, so one more round usually
    // follows: a file of 10 bytes grows the buffer to 1048586, reads nothing and is cut back to 10
    // afterwards.
    while (ok && !std::feof(f)) {
        data.resize(got + blockSize);
        size_t n = std::fread(&data[got], 1, blockSize, f);
        got += n;
        ok = !std::ferror(f);
        if (n == 0) break;
    }
    data.resize(got);
    if (!ok) error = "cannot read: " + systemError(errno);
    std::fclose(f);
    return ok;
}

bool replaceFile(const std::string& destination, const char* data, size_t size, std::string& error,
                 const WriteHook& hook) {
    size_t done = 0;
    // Each call hands out the next slice without copying, so the caller's buffer must live until
    // the write is over. 2621440 bytes go out as 1048576, 1048576 and 524288, then 0 ends the
    // loop.
    BlockSource slices = [&](const char*& block) {
        size_t n = size - done < blockSize ? size - done : blockSize;
        block = data + done;
        done += n;
        return n;
    };
    return replaceFile(destination, slices, error, hook);
}

bool isTerminal(FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

#ifdef _WIN32

namespace {

BOOL WINAPI onConsoleBreak(DWORD) {
    // Windows runs this on a thread of its own while the writing may still go on; the delete works
    // on the open file because its handle shares deletion.
    if (temporaryPending) DeleteFileA(pendingTemporary);
    return FALSE;  // the default handler then ends the process
}

std::string windowsError(DWORD code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) n--;
    return n ? std::string(text, n) : "error " + std::to_string(code);
}

}  // namespace

void removeTemporaryFilesOnInterrupt() { SetConsoleCtrlHandler(onConsoleBreak, TRUE); }

bool replaceFile(const std::string& destination, const BlockSource& source, std::string& error,
                 const WriteHook& hook) {
    char temporary[MAX_PATH];
    // This call also creates the file, empty, to reserve the name; that is why it is opened below
    // with TRUNCATE_EXISTING.
    if (!GetTempFileNameA(folderOf(destination).c_str(), "mvs", 0, temporary)) {
        error = "cannot create a temporary file beside it: " + windowsError(GetLastError());
        return false;
    }
    rememberTemporary(temporary);
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (!ok) error = "cannot write a temporary file beside it: " + windowsError(GetLastError());
    const char* block = nullptr;
    for (size_t done = 0, n = 0; ok && (n = source(block)) > 0; done += n) {
        DWORD put = 0;
        // The hook is asked before the write, with the bytes of the blocks already written.
        if (hook && !hook(done)) {
            error = "cannot write: the disk is full";
            ok = false;
        } else if (!WriteFile(file, block, DWORD(n), &put, nullptr) || put != n) {
            error = "cannot write: " + windowsError(GetLastError());
            ok = false;
        }
    }
    if (ok && !FlushFileBuffers(file)) {
        error = "cannot flush: " + windowsError(GetLastError());
        ok = false;
    }
    // Closed before the move and the delete, both of which work on the file by name.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (ok &&
        !MoveFileExA(temporary, destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot replace it: " + windowsError(GetLastError());
        ok = false;
    }
    if (!ok) DeleteFileA(temporary);
    forgetTemporary();
    return ok;
}

bool fileIdentity(const std::string& path, std::string& identity) {
    // No access rights are asked for, as only the file's information is read, and the backup flag
    // lets folders be opened too.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok)
        identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
                   ":" + std::to_string(info.nFileIndexLow);
    return ok;
}

#else

namespace {

void onInterrupt(int signal) {
    // unlink may be called in a signal handler. The default action is then restored and the signal
    // raised again, so the process ends by that signal and its parent can tell.
    if (temporaryPending) unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool writeAll(int fd, const BlockSource& source, const WriteHook& hook, std::string& error) {
    size_t done = 0;
    const char* block = nullptr;
    for (size_t n; (n = source(block)) > 0;) {
        // write may take only part of a block, so the rest is offered again from `at`. The hook is
        // asked before each such attempt, and `done` counts bytes really written.
        for (size_t at = 0; at < n;) {
            ssize_t put;
            if (hook && !hook(done)) {
                put = -1;
                errno = ENOSPC;
            } else {
                put = write(fd, block + at, n - at);
            }
            if (put < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno, so it is reported as an I/O error rather than
            // tried for ever.
            if (put <= 0) {
                error = "cannot write: " + systemError(put < 0 ? errno : EIO);
                return false;
            }
            at += size_t(put);
            done += size_t(put);
        }
    }
    return true;
}

// Makes `path` name the file a symbolic link leads to, so that replacing it
// keeps the link.
std::string throughLinks(const std::string& path) {
    char resolved[4096];
    struct stat info;
    // lstat looks at the link itself, where stat would look at its target and never see a link.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

}  // namespace

void removeTemporaryFilesOnInterrupt() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, onInterrupt);
}

bool replaceFile(const std::string& destinationName, const BlockSource& source, std::string& error,
                 const WriteHook& hook) {
    // Resolved first, so that the temporary file lies beside the real file: rename cannot cross
    // from one file system to another.
    std::string destination = throughLinks(destinationName);
    std::string pattern = joinPath(folderOf(destination), "." + baseName(destination) + ".morvane-XXXXXX");
    // mkstemp overwrites the six X in place, so it needs a writable, zero-terminated copy.
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // Signals wait while the name is handed over, so a handler sees all or nothing.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    int fd = mkstemp(temporary.data());
    bool remembered = fd >= 0 && rememberTemporary(temporary.data());
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        error = "cannot create a temporary file beside it: " + systemError(errno);
        return false;
    }
    // A name too long for the handler's buffer skips the writing, but still runs through the close
    // and the unlink below.
    bool ok = remembered;
    if (!ok) error = "the folder's name is too long";
    // The new file takes the old one's permissions, or the usual ones.
    struct stat old;
    mode_t mode;
    if (stat(destination.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // a new file 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    ok = ok && writeAll(fd, source, hook, error);
    // mkstemp creates the file for its owner alone, so the mode is set here, before the file takes
    // the destination's name.
    if (ok && fchmod(fd, mode) != 0) {
        error = "cannot set its permissions: " + systemError(errno);
        ok = false;
    }
    // Must come before the rename, or a crash could leave the destination's name on a file whose
    // data never reached the disk.
    if (ok && fsync(fd) != 0) {
        error = "cannot flush: " + systemError(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        error = "cannot write: " + systemError(errno);
        ok = false;
    }
    if (ok && rename(temporary.data(), destination.c_str()) != 0) {
        error = "cannot replace it: " + systemError(errno);
        ok = false;
    }
    if (!ok) unlink(temporary.data());
    // Cleared last, so an interrupt during the steps above still cleans up. After a successful
    // rename the old name is gone and the handler's unlink finds nothing.
    forgetTemporary();
    return ok;
}

bool fileIdentity(const std::string& path, std::string& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    // An inode number is unique only within its device, so both go into the text.
    identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    return true;
}

#endif
