// The program at its edges, run by the shell as a user's script runs it:
// odd inputs among good ones, standard streams that fail or are files,
// signals, the option parser. The faults here live in the process itself
// (its streams, its signal dispositions), so each case runs the built
// program, not the tool in this process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "mqotest.h"

namespace {

namespace fs = std::filesystem;

std::string smallDocument() {
    DocObject target{"target", {"0.1000 0.0000 0.0000", "5 5 5"}, {"1 V(0)", "1 V(1)"}};
    DocObject base{"base", {"0.0000 0.0000 0.0000"}, {"1 V(0)"}};
    return buildMqo({target, base});
}

const std::string kSnap = "\"$MORVANE_SNAP\" --target target --base base --range 0.5 ";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ShellCase {
    std::string label;
    std::string command;  // run in the scratch folder
    int status;
    std::vector<std::string> out = {}, err = {};  // what each must hold
    std::vector<std::string> notOut = {};         // what standard output must not hold
};

void runCases(const ScratchFolder& scratch, const std::vector<ShellCase>& cases) {
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.label);
        ToolRun run = runShell("cd " + shellWord(scratch.folder) + " && " + c.command);
        EXPECT_EQ(run.status, c.status) << c.command << "\nstdout: " << run.out << "\nstderr: " << run.err;
        for (const std::string& part : c.out)
            EXPECT_TRUE(holds(run.out, part)) << "standard output lacks \"" << part << "\": " << run.out;
        for (const std::string& part : c.err)
            EXPECT_TRUE(holds(run.err, part)) << "standard error lacks \"" << part << "\": " << run.err;
        for (const std::string& part : c.notOut)
            EXPECT_FALSE(holds(run.out, part)) << "standard output holds \"" << part << "\": " << run.out;
    }
}

// A folder named like a document among the inputs is refused with its name
// and why; every other file gets its line, and the status says one failed.
TEST(MorvaneSnapEdges, AFolderAmongTheInputs) {
    ScratchFolder scratch;
    fs::create_directory(scratch.path("g"));
    writeFile(scratch.path("g/a.mqo"), smallDocument());
    fs::create_directory(scratch.path("g/sub.mqo"));
    fs::create_directory(scratch.path("g/sub.mqoz"));
    writeFile(scratch.path("g/z.mqo"), smallDocument());
    fs::create_directory(scratch.path("out"));
    const std::vector<ShellCase> cases = {
        {"--list",
         "\"$MORVANE_SNAP\" --list g/*",
         1,
         {"g/a.mqo: 2 objects", "g/z.mqo: 2 objects"},
         {"g/sub.mqo: is a folder, not a document", "g/sub.mqoz: is a folder, not a document"}},
        {"--list --report json",
         "\"$MORVANE_SNAP\" --list --report json g/*",
         1,
         {"{\"file\":\"g/a.mqo\",\"code_page\"",
          "{\"file\":\"g/sub.mqo\",\"error\":\"is a folder, not a document\"",
          "{\"file\":\"g/z.mqo\",\"code_page\""},
         {"g/sub.mqo: is a folder"}},
        {"a dry run",
         kSnap + "--dry-run g/*",
         1,
         {"g/a.mqo: 1 vertex would move", "g/z.mqo: 1 vertex"},
         {"g/sub.mqo: is a folder, not a document"}},
        {"--out-dir",
         kSnap + "--out-dir out g/*",
         1,
         {"g/a.mqo: 1 vertex moved", "g/z.mqo: 1 vertex moved"},
         {"g/sub.mqo: is a folder, not a document", "g/sub.mqoz: is a folder, not a document"}},
    };
    runCases(scratch, cases);
    EXPECT_EQ(fs::exists(scratch.path("out/sub.mqo")), false) << "a folder's output was written";
    EXPECT_EQ(fs::is_regular_file(scratch.path("out/a.mqo")), true);
}

}  // namespace

// What the program says on standard output that cannot be written is a
// failure, whatever it was saying.
TEST(MorvaneSnapEdges, AStandardOutputThatCannotBeWrittenIsAFailure) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    const std::vector<std::string> commands = {
        "\"$MORVANE_SNAP\" --list --report json doc.mqo",
        "\"$MORVANE_SNAP\" --list doc.mqo",
        "\"$MORVANE_SNAP\" --help",
        "\"$MORVANE_SNAP\" --version",
        kSnap + "doc.mqo --dry-run",
        kSnap + "doc.mqo --dry-run --report json",
        kSnap + "doc.mqo -o -",
    };
    std::vector<ShellCase> cases;
    for (const std::string& command : commands)
        cases.push_back({command, command + " > /dev/full", 1, {}, {"No space left on device"}});
    runCases(scratch, cases);
    EXPECT_EQ(readFile(scratch.path("doc.mqo")), smallDocument());
}

// An input that never ends is read only as far as a stated limit, then
// refused with that limit named; what comes after it is still read.
TEST(MorvaneSnapEdges, EndlessInputsAreRefusedAtAStatedLimit) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    const std::string head = "printf 'Metasequoia Document\\nFormat Text Ver 1.0\\n'";
    const std::vector<ShellCase> cases = {
        {"a file larger than the limit, refused before it is read",
         "truncate -s 2G huge.mqo && \"$MORVANE_SNAP\" --list huge.mqo doc.mqo; status=$?; rm huge.mqo; exit "
         "$status",
         1,
         {"doc.mqo: 2 objects"},
         {"huge.mqo: is larger than 1 GiB, the most a document may be"}},
        {"/dev/zero",
         "\"$MORVANE_SNAP\" --list /dev/zero doc.mqo",
         1,
         {"doc.mqo: 2 objects"},
         {"/dev/zero:1: not a Metasequoia text document"}},
        {"an endless pipe of lines",
         "yes | \"$MORVANE_SNAP\" --list - doc.mqo",
         1,
         {"doc.mqo: 2 objects"},
         {"-:1: not a Metasequoia text document"}},
        {"a document whose second line never ends",
         "(" + head + "; cat /dev/zero) | \"$MORVANE_SNAP\" --list - doc.mqo",
         1,
         {"doc.mqo: 2 objects"},
         {"-: line 3 is longer than 16 MiB, the longest a document's line may be"}},
        {"a vertex chunk that never ends",
         "(" + head + "; echo 'Object \"target\" {'; echo 'vertex 9 {'; yes '0 0 0') | " + kSnap +
             "--dry-run - doc.mqo",
         1,
         {"doc.mqo: 1 vertex would move"},
         {"-: is larger than 1 GiB, the most a document may be"}},
    };
    runCases(scratch, cases);
}

// A signal while the program waits for its input: it stops and leaves the
// output as it was, ended by that signal; a signal its caller ignores
// (nohup, or SIGINT, which a script's shell ignores in background jobs)
// stays ignored and the run goes on.
TEST(MorvaneSnapEdges, SignalsStopTheRunUnlessTheCallerIgnoresThem) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    struct Case {
        const char* signal;
        const char* prefix;
        int status;
        bool snapped;
    } cases[] = {
        {"HUP", "", 128 + SIGHUP, false},
        {"TERM", "", 128 + SIGTERM, false},
        {"HUP", "nohup ", 0, true},
        {"TERM", "nohup ", 128 + SIGTERM, false},
        {"INT", "", 0, true},
    };
    const std::string kOld = "the file that was there\n";
    for (const Case& c : cases) {
        std::string label = std::string(c.prefix) + "SIG" + c.signal;
        SCOPED_TRACE(label);
        writeFile(scratch.path("out.mqo"), kOld);
        // Opening the pipe's writing end waits until the program has opened
        // its reading end, so the signal comes while it reads.
        std::string command = "cd " + shellWord(scratch.folder) + " && rm -f f && mkfifo f || exit 9; " +
                              c.prefix + kSnap + "f -o out.mqo & pid=$!; exec 3>f; kill -" + c.signal +
                              " $pid; cat doc.mqo >&3; exec 3>&-; wait $pid; echo \"status $?\"";
        ToolRun run = runShell(command);
        EXPECT_TRUE(holds(run.out, "status " + std::to_string(c.status))) << run.out << run.err;
        if (c.snapped) {
            EXPECT_NE(readFile(scratch.path("out.mqo")), kOld) << "the run did not go on";
        } else {
            EXPECT_EQ(readFile(scratch.path("out.mqo")), kOld);
            EXPECT_TRUE(holds(run.err, "morvane-snap: f: interrupted")) << run.err;
        }
        std::vector<std::string> left = scratch.names();
        EXPECT_EQ(left, (std::vector<std::string>{"doc.mqo", "f", "out.mqo"})) << "a temporary file was left";
    }
}

// Standard output by any of its names is written as the stream it is: into
// a pipe, the document alone (the report on standard error); redirected to
// a file with >>, appended to it, the file never replaced.
TEST(MorvaneSnapEdges, StandardOutputByAnyNameIsWrittenAsAnOpenStream) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    ToolRun plain = runShell("cd " + shellWord(scratch.folder) + " && " + kSnap + "doc.mqo -o -");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string snapped = plain.out;
    ASSERT_NE(snapped, smallDocument());
    const std::string oldLog = "what the log held\n";
    struct Case {
        const char* name;
        const char* redirect;  // after the command
        std::string expected;  // in out.txt
    } cases[] = {
        {"/dev/stdout", "| cat > out.txt", snapped},      {"/dev/stdout", ">> out.txt", oldLog + snapped},
        {"/dev/fd/1", ">> out.txt", oldLog + snapped},    {"/proc/self/fd/1", "> out.txt", snapped},
        {"/dev/stderr", "2>> out.txt", oldLog + snapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-o ") + c.name + " " + c.redirect);
        writeFile(scratch.path("out.txt"), oldLog);
        struct stat before;
        ASSERT_EQ(stat(scratch.path("out.txt").c_str(), &before), 0);
        ToolRun run = runShell("cd " + shellWord(scratch.folder) + " && " + kSnap + "doc.mqo -o " + c.name +
                               " " + c.redirect);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string got = readFile(scratch.path("out.txt"));
        EXPECT_TRUE(got == c.expected)
            << "out.txt holds " << got.size() << " bytes, not the " << c.expected.size()
            << " expected; it begins \"" << got.substr(0, 40) << "\"";
        struct stat after;
        ASSERT_EQ(stat(scratch.path("out.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "out.txt was replaced, not written into";
        if (std::string(c.name) == "/dev/stderr") continue;
        EXPECT_TRUE(holds(run.err, "doc.mqo: 1 vertex moved"))
            << "the report is not on standard error: " << run.err;
    }
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"doc.mqo", "out.txt"}));
}

// The usual forms of a command line, as the C library's parser reads them.
TEST(MorvaneSnapEdges, TheCommandLineTakesTheUsualForms) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    writeFile(scratch.path("-odd.mqo"), smallDocument());
    fs::create_directory(scratch.path("out"));
    const std::string snap = "\"$MORVANE_SNAP\" ";
    const std::string names = "--target target --base base --range 0.5 ";
    const std::vector<ShellCase> cases = {
        {"-oFILE",
         snap + names + "doc.mqo -oglued.mqo && cat glued.mqo",
         0,
         {"Metasequoia", "doc.mqo: 1 vertex"}},
        {"long options shortened",
         snap + "--tar target --ba base --ra 0.5 --dry doc.mqo",
         0,
         {"doc.mqo: 1 vertex would move"}},
        {"--name=value",
         snap + "--target=target --base=base --range=0.5 --out-dir=out doc.mqo && ls out",
         0,
         {"doc.mqo\n"}},
        {"options after the files", snap + "doc.mqo --dry-run " + names, 0, {"doc.mqo: 1 vertex would move"}},
        {"- reads standard input",
         "cat doc.mqo | " + snap + names + "- -o -",
         0,
         {"Metasequoia"},
         {"-: 1 vertex moved"}},
        {"-- before a file that begins with -",
         snap + names + "--dry-run -- -odd.mqo",
         0,
         {"-odd.mqo: 1 vertex would move"}},
        {"an ambiguous shortening",
         snap + names + "--o x doc.mqo",
         2,
         {},
         {"--o is ambiguous: --one-to-one, --out-dir"}},
        {"an unknown long option", snap + names + "--bogus doc.mqo", 2, {}, {"unknown option --bogus"}},
        {"an unknown short option", snap + names + "-x doc.mqo", 2, {}, {"unknown option -x"}},
        {"an unknown short option in a cluster, after a long one",
         snap + names + "--dry-run -xq doc.mqo",
         2,
         {},
         {"unknown option -x"}},
        {"--help given a value", snap + "--help=me", 2, {}, {"--help takes no value"}},
        {"a value given to a flag",
         snap + names + "--quiet=yes --dry-run doc.mqo",
         2,
         {},
         {"--quiet takes no value"}},
        {"a value missing at the end",
         snap + "doc.mqo --target target --base base --range",
         2,
         {},
         {"--range needs a value"}},
        {"-o without its value", snap + names + "doc.mqo -o", 2, {}, {"-o needs a value"}},
        {"an option given twice, shortened once",
         snap + names + "--ta again doc.mqo --dry-run",
         2,
         {},
         {"--target is given twice"}},
        {"standard input in place",
         "cat doc.mqo | " + snap + names + "- --in-place",
         2,
         {},
         {"standard input (\"-\") has no name to write in place; use -o"}},
    };
    runCases(scratch, cases);
    EXPECT_EQ(readFile(scratch.path("doc.mqo")), smallDocument());
}

// What a failure says: its kind and, in an archive, its entry; where a
// document is not what its name or its code page say, what to do; with
// --quiet, failures still, successes not.
TEST(MorvaneSnapEdges, FailuresSayWhatKindTheyAreAndWhatToDo) {
    ScratchFolder scratch;
    writeFile(scratch.path("doc.mqo"), smallDocument());
    writeFile(scratch.path("zip.mqo"), makeZip({{"inner.mqo", smallDocument()}}));
    writeFile(scratch.path("bad.mqoz"),
              makeZip({{"tex.png", "png"}, {"inner.mqo", "Metasequoia Document\nFormat Text Ver 9\n"}}));
    DocObject utfTarget{"対象", {"0.1 0 0"}, {"1 V(0)"}};
    DocObject utfBase{"基準", {"0 0 0"}, {"1 V(0)"}};
    writeFile(scratch.path("utf8.mqo"), buildMqo({utfTarget, utfBase}));
    fs::create_directory(scratch.path("out"));
    const std::string snap = "\"$MORVANE_SNAP\" ";
    const std::string names = "--target target --base base --range 0.5 ";
    const std::string hint = "add the line \"CodePage utf8\" after its Format line";
    const std::vector<ShellCase> cases = {
        {"a zip archive named .mqo",
         snap + names + "--dry-run zip.mqo",
         1,
         {},
         {"zip.mqo: this is a zip archive, not a text document: name it .mqoz"}},
        {"an archive's bad entry, in text",
         snap + names + "--dry-run bad.mqoz",
         1,
         {},
         {"bad.mqoz: inner.mqo:2: unknown format"}},
        {"an archive's bad entry, in JSON",
         snap + names + "--dry-run --report json bad.mqoz",
         1,
         {"{\"file\":\"bad.mqoz\",\"error\":\"unknown format",
          "\"kind\":\"read\",\"entry\":\"inner.mqo\",\"line\":2}"}},
        {"a failed check in JSON",
         snap + "--target nobody --base base --range 1 --dry-run --report json doc.mqo",
         2,
         {"\"kind\":\"check\""}},
        {"a failed write in JSON",
         snap + names + "--report json doc.mqo -o /dev/full",
         1,
         {"\"error\":\"/dev/full: cannot write: No space left on device; it is as it "
          "was\",\"kind\":\"write\"}"}},
        {"a list of UTF-8 names without CodePage",
         snap + "--list utf8.mqo",
         0,
         {"utf8.mqo: 2 objects"},
         {"utf8.mqo: warning: the object names look like UTF-8", hint}},
        {"the same in JSON",
         snap + "--list --report json utf8.mqo",
         0,
         {"\"warning\":\"the object names look like UTF-8"}},
        {"a UTF-8 name not found without CodePage",
         snap + "--target 対象 --base 基準 --range 1 --dry-run utf8.mqo",
         2,
         {},
         {"no object named \"対象\"", hint}},
        {"--quiet --report json: the failure, not the success",
         snap + names + "--quiet --report json --dry-run doc.mqo zip.mqo",
         1,
         {"{\"file\":\"zip.mqo\",\"error\":"},
         {"zip.mqo: this is a zip archive"},
         {"\"file\":\"doc.mqo\""}},
        {"--quiet: the failure on standard error",
         snap + names + "--quiet --dry-run doc.mqo zip.mqo",
         1,
         {},
         {"zip.mqo: this is a zip archive"},
         {"doc.mqo"}},
        {"a missing --out-dir, before any file is read",
         snap + names + "--out-dir missing /dev/zero doc.mqo",
         2,
         {},
         {"--out-dir missing: no such folder"},
         {"doc.mqo"}},
        {"an --out-dir that is a file",
         snap + names + "--out-dir doc.mqo utf8.mqo",
         2,
         {},
         {"--out-dir doc.mqo: is not a folder"}},
    };
    runCases(scratch, cases);
    EXPECT_EQ(readFile(scratch.path("doc.mqo")), smallDocument());
}
