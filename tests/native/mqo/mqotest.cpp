/*
 * Support code for the tests: it composes document texts and zip archives in memory, runs the tool
 * on them and hands back status and output as strings. The tool runs either inside the test
 * process, with memory streams in place of its output files, or as a separate process under a
 * shell, with pipes. Files live in scratch folders that disappear with the object that made them.
 */
#include "mqotest.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli.h"

// The counts after "vertex" and "face" come from the vectors' sizes, so they match the lines that
// follow. An object without faces gets no face chunk at all, and its extra lines land before the
// vertex chunk.
std::string buildMqo(const std::vector<DocObject>& objects, const DocStyle& s) {
    const std::string& e = s.eol;
    std::string t = "Metasequoia Document" + e + "Format Text Ver " + s.version + e;
    if (!s.codePage.empty()) t += "CodePage " + s.codePage + e;
    t +=
        e + "Scene {" + e + s.indent + "pos 0.0000 0.0000 1500.0000" + e + s.indent + "ortho 0" + e + "}" + e;
    t += s.beforeObjects;
    for (const DocObject& o : objects) {
        std::string i1 = s.indent, i2 = s.indent + s.indent;
        t += "Object \"" + o.name + "\" {" + e + i1 + "depth 0" + e;
        t +=
            i1 + "visible " + std::to_string(o.visible) + e + i1 + "locking " + std::to_string(o.locking) + e;
        for (const std::string& x : o.extra) t += i1 + x + e;
        t += i1 + "vertex " + std::to_string(o.vertices.size()) + " {" + e;
        for (const std::string& v : o.vertices) t += i2 + v + e;
        t += i1 + "}" + e;
        if (!o.faces.empty()) {
            t += i1 + "face " + std::to_string(o.faces.size()) + " {" + e;
            for (const std::string& f : o.faces) t += i2 + f + e;
            t += i1 + "}" + e;
        }
        t += "}" + e;
    }
    return t + "Eof" + e + s.afterEof;
}

// Names each vertex exactly once, in pairs, with a one-vertex face for an odd one out: 5 vertices
// give "2 V(0 1)", "2 V(2 3)" and "1 V(4)". Testing i + 1 < vertices avoids the unsigned wrap that
// vertices - 1 would have at 0.
std::vector<std::string> facesOverAll(size_t vertices) {
    std::vector<std::string> faces;
    for (size_t i = 0; i + 1 < vertices; i += 2)
        faces.push_back("2 V(" + std::to_string(i) + " " + std::to_string(i + 1) + ")");
    if (vertices % 2) faces.push_back("1 V(" + std::to_string(vertices - 1) + ")");
    return faces;
}

namespace {

std::string makeScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-snap-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
    return name.data();
}

}  // namespace

ScratchFolder::ScratchFolder() : folder(makeScratch()) {}
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor.
    std::filesystem::remove_all(folder, ignored);
}

std::vector<std::string> ScratchFolder::names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(found.begin(), found.end());
    return found;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun runTool(const std::vector<std::string>& args, const WriteHook& hook, bool terminal, bool unnamed) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    ToolIo io;
    io.out = open_memstream(&outText, &outSize);
    io.err = open_memstream(&errText, &errSize);
    io.writeHook = hook;
    io.progressBar = terminal;
    io.unnamedTemporary = unnamed;
    ToolRun run;
    run.status = runMorvaneSnap(args, io);
    // The buffers' pointers and sizes are only dependable after a flush or close, so both streams
    // are closed before the texts are copied. The buffers then belong to the caller, hence the
    // frees.
    std::fclose(io.out);
    std::fclose(io.err);
    run.out.assign(outText, outSize);
    run.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return run;
}

namespace {

// Reads until end of file or an error, and closes the descriptor itself, so the caller must not.
std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

}  // namespace

ToolRun runShell(const std::string& command) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return ToolRun{-1, "", "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The duplicates on 0, 1 and 2 stay open; the spare descriptors go, so the shell does not
        // inherit extra pipe ends.
        for (int fd : {none, out[0], out[1], err[0], err[1]}) close(fd);
        setenv("MORVANE_SNAP", MORVANE_SNAP_PROGRAM, 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the parent.
        _exit(127);
    }
    // The parent must drop its write ends, or readAll would never see end of file.
    close(out[1]);
    close(err[1]);
    ToolRun run{-1, "", ""};
    // Both pipes are drained at once: read one after the other, a child filling the error pipe
    // would block while the parent still waited on its output.
    std::thread errors([&] { run.err = readAll(err[0]); });
    run.out = readAll(out[0]);
    errors.join();
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal is reported the way shells do it: signal 9 gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Nothing is special inside single quotes except the quote itself, so each one closes the word,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

MqoDocument readOrFail(const std::string& bytes) {
    MqoDocument document;
    MqoError error;
    // EXPECT records the failure but does not stop the test, so the document is returned even when
    // the read failed.
    EXPECT_TRUE(readMqo(bytes.data(), bytes.size(), document, error))
        << "line " << error.line << ": " << error.why;
    return document;
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    ScratchFolder scratch;
    std::string path = scratch.path("a.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& e : entries) {
        // The source refers to the entry's bytes without copying or freeing them, and they are
        // read only at zip_close, so the entries must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, e.second.data(), e.second.size(), 0);
        EXPECT_GE(zip_file_add(archive, e.first.c_str(), source, ZIP_FL_ENC_RAW), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    // The bytes are read before the scratch folder's destructor removes the archive.
    return readFile(path);
}

std::vector<std::pair<std::string, std::string>> unzipAll(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // Once opened, the archive owns the source, so the zip_discard below releases both.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    EXPECT_NE(archive, nullptr) << "not an archive";
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); i++) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        std::string contents(size_t(st.size), '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // The size recorded in the archive sets the buffer's length; an empty entry needs no read.
        if (!contents.empty()) zip_fread(f, &contents[0], contents.size());
        zip_fclose(f);
        entries.emplace_back(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW), contents);
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return entries;
}
