// The Windows console program against the plug-in: a saved document is read
// into the stand-in host's document and snapped there by the real plug-in
// through its dialog, and the same file is snapped by morvane-snap.exe; read
// back, the tool's output holds the positions the plug-in left, bit for bit,
// in both modes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <zip.h>

#include "hostdoc.h"
#include "hostwindow.h"
#include "mqoread.h"
#include "plugincopy.h"
#include "pluginloader.h"
#include "scripteduser.h"

namespace {

const char* const kTarget = "対象";  // CP932 bytes in this build
const char* const kBase = "基準";

// The tests of this program keep what they write below this folder. The trailing backslash lets
// callers append a file or folder name directly.
std::string folder() { return thisModuleFolder() + "mqo-wine\\"; }

// The static local starts the plug-in copy on the first call and hands the same loader to later
// ones. The folder is created first because CreateDirectoryA makes one level only, and the
// plug-in's own folder lies inside it. The result can be null, so callers check it.
PluginLoader* plugin() {
    CreateDirectoryA(folder().c_str(), nullptr);
    static PluginLoader* started = startPluginCopyOrFail(folder() + "plugin\\");
    return started;
}

// Binary mode keeps the CR LF pairs, so texts compare byte for byte. A file that cannot be opened
// reads as an empty string, not as an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lattice points half a unit apart in several notations, some a float step
// off, some copied from the base, a tenth named by no face.
std::string tieProneDocument(unsigned seed, int count) {
    // A given seed yields one text within a build. The tool and the plug-in both start from that
    // same text, so a comparison never depends on the random draws agreeing elsewhere.
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    std::vector<std::string> base;
    std::string text = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n";
    for (int object = 0; object < 2; object++) {
        std::string vertices, faces;
        int faceCount = 0;
        for (int i = 0; i < count; i++) {
            std::string line;
            // Object 0 is the base and has filled the list by the time object 1, the target, draws
            // from it. The copy is of the text, notation included, so the target vertex parses to
            // exactly the base vertex's floats and lies at distance zero. This needs a count above
            // zero.
            if (object == 1 && below(10) == 0) {
                line = base[size_t(below(int(base.size())))];
            } else {
                char t[120];
                float p[3];
                // Each coordinate is one of 21 values from -5 to 5; a draw of 7, for example,
                // gives 0.5 * (7 - 10) = -1.5. Halves are exact in binary, so equal distances
                // between lattice points come out exactly equal and the tie-breaking of both
                // programs is put to work.
                for (float& c : p) c = 0.5f * float(below(21) - 10);
                if (below(10) == 0) p[1] = std::nextafter(p[1], 100.0f);
                // Only y can be a float step off the lattice, so y is printed with nine
                // significant digits in both notations, enough to read back the same float. Four
                // decimals, or three in the exponent form, hold the halves in x and z exactly:
                // -4.5 becomes -4.5000 or -4.500e+00.
                std::snprintf(t, sizeof t, below(2) ? "%.4f %.9g %.4f" : "%.9g %.9g %.3e", double(p[0]),
                              double(p[1]), double(p[2]));
                line = t;
            }
            if (object == 0) base.push_back(line);
            vertices += "\t\t" + line + "\r\n";
            // A face of a single vertex is enough to reference it. Skipped vertices make the
            // number of faces smaller than the number of vertices, so it is counted separately for
            // the face header.
            if (below(10) != 0) {
                faces += "\t\t1 V(" + std::to_string(i) + ")\r\n";
                faceCount++;
            }
        }
        // The base is written first and the target second. The plug-in comparison relies on this
        // order when it takes object 1 as the target.
        text += std::string("Object \"") + (object == 0 ? kBase : kTarget) +
                "\" {\r\n\tvisible 15\r\n\tlocking 0\r\n";
        text += "\tvertex " + std::to_string(count) + " {\r\n" + vertices + "\t}\r\n";
        text += "\tface " + std::to_string(faceCount) + " {\r\n" + faces + "\t}\r\n}\r\n";
    }
    return text + "Eof\r\n";
}

// A position read from a document against one the host holds, bit for bit.
bool sameBits(const MqoPoint& a, const MQPoint& b) {
    // Copying the members into arrays keeps the comparison independent of how the two point types
    // are laid out. Comparing bytes also tells -0 from 0, which == would not.
    const float read[3] = {a.x, a.y, a.z}, held[3] = {b.x, b.y, b.z};
    return std::memcmp(read, held, sizeof read) == 0;
}

// Objects and vertices go in in file order, because the results are later compared by object index
// and vertex index.
void loadInto(HostDocument& document, const MqoDocument& read) {
    for (const MqoObject& o : read.objects) {
        HostObject* object = document.addObject(o.name);
        object->visible = o.visible;
        object->locked = o.locked;
        for (size_t i = 0; i < o.positions.size(); i++)
            object->addVertex(o.positions[i].x, o.positions[i].y, o.positions[i].z, o.refCounts[i]);
    }
}

// Runs the tool; `output` names a file that takes its standard output.
DWORD runTool(const std::string& arguments, const std::string& output = "") {
    // The program's path is quoted here, but the arguments are appended as they stand, so callers
    // quote their own paths.
    std::string command = "\"" + thisModuleFolder() + "morvane-snap.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    HANDLE out = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // A child process can use the handle only if it was created inheritable and CreateProcessA
        // is told to inherit; both are done only when an output file is asked for.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        out = CreateFileA(output.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
        // With this flag the child takes all three standard handles from the structure, so error
        // and input must be filled in too, here with this process's own.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes the command line as a non-const, zero-terminated buffer, hence the copy
    // into a vector.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, out != INVALID_HANDLE_VALUE, 0,
                                  nullptr, nullptr, &startup, &process);
    // The child holds its own inherited handle. The file was opened without sharing, so while this
    // copy stayed open the caller could not read the output back.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    // This value, 4294967295 as a DWORD, is none of the statuses the tests expect, so a tool that
    // did not start fails the caller's check.
    if (!started) return DWORD(-1);
    // The wait ends after two minutes. A tool still running then reports STILL_ACTIVE, 259, which
    // again matches no expected status.
    WaitForSingleObject(process.hProcess, 120000);
    DWORD status = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// A zip archive of one entry, and an archive's entry read back.
std::string zipOf(const std::string& name, const std::string& contents) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the buffer and drops it when it closes. This extra
    // one keeps the buffer alive so that the finished bytes can be read from it, and
    // zip_source_free below gives it back.
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    // The last argument 0 leaves the contents owned by the caller. The library reads them only in
    // zip_close, so they must live until then.
    zip_source_t* entry = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_RAW);
    zip_close(archive);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(memory, &st);
    std::string bytes(size_t(st.size), '\0');
    zip_source_open(memory);
    zip_source_read(memory, &bytes[0], bytes.size());
    zip_source_close(memory);
    zip_source_free(memory);
    return bytes;
}

// Failures come back as a text in parentheses. It equals no document, so the caller's comparison
// with the snapped text fails and shows the reason.
std::string unzipEntry(const std::string& bytes, const std::string& name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) return "(not an archive)";
    zip_stat_t st;
    std::string contents = "(no entry " + name + ")";
    if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
        contents.assign(size_t(st.size), '\0');
        zip_file_t* f = zip_fopen(archive, name.c_str(), 0);
        if (f && !contents.empty()) zip_fread(f, &contents[0], contents.size());
        if (f) zip_fclose(f);
    }
    // Discarding closes the archive without writing anything, which suits one opened for reading
    // only.
    zip_discard(archive);
    return contents;
}

// Each mode gets its own document, seed 1 for nearest and seed 2 for one to one. The same text is
// loaded into the host for the plug-in and written to disk for the tool, so any difference in the
// results comes from the two programs and not from their input.
TEST(MorvaneSnapExe, SnapsASavedDocumentAsThePluginDoesInTheHost) {
    ASSERT_EQ(GetACP(), 932u) << "the names are CP932";
    PluginLoader* loaded = plugin();
    ASSERT_NE(loaded, nullptr);
    // The host window is shared through a global and made only if no earlier test has done so.
    if (!hostMainWindow) createHostMainWindow();
    for (bool one2one : {false, true}) {
        SCOPED_TRACE(one2one ? "one to one" : "nearest");
        std::string input = tieProneDocument(one2one ? 2 : 1, 3000);
        std::string in = folder() + "in.mqo", out = folder() + "out.mqo";
        std::ofstream(in, std::ios::binary) << input;
        // An output left by the previous mode or an earlier run must not pass for this one's
        // result.
        DeleteFileA(out.c_str());

        MqoDocument read;
        MqoError error;
        ASSERT_TRUE(readMqo(input.data(), input.size(), read, error)) << error.line << ": " << error.why;
        HostDocument document;
        loadInto(document, read);
        // The first lambda issues the command that opens the dialog, the second plays the user in
        // it. What went wrong for the user is collected in the result and turned into test
        // failures afterwards.
        ScriptedRun run = runWithScriptedUser(
            hostMainWindow, [&] { return loaded->modifyObject(0, document.handle()); },
            [&](ScriptedUser& user) {
                if (!user.waitForDialog()) return;
                user.type(SnapDialogItem::targetEdit, kTarget);
                user.type(SnapDialogItem::baseEdit, kBase);
                user.type(SnapDialogItem::rangeEdit, "1.5");
                // A click toggles the box, so it is made only when the box does not already show
                // the wanted mode, whatever state the dialog opened with.
                if (user.isChecked(SnapDialogItem::one2oneCheck) != one2one)
                    user.click(SnapDialogItem::one2oneCheck);
                MessageSeen seen;
                if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
                user.waitForDialogGone();
            });
        for (const std::string& failure : run.failures) ADD_FAILURE() << "scripted user: " << failure;
        ASSERT_EQ(run.result, TRUE) << "the plug-in moved nothing";

        std::string arguments = std::string("--target ") + kTarget + " --base " + kBase +
                                " --range 1.5 --quiet \"" + in + "\" -o \"" + out + "\"" +
                                (one2one ? " --one-to-one" : "");
        ASSERT_EQ(runTool(arguments), 0u) << arguments;
        std::string output = readFile(out);
        MqoDocument snapped;
        ASSERT_TRUE(readMqo(output.data(), output.size(), snapped, error)) << error.line << ": " << error.why;
        const std::vector<MqoPoint>& byTool = snapped.objects.at(1).positions;
        const std::vector<MQPoint>& byPlugin = document.object(1)->positions;
        ASSERT_EQ(byTool.size(), byPlugin.size());
        int wrong = 0, moved = 0;
        for (size_t i = 0; i < byTool.size(); i++) {
            if (!sameBits(read.objects[1].positions[i], byPlugin[i])) moved++;
            // The counter goes up only for a vertex that differs, since || skips its right side
            // when the bits agree. The first five differences are reported and later ones only
            // counted: with 8 wrong vertices there are five messages.
            if (sameBits(byTool[i], byPlugin[i]) || ++wrong > 5) continue;
            ADD_FAILURE() << "target vertex " << i << ": the tool put it at (" << byTool[i].x << ", "
                          << byTool[i].y << ", " << byTool[i].z << "), the plug-in at (" << byPlugin[i].x
                          << ", " << byPlugin[i].y << ", " << byPlugin[i].z << ")";
        }
        // Without this, two programs that both left the target alone would agree and the test
        // would pass having shown nothing.
        EXPECT_GT(moved, 100) << "the case should move many vertices";
    }
}

// The Windows side of the files: a folder whose name ends in a 0x5C trail
// byte, replacing in place, archives, and the destinations that are not
// files to replace (a device, a folder, standard output) or that must not be
// replaced (read-only, with two names); each refusal leaves the input, the
// destination and no temporary file behind.
TEST(MorvaneSnapExe, WritesFilesSafelyUnderWindowsNames) {
    const std::string root = folder() + "files\\";
    const std::string hyo = root + "表\\";  // 0x95 0x5C
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(hyo.c_str(), nullptr);
    CreateDirectoryA((root + "folder").c_str(), nullptr);
    const std::string input = tieProneDocument(3, 200);
    const std::string in = root + "in.mqo";
    std::ofstream(in, std::ios::binary) << input;
    std::ofstream(root + "in.mqoz", std::ios::binary) << zipOf("model.mqo", input);
    // A zip archive keeps its directory at the end, so the first 100 bytes alone cannot be opened
    // as one.
    std::ofstream(root + "bad.mqoz", std::ios::binary) << zipOf("model.mqo", input).substr(0, 100);
    const std::string old = "the file that was there";
    const std::string names =
        std::string("--target ") + kTarget + " --base " + kBase + " --range 1.5 --quiet ";
    struct Case {
        const char* label;
        std::string arguments;
        // In the table, 2 goes with a destination that is the input itself or a folder, and 1 with
        // a missing folder, a protected file or a damaged archive.
        DWORD status;
        std::string written;  // the file that must now hold the snapped document; empty: none
        // When the hard links are split this is the other name: linked.mqo gets the snapped
        // document while link2.mqo goes on holding the old text.
        std::string kept;     // a file that must still hold `old`
        bool archive;
        std::string output;  // standard output goes here
    } cases[] = {
        // Unquoted: a backslash before a closing quote would escape it.
        {"into a folder named 表, with a separator", "\"" + in + "\" --out-dir " + hyo, 0, hyo + "in.mqo", "",
         false, ""},
        {"into a folder named 表, no separator", "\"" + in + "\" --out-dir \"" + root + "表\"", 0,
         hyo + "in.mqo", "", false, ""},
        {"into a missing folder", "\"" + in + "\" -o \"" + root + "missing\\out.mqo\"", 1, "", "", false, ""},
        {"onto the input", "\"" + in + "\" -o \"" + in + "\"", 2, "", "", false, ""},
        {"onto a folder", "\"" + in + "\" -o \"" + root + "folder\"", 2, "", "", false, ""},
        {"onto NUL: read and snapped, nothing written", "\"" + in + "\" -o NUL", 0, "", "", false, ""},
        {"onto a read-only file", "\"" + in + "\" -o \"" + root + "readonly.mqo\"", 1, "",
         root + "readonly.mqo", false, ""},
        {"onto a file with two names", "\"" + in + "\" -o \"" + root + "linked.mqo\"", 1, "",
         root + "linked.mqo", false, ""},
        {"onto a file with two names, split",
         "\"" + in + "\" --split-hard-links -o \"" + root + "linked.mqo\"", 0, root + "linked.mqo",
         root + "link2.mqo", false, ""},
        {"an archive", "\"" + root + "in.mqoz\" -o \"" + root + "out.mqoz\"", 0, root + "out.mqoz", "", true,
         ""},
        {"a damaged archive", "\"" + root + "bad.mqoz\" -o \"" + root + "out2.mqoz\"", 1, "", "", false, ""},
        {"to standard output", "\"" + in + "\" -o -", 0, root + "stdout.mqo", "", false, root + "stdout.mqo"},
        {"in place", "\"" + in + "\" --in-place", 0, in, "", false, ""},
    };
    // The first output becomes the reference for the later ones: every route to a file must yield
    // the same bytes, whether through a folder, an archive, standard output or in place.
    std::string snapped;
    // The in-place case has to stay last, because it overwrites in.mqo, which the others read and
    // which is compared with the original input whenever nothing should be written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteFileA((hyo + "in.mqo").c_str());
        // Each case starts from fresh files. The read-only mark of the previous round must go
        // before the file can be rewritten; in a first run there is no file yet and the call
        // simply fails.
        SetFileAttributesA((root + "readonly.mqo").c_str(), FILE_ATTRIBUTE_NORMAL);
        std::ofstream(root + "readonly.mqo", std::ios::binary) << old;
        SetFileAttributesA((root + "readonly.mqo").c_str(), FILE_ATTRIBUTE_READONLY);
        // The second name is removed before linking, because CreateHardLinkA fails if the new name
        // already exists.
        DeleteFileA((root + "link2.mqo").c_str());
        std::ofstream(root + "linked.mqo", std::ios::binary) << old;
        ASSERT_TRUE(CreateHardLinkA((root + "link2.mqo").c_str(), (root + "linked.mqo").c_str(), nullptr));
        EXPECT_EQ(runTool(names + c.arguments, c.output), c.status) << c.arguments;
        if (c.written.empty()) {
            EXPECT_EQ(readFile(in), input) << "the input changed";
        } else {
            std::string output = readFile(c.written);
            if (c.archive) output = unzipEntry(output, "model.mqo");
            EXPECT_NE(output, input) << "nothing moved";
            if (snapped.empty()) snapped = output;
            EXPECT_EQ(output, snapped);
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(readFile(c.kept) == old) << c.kept << " changed";
        }
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((root + "*.tmp").c_str(), &found);
        // The message is built only when the check fails, that is when a file was found and its
        // name filled in.
        EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left: " << found.cFileName;
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        // A failed lookup returns a value with all bits set, the directory bit included, so it
        // fails this check as well.
        EXPECT_EQ(GetFileAttributesA((root + "NUL").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(GetFileAttributesA((root + "folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                  DWORD(FILE_ATTRIBUTE_DIRECTORY));
    }
    SetFileAttributesA((root + "readonly.mqo").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA((root + "out2.mqoz").c_str()), INVALID_FILE_ATTRIBUTES);

    // The JSON line is UTF-8 whatever the ANSI code page: the names as the
    // document has them, decoded from CP932.
    const std::string json = root + "report.json";
    const std::string loud = std::string("--target ") + kTarget + " --base " + kBase + " --range 1.5 ";
    // By now in.mqo holds the snapped document from the in-place case. That does not matter here,
    // since only the names and the range in the report are checked.
    ASSERT_EQ(runTool(loud + "--report json --dry-run \"" + in + "\"", json), 0u);
    std::string line = readFile(json);
    // The expected names are spelled as bytes because a plain literal would be CP932 in this
    // build.
    EXPECT_NE(line.find("\"target\":\"\xe5\xaf\xbe\xe8\xb1\xa1\",\"base\":\"\xe5\x9f\xba\xe6\xba\x96\""),
              std::string::npos)
        << line;
    // The range is expected as a quoted string with the digits typed on the command line, not as a
    // JSON number.
    EXPECT_NE(line.find("\"range\":\"1.5\""), std::string::npos) << line;
}

// What a Windows user types, run as Windows runs it: a command line of
// UTF-16 text, through cmd.exe where the user's wildcards are in it.
DWORD runCommandLine(const std::wstring& commandLine) {
    // With no application name given, Windows takes the program from the first token of the line,
    // so a path that may hold spaces must come quoted.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 600000);
    DWORD status = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

std::wstring wide(const std::string& text, UINT page) {
    // The first call only measures. The length passed leaves out the terminating zero, so none is
    // counted or stored: the four CP932 bytes of the target's name give n = 2.
    int n = MultiByteToWideChar(page, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(page, 0, text.data(), int(text.size()), &w[0], n);
    return w;
}

std::string readWide(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file gets a text of its own, so it can be told from an empty one.
    if (f == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes;
    char buffer[65536];
    for (DWORD got = 0; ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0;)
        bytes.append(buffer, got);
    CloseHandle(f);
    return bytes;
}

bool writeWide(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(f);
    return ok;
}

// Wildcards typed at cmd.exe, and names outside the ANSI code page (é and
// 한 are not in CP932), in the arguments and in the files they match.
TEST(MorvaneSnapExe, TakesWildcardsAndUnicodeNamesAsAWindowsUserTypesThem) {
    const std::wstring root = wide(folder(), CP_ACP) + L"unicode\\";
    const std::wstring parts = root + L"parts\\", out = root + L"out\\";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(parts.c_str(), nullptr);
    CreateDirectoryW(out.c_str(), nullptr);
    const std::string input = tieProneDocument(4, 200);
    const std::wstring unicodeName = L"\u00e9\ud55c.mqo";  // é한.mqo
    // All three inputs hold the same document, so one reference output serves for every file in
    // both cases.
    const std::vector<std::wstring> inputs = {L"a.mqo", L"b.mqo", unicodeName};
    for (const std::wstring& name : inputs) {
        DeleteFileW((out + name).c_str());
        ASSERT_TRUE(writeWide(parts + name, input));
    }
    const std::wstring exe = L"\"" + wide(thisModuleFolder(), CP_ACP) + L"morvane-snap.exe\"";
    const std::wstring names =
        L" --target " + wide(kTarget, CP_ACP) + L" --base " + wide(kBase, CP_ACP) + L" --range 1.5 --quiet ";
    // cmd.exe /c strips the first and the last quote of what follows when there are more than two,
    // hence the extra pair around the whole command and the doubled quote at its end. It does not
    // expand *.mqo itself, so the tool receives the pattern. The quoted output folder is written
    // without its trailing backslash, which would escape the closing quote.
    struct Case {
        const char* label;
        std::wstring commandLine;
        std::vector<std::wstring> written;  // under out
    } cases[] = {
        {"cmd.exe, parts\\*.mqo",
         // Unquoted, as typed: the folder's path holds no space.
         L"cmd.exe /c \"" + exe + names + parts + L"*.mqo --out-dir \"" + root + L"out\"\"", inputs},
        {"a Unicode name, typed",
         exe + names + L"\"" + parts + unicodeName + L"\" -o \"" + out + unicodeName + L"\"",
         {unicodeName}},
    };
    std::string snapped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::wstring& name : inputs) DeleteFileW((out + name).c_str());
        EXPECT_EQ(runCommandLine(c.commandLine), 0u);
        for (const std::wstring& name : c.written) {
            std::string got = readWide(out + name);
            EXPECT_NE(got, input) << "nothing moved in " << inputs.size() << " files";
            // The text for a missing file also differs from the input, so the check above cannot
            // notice that nothing was written.
            EXPECT_NE(got, "(missing)") << "no output for an input";
            if (snapped.empty()) snapped = got;
            EXPECT_TRUE(got == snapped) << "the outputs differ";
        }
    }
}

// A document of some hundreds of megabytes: more than a 32-bit program's
// first 2 GB of address space holds as the reading and the snap need it,
// well within the 4 GB it gets on 64-bit Windows when it says it can use
// them (large-address-aware).
TEST(MorvaneSnapExe, SnapsADocumentOfHundredsOfMegabytes) {
    std::string exe = thisModuleFolder() + "morvane-snap.exe";
    std::string image = readFile(exe);
    ASSERT_GT(image.size(), 0x200u);
    // The four bytes at 0x3c give the offset of the PE signature. The characteristics follow 22
    // bytes after it, 4 for the signature and 18 into the file header: with the signature at 0x80
    // they are read from 0x96.
    uint32_t pe = 0;
    std::memcpy(&pe, &image[0x3c], 4);
    uint16_t characteristics = 0;
    std::memcpy(&characteristics, &image[pe + 22], 2);
    EXPECT_TRUE(characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE)
        << "morvane-snap.exe is not large-address-aware";

    const std::string big = folder() + "big.mqo", out = folder() + "big-out.mqo";
    // This must stay a multiple of 100000, the lines in one block, or the file would hold more
    // vertices than its header says. Here the block is written 140 times.
    const size_t vertices = 14000000;  // 24 bytes a line: about 336 MB
    {
        std::ofstream file(big, std::ios::binary);
        file << "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\n";
        file << "Object \"" << kBase << "\" {\r\n\tvertex 1 {\r\n\t\t0 0 0\r\n\t}\r\n";
        file << "\tface 1 {\r\n\t\t1 V(0)\r\n\t}\r\n}\r\n";
        file << "Object \"" << kTarget << "\" {\r\n\tvertex " << vertices << " {\r\n";
        std::string block;
        for (int i = 0; i < 100000; i++) block += "\t\t0.1000 0.0000 0.0000\r\n";
        for (size_t done = 0; done < vertices; done += 100000) file << block;
        // Only the last vertex is named by a face. It lies 0.1 from the base's single vertex,
        // within the range of 0.5, and is the one vertex the report must count as moved.
        file << "\t}\r\n\tface 1 {\r\n\t\t1 V(" << vertices - 1 << ")\r\n\t}\r\n}\r\nEof\r\n";
    }
    DeleteFileA(out.c_str());
    std::string arguments = std::string("--target ") + kTarget + " --base " + kBase +
                            " --range 0.5 --report json \"" + big + "\" -o \"" + out + "\"";
    const std::string report = folder() + "big.json";
    DWORD status = runTool(arguments, report);
    std::string said = readFile(report);
    EXPECT_EQ(status, 0u) << said;
    EXPECT_NE(said.find("\"moved\":1,"), std::string::npos) << said;
    WIN32_FILE_ATTRIBUTE_DATA in{}, written{};
    GetFileAttributesExA(big.c_str(), GetFileExInfoStandard, &in);
    EXPECT_TRUE(GetFileAttributesExA(out.c_str(), GetFileExInfoStandard, &written));
    // The text of the moved vertex shrinks from the 20 characters of "0.1000 0.0000 0.0000" to 5,
    // and all other bytes must stay. The low half of the size is enough below 4 GB.
    EXPECT_EQ(written.nFileSizeLow, in.nFileSizeLow - 15) << "one vertex's texts became the base's \"0 0 0\"";

    // The same document stored in an archive beside 64 MB of texture: an
    // archive of about 400 MB, snapped as it is.
    const std::string texture = folder() + "texture.bin", archive = folder() + "big.mqoz";
    const std::string archiveOut = folder() + "big-out.mqoz";
    {
        std::ofstream file(texture, std::ios::binary);
        std::mt19937 random(7);
        // 1 << 20 numbers of 4 bytes make 4 MB, written 16 times with fresh values for 64 MB.
        std::vector<uint32_t> noise(1 << 20);
        for (int i = 0; i < 16; i++) {
            for (uint32_t& n : noise) n = random();
            file.write(reinterpret_cast<const char*>(noise.data()), std::streamsize(noise.size() * 4));
        }
    }
    int zipError = 0;
    zip_t* made = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipError);
    ASSERT_NE(made, nullptr);
    // The file sources are read only when the archive is closed, so both files must stay in place
    // until zip_close has returned.
    zip_int64_t documentEntry = zip_file_add(made, "model.mqo", zip_source_file(made, big.c_str(), 0, -1), 0);
    zip_int64_t textureEntry =
        zip_file_add(made, "texture.bin", zip_source_file(made, texture.c_str(), 0, -1), 0);
    ASSERT_GE(documentEntry, 0);
    ASSERT_GE(textureEntry, 0);
    zip_set_file_compression(made, zip_uint64_t(documentEntry), ZIP_CM_STORE, 0);
    zip_set_file_compression(made, zip_uint64_t(textureEntry), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(made), 0);
    DeleteFileA(archiveOut.c_str());
    status = runTool(std::string("--target ") + kTarget + " --base " + kBase +
                         " --range 0.5 --report json \"" + archive + "\" -o \"" + archiveOut + "\"",
                     report);
    said = readFile(report);
    EXPECT_EQ(status, 0u) << said;
    EXPECT_NE(said.find("\"moved\":1,"), std::string::npos) << said;
    zip_t* snapped = zip_open(archiveOut.c_str(), ZIP_RDONLY, &zipError);
    ASSERT_NE(snapped, nullptr) << "no archive written";
    zip_stat_t document, kept;
    EXPECT_EQ(zip_stat(snapped, "model.mqo", 0, &document), 0);
    EXPECT_EQ(zip_stat(snapped, "texture.bin", 0, &kept), 0);
    // The sizes are the uncompressed ones, so the entry must be as long as the plain output was,
    // and the texture must keep its full 64 MB.
    EXPECT_EQ(document.size, zip_uint64_t(in.nFileSizeLow - 15));
    EXPECT_EQ(kept.size, zip_uint64_t(64) << 20);
    zip_discard(snapped);
    // The archive is let go just before, since Windows does not normally delete a file that is
    // still open.
    for (const std::string& path : {big, out, texture, archive, archiveOut}) DeleteFileA(path.c_str());
}

}  // namespace
