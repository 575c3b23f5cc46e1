#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const size_t blockSize = size_t(1) << 20;

#ifdef _WIN32
// Paths are UTF-8 in the program and UTF-16 for the system.
std::wstring widePath(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], n);
    return w;
}

std::string utf8Path(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 1 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &s[0], n, nullptr, nullptr);
    return s;
}

using PathChar = wchar_t;
std::wstring systemPath(const std::string& path) { return widePath(path); }
#else
using PathChar = char;
std::string systemPath(const std::string& path) { return path; }
#endif

// The temporary file being written, for the interrupt handler: a fixed
// buffer, since the handler may allocate nothing.
PathChar pendingTemporary[4096];
// Set after the name has been copied and cleared once the file is renamed or removed, so a set
// flag means that the buffer holds a whole name.
volatile std::sig_atomic_t temporaryPending = 0;

bool rememberTemporary(const std::string& path) {
    auto name = systemPath(path);
    if (name.size() >= sizeof pendingTemporary / sizeof pendingTemporary[0]) return false;
    std::copy(name.c_str(), name.c_str() + name.size() + 1, pendingTemporary);
    temporaryPending = 1;
    return true;
}

void forgetTemporary() { temporaryPending = 0; }

// What the interrupt handler sets, and all it does the first time.
std::atomic<bool> stopAsked{false};
volatile std::sig_atomic_t stoppingSignal = 0;

bool askStop(int signal) {
    if (stoppingSignal != 0) return false;
    stoppingSignal = signal;
    stopAsked.store(true);
    return true;
}

const char* const interruptedText = "interrupted";

int openForReading(const std::string& path) {
#ifdef _WIN32
    return _wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

std::string folderOf(const std::string& path);

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
#ifdef _WIN32
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
#else
    return last == '/' ? folder + name : folder + "/" + name;
#endif
}

std::string baseName(const std::string& path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i++) {
#ifdef _WIN32
        // UTF-8: no byte of a character past ASCII is a separator.
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = i + 1;
#else
        if (path[i] == '/') cut = i + 1;
#endif
    }
    return path.substr(cut);
}

namespace {

// The separator stays on the folder, so "/b" gives "/" and not an empty text. A bare name gives
// ".", which can be opened as a folder.
std::string folderOf(const std::string& path) {
    std::string name = baseName(path);
    std::string folder = path.substr(0, path.size() - name.size());
    return folder.empty() ? "." : folder;
}

std::string systemError(int code) { return std::strerror(code); }

}  // namespace

int interruptSignal() { return stoppingSignal; }

namespace {

// 1 a folder, 0 something else, -1 nothing there (errno says why).
int folderState(const std::string& path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = ENOENT;
        return -1;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    return S_ISDIR(info.st_mode) ? 1 : 0;
#endif
}

}  // namespace

std::string folderProblem(const std::string& path) {
    int state = folderState(path);
    if (state < 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such folder"
                                                   : "cannot reach it: " + systemError(errno);
    return state ? "" : "is not a folder";
}

const std::atomic<bool>* stopRequest() { return &stopAsked; }

namespace {

// What an input is, where it is not a file that can be read as a document.
std::string unreadableKind(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return "";
    if (S_ISDIR(info.st_mode)) return "is a folder, not a document";
#ifndef _WIN32
    if (S_ISBLK(info.st_mode)) return "is a block device, not a document";
    if (S_ISSOCK(info.st_mode)) return "is a socket, not a document";
#endif
    return "";
}

// Whether the bytes read so far can still begin a text document: blanks,
// perhaps a UTF-8 byte-order mark, then the first line.
bool mayBeginDocument(const std::string& data) {
    static const char first[] = "Metasequoia Document", mark[] = "\xef\xbb\xbf";
    if (data.size() < 3 && data.compare(0, data.size(), mark, data.size()) == 0)
        return true;  // a mark, perhaps
    size_t at = data.compare(0, 3, mark) == 0 ? 3 : 0;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t')) at++;
    size_t n = std::min(data.size() - at, sizeof first - 1);
    return data.compare(at, n, first, n) == 0;
}

std::string megabytes(size_t bytes) {
    if (bytes % (size_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& data, std::string& error, const ReadLimits& limits) {
    data.clear();
    const bool standardInput = path == "-";
    int fd = standardInput ? 0 : openForReading(path);
#ifdef _WIN32
    if (standardInput) _setmode(0, _O_BINARY);  // the document's bytes, CR LF and all
#endif
    if (fd < 0) {
        int code = errno;
        error = folderState(path) == 1 ? "is a folder, not a document" : "cannot open: " + systemError(code);
        return false;
    }
    std::string kind = unreadableKind(fd);
    if (!kind.empty()) {
        if (!standardInput) close(fd);
        error = kind;
        return false;
    }
    const std::string tooLarge =
        "is larger than " + megabytes(limits.most) + ", the most a document may be; not read further";
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        if (uint64_t(info.st_size) > uint64_t(limits.most)) {
            if (!standardInput) close(fd);
            error = tooLarge;
            return false;
        }
        data.reserve(size_t(info.st_size));
    }
    // Read in blocks up to the limits, the file's size only a hint: it may
    // grow, or be a pipe or a device that never ends.
    size_t lineLength = 0;
    bool ok = true;
    for (;;) {
        if (interruptSignal()) {
            error = interruptedText;
            ok = false;
            break;
        }
        // One byte past the limit at most, to tell a file of the limit's size from a larger one.
        size_t left = limits.most - std::min(limits.most, data.size());
        size_t room = std::min({left < blockSize ? left + 1 : blockSize, limits.longestLine});
        size_t at = data.size();
        data.resize(at + room);
        long n = long(read(fd, &data[at], unsigned(room)));
        if (n < 0 && errno == EINTR) {
            data.resize(at);
            continue;
        }
        if (n < 0) {
            data.resize(at);
            error = "cannot read: " + systemError(errno);
            ok = false;
            break;
        }
        data.resize(at + size_t(n));
        if (n == 0) break;
        if (data.size() > limits.most) {
            error = tooLarge;
            ok = false;
            break;
        }
        // Lines within the block are shorter than it (a block is no longer
        // than the shortest limit); only the one it goes on with and the one
        // it leaves open need counting.
        const char* block = &data[at];
        const char* first = static_cast<const char*>(std::memchr(block, '\n', size_t(n)));
        if (!first) {
            lineLength += size_t(n);
        } else {
            const char* last = block + n - 1;
            while (*last != '\n') last--;
            if (lineLength + size_t(first - block) <= limits.longestLine)
                lineLength = size_t(block + n - last - 1);
            else
                lineLength += size_t(first - block);
        }
        if (lineLength > limits.longestLine) {
            // The line that is too long goes on from before this block.
            size_t line = size_t(std::count(data.begin(), data.begin() + long(at), '\n')) + 1;
            error = "line " + std::to_string(line) + " is longer than " + megabytes(limits.longestLine) +
                    ", the longest a document's line may be; not read further";
            ok = false;
            break;
        }
        // What cannot be a text document is read no further: the reader says what it is.
        if (limits.textDocument && !mayBeginDocument(data)) break;
    }
    if (!standardInput) close(fd);
    if (!ok) data.clear();
    return ok;
}

bool replaceFile(const std::string& destination, const char* data, size_t size, std::string& error,
                 const WriteOptions& options, std::string* warning) {
    size_t done = 0;
    // Hands out the buffer in slices without copying: 2.5 MiB become 1 MiB, 1 MiB, 0.5 MiB and
    // then 0, the end. An empty buffer gives 0 at once, which makes an empty file. The lambda
    // refers to locals of this function, so it must not outlive the call below.
    BlockSource slices = [&](const char*& block) {
        size_t n = size - done < blockSize ? size - done : blockSize;
        block = data + done;
        done += n;
        return n;
    };
    return replaceFile(destination, slices, error, options, warning);
}

bool writeToStream(FILE* stream, const BlockSource& source, std::string& error, const WriteHook& hook) {
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);  // the document's line ends as they are
#endif
    size_t done = 0;
    const char* block = nullptr;
    for (size_t n; (n = source(block)) > 0; done += n) {
        if (interruptSignal()) {
            error = interruptedText;
            return false;
        }
        if (hook && !hook(done)) {
            error = "cannot write: " + systemError(ENOSPC);
            return false;
        }
        if (std::fwrite(block, 1, n, stream) != n) {
            error = "cannot write: " + systemError(errno);
            return false;
        }
    }
    if (std::fflush(stream) != 0) {
        error = "cannot write: " + systemError(errno);
        return false;
    }
    return true;
}

std::string temporaryName(const std::string& name, const std::string& unique, size_t nameMax) {
    const std::string tail = ".morvane-" + unique;
    // The 1 is for the leading dot. With `nameMax` 255 and a `unique` of 6 characters the tail
    // takes 15 bytes and leaves room for 239, so a name of 250 bytes is cut to 239 and the result
    // is 255 long. The test before the subtraction keeps the unsigned value from wrapping.
    size_t room = nameMax > tail.size() + 1 ? nameMax - tail.size() - 1 : 0;
    size_t keep = name.size() < room ? name.size() : room;
    // Not inside a UTF-8 character: never before a continuation byte.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) keep--;
    return "." + name.substr(0, keep) + tail;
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

// Runs on a thread of its own. The first time it asks the run to stop and
// gives the main thread time to put everything back and end the process;
// should that thread be held in a call that does not return, or at a
// second Ctrl+C, the temporary file goes and the default handler ends the
// process.
BOOL WINAPI onConsoleBreak(DWORD) {
    if (askStop(SIGINT)) Sleep(4000);
    if (temporaryPending) DeleteFileW(pendingTemporary);
    return FALSE;
}

std::string windowsError(DWORD code) {
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L'.')) n--;
    text[n] = L'\0';
    return n ? utf8Path(text) : "error " + std::to_string(code);
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onConsoleBreak, TRUE); }

void endAsInterrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

namespace {

bool writeHandle(HANDLE file, const BlockSource& source, const WriteHook& hook, std::string& error) {
    const char* block = nullptr;
    for (size_t done = 0, n = 0; (n = source(block)) > 0; done += n) {
        DWORD put = 0;
        if (interruptSignal()) {
            error = interruptedText;
            return false;
        }
        if (hook && !hook(done)) {
            error = "cannot write: the disk is full";
            return false;
        }
        if (!WriteFile(file, block, DWORD(n), &put, nullptr) || put != n) {
            error = "cannot write: " + windowsError(GetLastError());
            return false;
        }
    }
    return true;
}

bool endsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

std::string unwritableDestination(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (folder) return "is a folder; -o names a file (--out-dir names a folder)";
    if (endsWithSeparator(path)) return "ends with a separator but names no folder; -o names a file";
    return "";
}

bool replaceFile(const std::string& destination, const BlockSource& source, std::string& error,
                 const WriteOptions& options, std::string* warning) {
    (void)warning;  // owners are not carried over on Windows
    std::string refused = unwritableDestination(destination);
    if (!refused.empty()) {
        error = refused;
        return false;
    }
    // Windows' own rule for a read-only file, whoever runs the program.
    const std::wstring target = widePath(destination);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = "cannot replace it: it is read-only";
        return false;
    }
    // What is there: a device (NUL, CON) takes the bytes as they come; a
    // file is replaced through a temporary file.
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (existing == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        error = "cannot replace it: you may not write it (" + windowsError(ERROR_ACCESS_DENIED) + ")";
        return false;
    }
    if (existing != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(existing);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            bool ok = writeHandle(existing, source, options.hook, error);
            CloseHandle(existing);
            return ok;
        }
        BY_HANDLE_FILE_INFORMATION info;
        bool linked = GetFileInformationByHandle(existing, &info) && info.nNumberOfLinks > 1;
        CloseHandle(existing);
        if (linked && !options.splitHardLinks) {
            error = "it has " + std::to_string(info.nNumberOfLinks) +
                    " names (hard links): replacing it would leave the other names with the old document; "
                    "--split-hard-links replaces this name only";
            return false;
        }
    }
    wchar_t temporary[MAX_PATH];
    if (!GetTempFileNameW(widePath(folderOf(destination)).c_str(), L"mvs", 0, temporary)) {
        error = "cannot create a temporary file beside it: " + windowsError(GetLastError());
        return false;
    }
    rememberTemporary(utf8Path(temporary));
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (!ok) error = "cannot write a temporary file beside it: " + windowsError(GetLastError());
    ok = ok && writeHandle(file, source, options.hook, error);
    if (ok && !FlushFileBuffers(file)) {
        error = "cannot flush: " + windowsError(GetLastError());
        ok = false;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (ok && interruptSignal()) {
        error = interruptedText;
        ok = false;
    }
    if (ok && !MoveFileExW(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot replace it: " + windowsError(GetLastError());
        ok = false;
    }
    if (!ok) DeleteFileW(temporary);
    forgetTemporary();
    return ok;
}

int descriptorNamed(const std::string&) { return -1; }

bool fileIdentity(const std::string& path, std::string& identity) {
    HANDLE h = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

// The first time, only the flag; a second time, at once.
void onInterrupt(int signal) {
    if (askStop(signal)) return;
    if (temporaryPending) unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Signals wait while a temporary file's name comes or goes, so that the
// handler sees all or nothing.
class SignalsHeld {
public:
    // The earlier mask is saved and put back by the destructor, also on `break`. A signal that
    // came meanwhile is delivered then.
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }

private:
    sigset_t before;
};

bool writeAll(int fd, const BlockSource& source, const WriteHook& hook, std::string& error) {
    size_t done = 0;
    const char* block = nullptr;
    for (size_t n; (n = source(block)) > 0;) {
        for (size_t at = 0; at < n;) {
            ssize_t put;
            if (interruptSignal()) {
                error = interruptedText;
                return false;
            }
            if (hook && !hook(done)) {
                put = -1;
                errno = ENOSPC;
            } else {
                put = write(fd, block + at, n - at);
            }
            if (put < 0 && errno == EINTR) continue;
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

// The name a destination stands for: symbolic links followed, a dangling
// one to the name it leads to (which is then created). `info` is that
// name's own status, `exists` false where there is nothing yet. A device or
// a pipe keeps the name given, which opens it (/dev/stdout, a link of
// /proc, leads to no name of the file system).
struct Resolved {
    std::string path;
    bool exists = false;
    struct stat info {};
};

Resolved resolveLinks(const std::string& name) {
    Resolved r;
    r.path = name;
    if (stat(name.c_str(), &r.info) == 0) {
        r.exists = true;
        if (S_ISREG(r.info.st_mode)) {
            // With the real path the rename replaces the file itself and leaves the links to it in
            // place. If realpath fails, the given name is kept.
            char* real = realpath(name.c_str(), nullptr);
            if (real) r.path = real;
            std::free(real);
        }
        return r;
    }
    if (errno == ELOOP) {
        r.exists = true;  // refused below as what it is
        r.info.st_mode = S_IFLNK;
        return r;
    }
    // Reached when stat failed, for a new name or a dangling link. Each round follows one link
    // until lstat finds nothing or no link; the limit ends a chain that changes underway.
    for (int hops = 0; hops < 40; hops++) {
        if (lstat(r.path.c_str(), &r.info) != 0 || !S_ISLNK(r.info.st_mode)) return r;
        // A link that reports size 0 gets 4095 bytes. The one byte more shows a cut target: if
        // readlink fills the whole buffer, the text may be incomplete and is not used.
        std::vector<char> target(size_t(r.info.st_size > 0 ? r.info.st_size : 4095) + 1);
        ssize_t n = readlink(r.path.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) return r;
        std::string to(target.data(), size_t(n));
        // A relative target counts from the link's own folder: "d/out" leading to "new.mqo" gives
        // "d/new.mqo".
        r.path = to[0] == '/' ? to : joinPath(folderOf(r.path), to);
    }
    return r;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a loop of symbolic links";
    return "not a regular file";
}

// Empty means go ahead. `exists` is tested first because `info` describes no destination without
// it.
std::string refusal(const Resolved& r) {
    if (!r.exists || S_ISREG(r.info.st_mode) || S_ISCHR(r.info.st_mode) || S_ISFIFO(r.info.st_mode))
        return "";
    return "is " + kindOf(r.info.st_mode) +
           "; only a regular file is replaced, and a character device or a named pipe written into";
}

// A device or a pipe takes the bytes as they come; it is never replaced.
bool writeInto(const std::string& path, const BlockSource& source, const WriteHook& hook,
               std::string& error) {
    // Without O_CREAT the device or pipe must still be there, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. Opening a named pipe waits until a reader has it open.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open it for writing: " + systemError(errno);
        return false;
    }
    bool ok = writeAll(fd, source, hook, error);
    // close comes first in the test so that it runs after a failed write too, whose error is then
    // kept.
    if (close(fd) != 0 && ok) {
        error = "cannot write: " + systemError(errno);
        ok = false;
    }
    return ok;
}

// Six base-62 digits, lowest first: a value of 63 would give "bbaaaa". The counter changes the
// text from call to call; a name already taken is still possible, so callers try again on EEXIST.
std::string uniqueText() {
    static unsigned long long counter = 0;
    static const unsigned long long seed =
        (unsigned long long)getpid() * 0x9E3779B97F4A7C15ull ^ (unsigned long long)time(nullptr);
    unsigned long long v = seed + 0x2545F4914F6CDD1Dull * ++counter;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string t;
    for (int i = 0; i < 6; i++, v /= 62) t += digits[v % 62];
    return t;
}

// What was there: the new file takes its owner, group and mode.
struct Keep {
    bool existed;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Owner and group as the old file had them, where the user may set them;
// otherwise what changed, for a warning. Then the mode (after, since a
// change of owner clears the set-ID bits).
bool keepAttributes(int fd, const Keep& keep, std::string& error, std::string& warning) {
    if (keep.existed) {
        struct stat now;
        if (fstat(fd, &now) == 0 && (now.st_uid != keep.uid || now.st_gid != keep.gid) &&
            fchown(fd, keep.uid, keep.gid) != 0) {
            // The group alone, perhaps; what it got is read back below.
            bool groupKept = now.st_gid == keep.gid || fchown(fd, uid_t(-1), keep.gid) == 0;
            (void)groupKept;
            fstat(fd, &now);
            warning = "the new file belongs to " + std::to_string(now.st_uid) + ":" +
                      std::to_string(now.st_gid) + " (user:group), not to " + std::to_string(keep.uid) + ":" +
                      std::to_string(keep.gid) + " as the old one did: not permitted to give it away";
        }
    }
    if (fchmod(fd, keep.mode) != 0) {
        error = "cannot set its permissions: " + systemError(errno);
        return false;
    }
    return true;
}

// Whether an unnamed file can later be given a name: through /proc, or by
// a process that may link any open file.
bool canLinkUnnamed() { return access("/proc/self/fd", X_OK) == 0; }

// Gives a descriptor, -1 where the named way is to be used instead, or -2 for a real failure such
// as a folder without write permission, with errno left for the caller's message.
int openUnnamed(int dir, mode_t mode) {
#ifdef O_TMPFILE
    if (!canLinkUnnamed()) return -1;
    int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -2;
    return fd;
#else
    (void)dir;
    (void)mode;
    return -1;
#endif
}

// The first call needs a privilege, the second goes through /proc. linkat does not overwrite an
// existing name; EEXIST returns at once so that callers can read it from errno.
bool linkUnnamed(int fd, int dir, const std::string& name) {
    if (linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The destination is still what it was when the writing began: absent, or
// the same regular file.
bool unchangedSince(int dir, const std::string& name, const Resolved& before) {
    struct stat now;
    // Links are not followed, so one put in the file's place counts as a change. What is compared
    // is the file's identity, device and inode, not its contents.
    if (fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return !before.exists;
    return before.exists && S_ISREG(now.st_mode) && now.st_dev == before.info.st_dev &&
           now.st_ino == before.info.st_ino;
}

// Writes the new file beside the old one and renames it over it.
bool writeReplacement(const Resolved& r, const BlockSource& source, const WriteOptions& options,
                      std::string& error, std::string& warning) {
    const std::string folder = folderOf(r.path), name = baseName(r.path);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        error = "cannot open its folder " + folder + ": " + systemError(errno);
        return false;
    }
    long nameMax = fpathconf(dir, _PC_NAME_MAX);
    size_t limit = nameMax > 16 ? size_t(nameMax) : 255;
    Keep keep{r.exists, r.info.st_uid, r.info.st_gid, r.info.st_mode & 07777};
    if (!r.exists) {
        mode_t mask = umask(0);
        umask(mask);
        keep.mode = 0666 & ~mask;
    }

    int fd = options.unnamedTemporary ? openUnnamed(dir, 0600) : -1;
    const bool unnamed = fd >= 0;
    std::string temporary;
    if (fd == -2) {
        error = "cannot create a temporary file beside it: " + systemError(errno);
    } else if (!unnamed) {
        for (int tries = 0; fd < 0 && tries < 100; tries++) {
            temporary = temporaryName(name, uniqueText(), limit);
            SignalsHeld held;
            fd = openat(dir, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0 && !rememberTemporary(joinPath(folder, temporary))) {
                unlinkat(dir, temporary.c_str(), 0);
                close(fd);
                fd = -1;
                errno = ENAMETOOLONG;
                break;
            }
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) error = "cannot create a temporary file beside it: " + systemError(errno);
    }
    bool ok =
        fd >= 0 && writeAll(fd, source, options.hook, error) && keepAttributes(fd, keep, error, warning);
    if (ok && fsync(fd) != 0) {
        error = "cannot flush: " + systemError(errno);
        ok = false;
    }
    if (ok && !unchangedSince(dir, name, r)) {
        error = "it changed while the new file was written; it was not replaced";
        ok = false;
    }
    {
        SignalsHeld held;
        // The last moment an interruption can still keep the old file.
        if (ok && interruptSignal()) {
            error = interruptedText;
            ok = false;
        }
        if (ok && unnamed) {
            // A new name is linked at once; an old one is replaced by a
            // short-lived link renamed over it.
            bool linked = !r.exists && linkUnnamed(fd, dir, name);
            if (!r.exists && !linked) {
                error = errno == EEXIST
                            ? "something took its name while the new file was written; it was kept"
                            : "cannot give the new file its name: " + systemError(errno);
                ok = false;
            }
            for (int tries = 0; ok && !linked && tries < 100; tries++) {
                temporary = temporaryName(name, uniqueText(), limit);
                if (linkUnnamed(fd, dir, temporary)) {
                    rememberTemporary(joinPath(folder, temporary));
                    break;
                }
                if (errno != EEXIST) {
                    error = "cannot give the new file a name beside it: " + systemError(errno);
                    ok = false;
                }
                temporary.clear();
            }
            if (ok && !linked && temporary.empty()) {
                error = "cannot give the new file a name beside it";
                ok = false;
            }
        }
        if (fd >= 0 && close(fd) != 0 && ok) {
            error = "cannot write: " + systemError(errno);
            ok = false;
        }
        if (ok && !temporary.empty() && renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
            error = "cannot replace it: " + systemError(errno);
            ok = false;
        }
        if (!ok && !temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
        forgetTemporary();
    }
    // What was said of the new file's owner holds only where it was made.
    if (!ok) warning.clear();
    // The rename itself survives a power cut only once the folder is synced.
    if (ok && fsync(dir) != 0 && warning.empty())
        warning = "the folder " + folder + " could not be synced (" + systemError(errno) +
                  "); the new file may not survive a power cut";
    close(dir);
    return ok;
}

}  // namespace

void catchInterrupts() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was;
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;  // nohup's, kept
        struct sigaction catcher {};
        catcher.sa_handler = onInterrupt;
        sigemptyset(&catcher.sa_mask);
        // No SA_RESTART: a read or write held by a pipe or a terminal
        // returns, and its loop sees the flag.
        catcher.sa_flags = 0;
        sigaction(s, &catcher, nullptr);
    }
}

void endAsInterrupted() {
    int signal = stoppingSignal;
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal);
    _exit(128 + signal);
}

namespace {

// N where `path` is /proc/self/fd/N, /proc/PID/fd/N of this process or /dev/fd/N.
int descriptorInName(const std::string& path) {
    std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/proc/self/fd/"), std::string("/dev/fd/"), own}) {
        if (path.compare(0, folder.size(), folder) != 0 || path.size() == folder.size()) continue;
        int n = 0;
        for (size_t i = folder.size(); i < path.size(); i++) {
            if (path[i] < '0' || path[i] > '9' || n > 100000) return -1;
            n = n * 10 + (path[i] - '0');
        }
        return n;
    }
    return -1;
}

}  // namespace

int descriptorNamed(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        int n = descriptorInName(at);
        if (n >= 0) return fcntl(n, F_GETFD) >= 0 ? n : -1;
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : 4095) + 1);
        ssize_t got = readlink(at.c_str(), target.data(), target.size());
        if (got <= 0 || size_t(got) >= target.size()) return -1;
        std::string to(target.data(), size_t(got));
        at = to[0] == '/' ? to : joinPath(folderOf(at), to);
    }
    return -1;
}

std::string unwritableDestination(const std::string& path) {
    if (descriptorNamed(path) >= 0) return "";
    if (!path.empty() && path.back() == '/') {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return "is a folder; -o names a file (--out-dir names a folder)";
        return "ends with '/' but names no folder; -o names a file (--out-dir names a folder)";
    }
    Resolved r = resolveLinks(path);
    if (r.exists && S_ISDIR(r.info.st_mode)) return "is a folder; -o names a file (--out-dir names a folder)";
    return refusal(r);
}

bool replaceFile(const std::string& destination, const BlockSource& source, std::string& error,
                 const WriteOptions& options, std::string* warning) {
    std::string ignored;
    std::string& warned = warning ? *warning : ignored;
    int open = descriptorNamed(destination);
    if (open >= 0) return writeAll(open, source, options.hook, error);
    Resolved r = resolveLinks(destination);
    std::string refused = refusal(r);
    if (!refused.empty()) {
        error = refused;
        return false;
    }
    if (r.exists && (S_ISCHR(r.info.st_mode) || S_ISFIFO(r.info.st_mode)))
        return writeInto(r.path, source, options.hook, error);
    if (r.exists && r.info.st_nlink > 1 && !options.splitHardLinks) {
        error = "it has " + std::to_string(r.info.st_nlink) +
                " names (hard links): replacing it would leave the other names with the old document; "
                "--split-hard-links replaces this name only";
        return false;
    }
    // As cp decides: the effective user must be allowed to write the file.
    if (r.exists && faccessat(AT_FDCWD, r.path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = "cannot replace it: you may not write it (" + systemError(errno) + ")";
        return false;
    }
    return writeReplacement(r, source, options, error, warned);
}

bool fileIdentity(const std::string& path, std::string& identity) {
    struct stat info;
    // stat follows links, so a link and its target give the same text, device and inode, such as
    // "2049:131". On failure `identity` stays as it was.
    if (stat(path.c_str(), &info) != 0) return false;
    identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    return true;
}

#endif
