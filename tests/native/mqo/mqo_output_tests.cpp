// Where the result may go: one routine over a table of destinations (files,
// links, devices, pipes, folders, standard output, long names, a full file
// system), each with what must come of it and what must stay as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "mqotest.h"

namespace {

namespace fs = std::filesystem;

// The number serves as both user id and group id, and one row below spells out 65534:65534 in the
// warning it expects, so that text must change with it.
const uid_t kNobody = 65534;

// The first target vertex lies 0.1 from the base's only vertex, inside the range of 0.5 the tests
// pass, and the second, at 5 5 5, lies far outside it. So one vertex moves, which is what the rows
// expecting "1 vertex moved" rest on.
std::string smallDocument() {
    DocObject target{"target", {"0.1000 0.0000 0.0000", "5 5 5"}, {"1 V(0)", "1 V(1)"}};
    DocObject base{"base", {"0.0000 0.0000 0.0000"}, {"1 V(0)"}};
    return buildMqo({target, base});
}

// Some megabytes, more than a small file system holds.
std::string bigDocument() {
    // Each vertex line has 20 characters, so the coordinates alone come to 120000 * 20 = 2.4
    // million bytes, well past the 256 KiB that the full file system test allows.
    DocObject target{"target", std::vector<std::string>(120000, "0.1000 0.0000 0.0000"), {}};
    DocObject base{"base", {"0.0000 0.0000 0.0000"}, {"1 V(0)"}};
    // The faces come last because they are built from the number of vertices, which is known only
    // once target exists.
    target.faces = facesOverAll(target.vertices.size());
    return buildMqo({target, base});
}

// What a destination holds before the run. It must differ from the snapped document, or a check
// could not tell a kept file from a replaced one.
const std::string kOld = "the file that was there\n";

// The fields of info mean something only where exists is true, so a check that a node is still
// there looks at exists as well as at the mode.
struct Status {
    struct stat info;
    bool exists;
};

Status statusOf(const std::string& path) {
    Status s{};
    // lstat describes the name itself and does not follow a link, so a device or pipe that had
    // been swapped for a link would be seen as a link.
    s.exists = lstat(path.c_str(), &s.info) == 0;
    return s;
}

// The tool run as the user nobody in a child process: its status and
// standard error, for the rows about what another user may do.
ToolRun runAsNobody(const std::vector<std::string>& args, bool unnamed) {
    // The pipe carries the child's text back to the test; the tool's status comes back separately,
    // as the child's exit code.
    int pipes[2];
    if (pipe(pipes) != 0) return ToolRun{-1, "", "no pipe"};
    // Root cannot be taken back once a process has given it up with setuid, so the change of user
    // happens in a child and the test process stays able to set up the rows that follow.
    pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        // The group goes first: after setuid the process is no longer root and setgid would be
        // refused. The exit code 99 matches no row's expected status, so a failed change of user
        // shows up as a failed row.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
        ToolRun run = runTool(args, nullptr, false, unnamed);
        // Both streams travel as one string and end up in the err of the returned ToolRun, with
        // out left empty. A check for a row run as nobody must therefore look in err.
        std::string said = run.err + run.out;
        ssize_t ignored = write(pipes[1], said.data(), said.size());
        (void)ignored;
        // _exit skips the exit handlers and the flushing of buffers that the child copied from the
        // test process at the fork; a plain exit would run them a second time.
        _exit(run.status);
    }
    // The parent's copy of the writing end has to go before the loop below, or read would never
    // report the end of the data, even after the child is gone.
    close(pipes[1]);
    std::string said;
    char buffer[4096];
    // The pipe is emptied before waitpid because a child with more to say than the pipe holds
    // blocks in write until someone reads; waiting for it first would hang both.
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1, which no row expects.
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", said};
}

// One destination: how it is made, how the tool is asked, what must come of it.
struct Destination {
    using Make = std::function<std::string(const ScratchFolder&, std::string& skip)>;
    using Check =
        std::function<std::string(const ScratchFolder&, const ToolRun&, const std::string& snapped)>;
    // The last two arguments have defaults, so most rows end with their check. They are
    // positional: a row that passes extra options must also spell out asNobody, as the
    // --split-hard-links row does with false.
    Destination(const char* label, Make make, int status, const char* says, Check check,
                bool asNobody = false, std::vector<std::string> extra = {})
        : label(label),
          make(make),
          status(status),
          says(says),
          check(check),
          asNobody(asNobody),
          extra(extra) {}

    // More than a title for messages: the test starts a reader thread for a row whose label
    // contains "named pipe", so rewording that label changes how the row runs.
    const char* label;
    // Makes the destination in the folder; returns the -o argument, or a
    // reason to skip the row. `input` is the document, `snapped` what the
    // tool makes of it.
    std::function<std::string(const ScratchFolder&, std::string& skip)> make;
    // The exit status expected of the tool. Any value other than 0 also makes the test demand that
    // the folder holds the same names after the run as before it.
    int status;
    const char* says;  // in standard error (or standard output); empty: nothing needed
    // Checks the folder afterwards; empty when all is as it must be.
    std::function<std::string(const ScratchFolder&, const ToolRun&, const std::string& snapped)> check;
    // Only the tool runs as nobody. The make and check functions keep the test's own user, so they
    // can create and inspect files that belong to others.
    bool asNobody;
    std::vector<std::string> extra;  // more options
};

// Gives an empty string on a match, so a row can return it directly as its own verdict. On a
// mismatch it gives sizes instead of contents, and says whether the old file is still there.
std::string expectFile(const std::string& path, const std::string& bytes) {
    std::string got = readFile(path);
    if (got == bytes) return "";
    return path + " holds " + std::to_string(got.size()) + " bytes, not the " + std::to_string(bytes.size()) +
           " expected (" + (got == kOld ? "the old file" : "other bytes") + ")";
}

// The expected bytes come from one run of the tool to a plain new file, so the rows test where the
// result lands, not whether the snapping is right. Each row then makes its destination in a fresh
// folder, runs the tool and checks what is left, once for each way of making the new file.
TEST(MorvaneSnapOutput, EveryKindOfDestination) {
    const std::string input = smallDocument();
    std::string snapped;
    {
        ScratchFolder scratch;
        writeFile(scratch.path("in.mqo"), input);
        ToolRun run = runTool({"--target", "target", "--base", "base", "--range", "0.5",
                               scratch.path("in.mqo"), "-o", scratch.path("out.mqo")});
        ASSERT_EQ(run.status, 0) << run.err;
        snapped = readFile(scratch.path("out.mqo"));
        // If nothing had moved, the result would equal the input, and a row could not tell the
        // snapped document from a mere copy.
        ASSERT_NE(snapped, input);
    }
    // Root passes the permission checks on files, so the read-only row expects opposite results
    // with and without it, and the rows that need other users' files are skipped without it.
    const bool root = geteuid() == 0;
    // 251 letters and the 4 of ".mqo" make 255 bytes, the usual limit for one name on Linux. A
    // temporary name made by adding to this one would be too long.
    const std::string name255 = std::string(251, 'n') + ".mqo";
    const Destination rows[] = {
        {"a new file", [](const ScratchFolder& s, std::string&) { return s.path("out.mqo"); }, 0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             return expectFile(s.path("out.mqo"), snapped);
         }},
        {"a regular file, replaced with its mode",
         [](const ScratchFolder& s, std::string&) {
             writeFile(s.path("out.mqo"), kOld);
             // With the common umask of 022 a new file gets 0644, so finding 0640 after the run
             // shows that the mode was carried over from the old file.
             chmod(s.path("out.mqo").c_str(), 0640);
             return s.path("out.mqo");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             // The mask drops the file type bits from st_mode and keeps the permissions together
             // with the setuid, setgid and sticky bits.
             if ((statusOf(s.path("out.mqo")).info.st_mode & 07777) != 0640)
                 return std::string("mode not kept");
             return expectFile(s.path("out.mqo"), snapped);
         }},
        {"a symbolic link to a file: the file replaced, the link kept",
         [](const ScratchFolder& s, std::string&) {
             writeFile(s.path("real.mqo"), kOld);
             // The link's target is relative, so it counts from the folder of the link, not from
             // the working directory of the test.
             fs::create_symlink("real.mqo", s.path("link.mqo"));
             return s.path("link.mqo");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             // Reading through link.mqo would give the right bytes even if it had become a plain
             // file, so the link is checked by itself and the bytes are read from real.mqo.
             if (!fs::is_symlink(s.path("link.mqo"))) return std::string("the link was replaced");
             return expectFile(s.path("real.mqo"), snapped);
         }},
        {"a dangling symbolic link: its target made, the link kept",
         [](const ScratchFolder& s, std::string&) {
             fs::create_directory(s.path("sub"));
             // The folder sub exists and only made.mqo is missing, so the target can be created
             // without making any folder.
             fs::create_symlink("sub/made.mqo", s.path("link.mqo"));
             return s.path("link.mqo");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             if (!fs::is_symlink(s.path("link.mqo"))) return std::string("the link was replaced");
             return expectFile(s.path("sub/made.mqo"), snapped);
         }},
        {"a file with two names: refused, both kept",
         [](const ScratchFolder& s, std::string&) {
             writeFile(s.path("out.mqo"), kOld);
             // Both names now lead to one file with a link count of 2. Putting a new file under
             // one of them would part the two, which the tool does only when asked, as the next
             // row shows.
             fs::create_hard_link(s.path("out.mqo"), s.path("other.mqo"));
             return s.path("out.mqo");
         },
         1, "has 2 names (hard links)",
         [](const ScratchFolder& s, const ToolRun& run, const std::string&) {
             if (run.err.find("--split-hard-links") == std::string::npos)
                 return std::string("no option named");
             std::string e = expectFile(s.path("out.mqo"), kOld);
             return e.empty() ? expectFile(s.path("other.mqo"), kOld) : e;
         }},
        {"a file with two names, --split-hard-links: this name replaced",
         [](const ScratchFolder& s, std::string&) {
             writeFile(s.path("out.mqo"), kOld);
             fs::create_hard_link(s.path("out.mqo"), s.path("other.mqo"));
             return s.path("out.mqo");
         },
         0,
         "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             std::string e = expectFile(s.path("out.mqo"), snapped);
             // The old bytes under the other name show that out.mqo was given a new file; writing
             // into the shared file would have changed both.
             return e.empty() ? expectFile(s.path("other.mqo"), kOld) : e;
         },
         false,
         {"--split-hard-links"}},
        {root ? "a read-only file, as root: replaced as cp would, mode kept" : "a read-only file: refused",
         [](const ScratchFolder& s, std::string&) {
             writeFile(s.path("out.mqo"), kOld);
             // The mode is set after the content, since without root a file of mode 0444 could not
             // be opened for writing.
             chmod(s.path("out.mqo").c_str(), 0444);
             return s.path("out.mqo");
         },
         root ? 0 : 1, root ? "" : "you may not write it",
         [root](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             if ((statusOf(s.path("out.mqo")).info.st_mode & 07777) != 0444)
                 return std::string("mode not kept");
             // Without root the run is refused and the old bytes must remain; the mode above has
             // to be 0444 in either case.
             return expectFile(s.path("out.mqo"), root ? snapped : kOld);
         }},
        {"a read-only file of another user, as nobody: refused",
         [root](const ScratchFolder& s, std::string& skip) {
             // Setting skip does not end the function: the lines below still run, and the loop
             // drops the row once make has returned.
             if (!root) skip = "needs root to act as another user (the row above covers it)";
             // The folder is opened to all so that the refusal can come only from the file's own
             // mode, 0644, which lets nobody read but not write.
             chmod(s.folder.c_str(), 0777);
             writeFile(s.path("out.mqo"), kOld);
             chmod(s.path("out.mqo").c_str(), 0644);
             return s.path("out.mqo");
         },
         1, "you may not write it",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             return expectFile(s.path("out.mqo"), kOld);
         },
         true},
        {"another user's writable file, as nobody: written, the owner change said",
         [root](const ScratchFolder& s, std::string& skip) {
             if (!root) skip = "needs root to act as another user";
             // In a folder open to all, nobody may replace a file it does not own. The replacement
             // then belongs to nobody, because a process without privilege cannot give a file
             // away, and that is the change the warning reports.
             chmod(s.folder.c_str(), 0777);
             writeFile(s.path("out.mqo"), kOld);
             chmod(s.path("out.mqo").c_str(), 0666);
             // The owner has to be neither root nor nobody, and the numbers appear again in the
             // expected warning, 1234:1234.
             if (chown(s.path("out.mqo").c_str(), 1234, 1234) != 0) skip = "cannot give a file away";
             return s.path("out.mqo");
         },
         0, "warning: the new file belongs to 65534:65534 (user:group), not to 1234:1234",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             return expectFile(s.path("out.mqo"), snapped);
         },
         true},
        {"another user's writable file in a sticky folder, as nobody: refused, and no word of a new file",
         [root](const ScratchFolder& s, std::string& skip) {
             if (!root) skip = "needs root to act as another user";
             // The leading 1 is the sticky bit: in such a folder only the owner of the file or of
             // the folder, or a privileged process, may rename over an entry. The file itself is
             // writable, so it is the replacement that fails and not the earlier permission check.
             chmod(s.folder.c_str(), 01777);
             writeFile(s.path("out.mqo"), kOld);
             chmod(s.path("out.mqo").c_str(), 0666);
             if (chown(s.path("out.mqo").c_str(), 1234, 1234) != 0) skip = "cannot give a file away";
             return s.path("out.mqo");
         },
         1, "cannot replace it: Operation not permitted; it is as it was",
         [](const ScratchFolder& s, const ToolRun& run, const std::string&) {
             // The owner warning of the row above speaks of a new file in place of the old one.
             // Here no such file comes to be, so the warning would be untrue.
             if (run.err.find("warning") != std::string::npos)
                 return "a warning about a file not made: " + run.err;
             return expectFile(s.path("out.mqo"), kOld);
         },
         true},
        {"a file of nobody:nogroup rewritten by root keeps its owner",
         [root](const ScratchFolder& s, std::string& skip) {
             if (!root) skip = "needs root to give a file away";
             writeFile(s.path("out.mqo"), kOld);
             // A file newly made by root belongs to root, so finding 65534 afterwards shows that
             // the owner was carried over.
             if (chown(s.path("out.mqo").c_str(), kNobody, kNobody) != 0) skip = "cannot give a file away";
             return s.path("out.mqo");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             Status st = statusOf(s.path("out.mqo"));
             if (st.info.st_uid != kNobody || st.info.st_gid != kNobody)
                 return "the owner became " + std::to_string(st.info.st_uid) + ":" +
                        std::to_string(st.info.st_gid);
             return expectFile(s.path("out.mqo"), snapped);
         }},
        {"a character device: written into, not replaced",
         [](const ScratchFolder& s, std::string& skip) {
             // Major 1, minor 3 is Linux's null device, so this row works on a private node that
             // swallows what is written and leaves the system's own /dev/null alone.
             if (mknod(s.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 skip = std::string("mknod is not permitted here: ") + std::strerror(errno);
             else if (access(s.path("null").c_str(), W_OK) != 0 || open(s.path("null").c_str(), O_WRONLY) < 0)
                 skip = "the temporary folder's file system allows no devices";
             return s.path("null");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             Status st = statusOf(s.path("null"));
             // The device number is compared as well as the type, so a different character device
             // in its place would be noticed too.
             if (!st.exists || !S_ISCHR(st.info.st_mode) || st.info.st_rdev != makedev(1, 3))
                 return std::string("the device was replaced");
             return std::string();
         }},
        {"/dev/null: a dry run that still reads and snaps",
         [](const ScratchFolder&, std::string&) { return std::string("/dev/null"); }, 0, "1 vertex moved",
         [](const ScratchFolder&, const ToolRun&, const std::string&) {
             // This row uses the system's real node. Run as root, a tool that renamed a new file
             // over its destination would leave a regular file here.
             Status st = statusOf("/dev/null");
             if (!S_ISCHR(st.info.st_mode)) return std::string("/dev/null is no device any more");
             return std::string();
         }},
        {"a named pipe with a reader: written into, not replaced",
         [](const ScratchFolder& s, std::string&) {
             mkfifo(s.path("pipe").c_str(), 0600);
             return s.path("pipe");
         },
         0, "",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             Status st = statusOf(s.path("pipe"));
             return st.exists && S_ISFIFO(st.info.st_mode) ? std::string()
                                                           : std::string("the pipe was replaced");
         }},
        {"a folder: refused",
         [](const ScratchFolder& s, std::string&) {
             fs::create_directory(s.path("folder"));
             return s.path("folder");
         },
         2, "is a folder; -o names a file (--out-dir names a folder)",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             return fs::is_directory(s.path("folder")) && fs::is_empty(s.path("folder"))
                        ? ""
                        : "the folder changed";
         }},
        {"a folder with a trailing slash: refused, saying so",
         [](const ScratchFolder& s, std::string&) {
             fs::create_directory(s.path("folder"));
             // With the slash, nothing follows the last '/', so the path has no file name to work
             // with; that makes this a case apart from the row above.
             return s.path("folder") + "/";
         },
         2, "is a folder; -o names a file",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             return fs::is_empty(s.path("folder")) ? "" : "the folder changed";
         }},
        {"a missing folder with a trailing slash: refused, saying so",
         [](const ScratchFolder& s, std::string&) { return s.path("nofolder") + "/"; }, 2,
         "ends with '/' but names no folder",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             return fs::exists(s.path("nofolder")) ? "something was made" : "";
         }},
        {"a socket: refused",
         [](const ScratchFolder& s, std::string& skip) {
             int sock = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::string path = s.path("socket");
             // sun_path is a small fixed array, and a deep temporary folder can make the path too
             // long for it. The copy below then cuts the path short, but the row is skipped
             // anyway.
             if (path.size() >= sizeof address.sun_path) skip = "the folder's name is too long for a socket";
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) skip = "cannot bind";
             // Closing the socket does not remove its name, so the tool finds a socket in the
             // folder that nobody listens on.
             close(sock);
             return path;
         },
         2, "is a socket",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             return fs::is_socket(s.path("socket")) ? "" : "the socket was replaced";
         }},
        {"a block device: refused",
         [](const ScratchFolder& s, std::string& skip) {
             if (mknod(s.path("block").c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0)
                 skip = std::string("mknod is not permitted here: ") + std::strerror(errno);
             return s.path("block");
         },
         2, "is a block device",
         [](const ScratchFolder& s, const ToolRun&, const std::string&) {
             Status st = statusOf(s.path("block"));
             return st.exists && S_ISBLK(st.info.st_mode) ? "" : "the block device was replaced";
         }},
        {"standard output: the document there, the report on standard error",
         [](const ScratchFolder&, std::string&) { return std::string("-"); }, 0, "1 vertex moved",
         [](const ScratchFolder&, const ToolRun& run, const std::string& snapped) {
             // The whole of standard output is compared, so even one line of the report mixed into
             // the document fails the row.
             return run.out == snapped ? "" : "standard output holds \"" + run.out.substr(0, 80) + "\"";
         }},
        {"a name of 255 bytes",
         [name255](const ScratchFolder& s, std::string&) {
             // The old file is there first, so the tool has to replace a file whose name leaves no
             // room for additions.
             writeFile(s.path(name255), kOld);
             return s.path(name255);
         },
         0, "",
         [name255](const ScratchFolder& s, const ToolRun&, const std::string& snapped) {
             return expectFile(s.path(name255), snapped);
         }},
    };
    // Both ways of making the new file: unnamed until complete, and named.
    for (bool unnamed : {true, false})
        for (const Destination& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (unnamed ? "" : ", named temporary file"));
            // A new folder for each row and each way of writing keeps one row's files from being
            // seen by another.
            ScratchFolder scratch;
            writeFile(scratch.path("in.mqo"), input);
            std::string skip;
            std::string destination = row.make(scratch, skip);
            if (!skip.empty()) {
                if (!unnamed) continue;  // said once
                std::printf("[  SKIPPED ] %s: %s\n", row.label, skip.c_str());
                continue;
            }
            // Taken after make and before the run, so the list already holds the destination and
            // what make put beside it.
            std::vector<std::string> before = scratch.names();
            std::vector<std::string> args = {
                "--target", "target",   "--base", "base", "--range", "0.5", scratch.path("in.mqo"),
                "-o",       destination};
            args.insert(args.end(), row.extra.begin(), row.extra.end());
            // Opening a named pipe for writing waits until someone opens it for reading, so this
            // row needs a reader running at the same time as the tool.
            const bool piping = std::string(row.label).find("named pipe") != std::string::npos;
            std::string piped;
            std::thread reader;
            if (piping) reader = std::thread([&] { piped = readFile(destination); });
            ToolRun run = row.asNobody ? runAsNobody(args, unnamed) : runTool(args, nullptr, false, unnamed);
            // The thread fills piped, so it has to be finished before piped is compared below.
            if (piping) reader.join();
            EXPECT_EQ(run.status, row.status) << run.err << run.out;
            if (*row.says) {
                // Both streams are searched, because the report and the refusals may come on
                // either and a run as nobody returns them joined.
                EXPECT_NE((run.err + run.out).find(row.says), std::string::npos)
                    << "said \"" << run.err << run.out << "\", expected \"" << row.says << "\" in it";
            }
            // The check runs even when the status was wrong, so a failing row also tells what
            // became of the destination.
            EXPECT_EQ(row.check(scratch, run, snapped), "");
            if (piping) {
                EXPECT_EQ(piped, snapped) << "the pipe's reader got other bytes";
            }
            EXPECT_EQ(readFile(scratch.path("in.mqo")), input) << "the input changed";
            // No temporary file stays, whatever happened.
            std::vector<std::string> after = scratch.names();
            // Temporary names carry ".morvane-" in the middle, after a dot and part of the file's
            // name, so the search covers the whole name and not just its start.
            for (const std::string& name : after)
                EXPECT_EQ(name.find(".morvane-"), std::string::npos) << "a temporary file was left: " << name;
            // A successful run may add a name, such as a new out.mqo, so only the rows that expect
            // a failure compare the lists.
            if (row.status != 0) {
                EXPECT_EQ(after, before) << "a refusal changed the folder";
            }
        }
}

// A file system too small for the result: the old file stays whole. A
// small tmpfs where the test may mount one; otherwise a file size limit
// makes the write fail in the same way.
TEST(MorvaneSnapOutput, AFullFileSystemLeavesTheOldFile) {
    ScratchFolder scratch;
    const std::string input = bigDocument();
    writeFile(scratch.path("in.mqo"), input);
    fs::create_directory(scratch.path("small"));
    const std::string out = scratch.path("small/out.mqo");
    bool mounted = mount("tmpfs", scratch.path("small").c_str(), "tmpfs", 0, "size=256k") == 0;
    // The old file is written after the mount, since a file put there earlier would be hidden
    // beneath the new file system.
    writeFile(out, kOld);
    std::vector<std::string> args = {
        "--target", "target", "--base", "base", "--range", "0.5", scratch.path("in.mqo"), "-o", out};
    ToolRun run;
    if (mounted) {
        run = runTool(args);
    } else {
        std::printf("[  NOTE    ] cannot mount a small file system (%s); a file size limit stands in\n",
                    std::strerror(errno));
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        // The size limit applies to every file the process writes, so it is set in a child and
        // ends with it.
        pid_t child = fork();
        if (child == 0) {
            // Writing past the limit raises SIGXFSZ, which by default kills the process. With the
            // signal ignored, the write fails with the error "File too large", which the tool can
            // handle and report.
            signal(SIGXFSZ, SIG_IGN);
            // 256 << 10 is 262144 bytes, the same size as the tmpfs above, so both ways stop the
            // multi-megabyte result early.
            rlimit limit{256 << 10, 256 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
            ToolRun r = runTool(args);
            // Only standard error is sent back: the checks at the end look at that and at the
            // status, not at standard output.
            ssize_t ignored = write(pipes[1], r.err.data(), r.err.size());
            (void)ignored;
            _exit(r.status);
        }
        close(pipes[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, size_t(n));
        close(pipes[0]);
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> left;
    // The names and the old file's bytes are gathered before the unmount, because they vanish with
    // the small file system.
    for (const auto& entry : fs::directory_iterator(scratch.path("small")))
        left.push_back(entry.path().filename());
    std::string old = readFile(out);
    if (mounted) umount(scratch.path("small").c_str());
    EXPECT_EQ(run.status, 1) << run.err;
    // The two ways of running out of room give different system errors, so the expected words
    // depend on which one was used.
    EXPECT_NE(run.err.find(mounted ? "No space left on device" : "File too large"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("it is as it was"), std::string::npos) << run.err;
    EXPECT_EQ(old, kOld);
    EXPECT_EQ(left, std::vector<std::string>{"out.mqo"}) << "a temporary file was left";
}

// The habit -o /dev/stdout: a link of /proc to an open pipe, which has no
// name in the file system, is written into as the pipe it is.
TEST(MorvaneSnapOutput, APipeReachedThroughProcIsWrittenInto) {
    ScratchFolder scratch;
    writeFile(scratch.path("in.mqo"), smallDocument());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string piped;
    // The reader runs while the tool writes, since a pipe holds a limited amount and a writer that
    // fills it waits until someone reads.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, size_t(n));
    });
    // The path names the writing end by its descriptor number, under the /proc entry of whichever
    // process opens it, so ends[1] has to stay open until the run is over.
    ToolRun run = runTool({"--target", "target", "--base", "base", "--range", "0.5", scratch.path("in.mqo"),
                           "-o", "/proc/self/fd/" + std::to_string(ends[1])});
    // The test's own writing end is closed after the run and before the join; while it is open,
    // the reader gets no end of file and the join would not return.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(run.status, 0) << run.err;
    // "Metasequoia Document" is 20 characters long, so just the start of what arrived is compared
    // here; the check below shows that the document was changed as well.
    EXPECT_EQ(piped.compare(0, 20, "Metasequoia Document"), 0)
        << "the pipe got \"" << piped.substr(0, 40) << "\"";
    EXPECT_NE(piped, smallDocument()) << "nothing moved";
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.mqo"});
}

// The dot, ".morvane-" and the six letters take 1 + 9 + 6 = 16 bytes, so a limit of 255 leaves 239
// for the file's own name and a limit of 20 leaves 4. In the third case the three-byte character
// would need bytes 239 to 241, so the cut falls back to 238.
TEST(MorvaneSnapOutput, TemporaryNamesFitBesideAnyName) {
    struct Case {
        std::string name;
        // The limit counts bytes, not characters, which matters for names outside ASCII.
        size_t nameMax;
        std::string expected;
    } cases[] = {
        {"a.mqo", 255, ".a.mqo.morvane-XXXXXX"},
        {std::string(255, 'n'), 255, "." + std::string(239, 'n') + ".morvane-XXXXXX"},
        // 対 is three bytes: a cut never falls inside it.
        {std::string(238, 'n') + "\xe5\xaf\xbe" + ".mqo", 255,
         "." + std::string(238, 'n') + ".morvane-XXXXXX"},
        {std::string(300, 'n'), 20, ".nnnn.morvane-XXXXXX"},
    };
    for (const Case& c : cases) {
        std::string made = temporaryName(c.name, "XXXXXX", c.nameMax);
        // The limit is an upper bound and not a target: the third case comes to 254 bytes, one
        // short of it, because a whole character was dropped.
        EXPECT_LE(made.size(), c.nameMax);
        EXPECT_EQ(made, c.expected);
    }
}

}  // namespace
