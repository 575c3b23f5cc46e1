// The options are read and checked as a whole before any file is touched;
// then the files run one after another, each read whole, snapped and written
// through a temporary file, with one report line (or JSON object) each.
#include "cli.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include "docsnap.h"
#include "mqoread.h"
#include "mqorewrite.h"
#include "mqozip.h"
#include "textcode.h"

namespace {

const char* const usageText =
    "usage: morvane-snap --target NAME --base NAME --range R [--one-to-one] FILE...\n"
    "                    (-o OUT | --out-dir DIR | --in-place) [--dry-run] [--report json] [--quiet]\n";

// Files at least this large get a progress bar on a terminal.
const size_t kProgressFrom = size_t(16) << 20;

struct Options {
    std::string target, base, range;
    bool one2one = false;
    std::vector<std::string> files;
    std::string out, outDir;
    bool inPlace = false;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;
    bool help = false;
    std::map<std::string, bool> given;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::map<std::string, std::string*> valued = {{"--target", &o.target},
                                                  {"--base", &o.base},
                                                  {"--range", &o.range},
                                                  {"-o", &o.out},
                                                  {"--out-dir", &o.outDir}};
    std::map<std::string, bool*> flags = {{"--one-to-one", &o.one2one}, {"--in-place", &o.inPlace},
                                          {"--dry-run", &o.dryRun},     {"--quiet", &o.quiet},
                                          {"--help", &o.help},          {"-h", &o.help}};
    std::map<std::string, bool>& given = o.given;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); i++) {
        std::string arg = args[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            inlineValue = true;
        }
        if (given[arg]) throw UsageError(arg + " is given twice");
        given[arg] = true;
        if (flags.count(arg)) {
            if (inlineValue) throw UsageError(arg + " takes no value");
            *flags[arg] = true;
            continue;
        }
        if (!valued.count(arg) && arg != "--report") throw UsageError("unknown option " + arg);
        if (!inlineValue) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            value = args[++i];
        }
        if (arg == "--report") {
            if (value != "json") throw UsageError("--report takes json");
            o.json = true;
        } else {
            *valued[arg] = value;
        }
        if ((arg == "-o" || arg == "--out-dir") && value.empty()) throw UsageError(arg + " needs a name");
    }
    return o;
}

bool isArchiveName(const std::string& path) {
    size_t n = path.size();
    if (n < 5) return false;
    std::string tail = path.substr(n - 5);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return tail == ".mqoz";
}

// The range as the dialog takes it, a number stored as a float, which must
// be above 0 (a NaN is not).
bool parseRange(const std::string& text, float& range) {
    double value = 0;
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' && text[1] != '-' ? 1 : 0);
    const char* end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec != std::errc() || r.ptr != end) return false;
    range = float(value);
    return range > 0;
}

// Where each input goes; empty for a dry run without an output option.
std::vector<std::string> destinations(const Options& o) {
    int modes = int(!o.out.empty()) + int(!o.outDir.empty()) + int(o.inPlace);
    if (modes > 1) throw UsageError("give one of -o, --out-dir and --in-place");
    if (modes == 0 && !o.dryRun) throw UsageError("give one of -o OUT, --out-dir DIR and --in-place");
    if (!o.out.empty() && o.files.size() != 1)
        throw UsageError("-o takes one input file; use --out-dir for more");
    std::vector<std::string> to;
    for (const std::string& file : o.files) {
        if (!o.out.empty())
            to.push_back(o.out);
        else if (!o.outDir.empty())
            to.push_back(joinPath(o.outDir, baseName(file)));
        else if (o.inPlace)
            to.push_back(file);
        else
            to.push_back("");
    }
    if (!o.out.empty() && isArchiveName(o.out) != isArchiveName(o.files[0]))
        throw UsageError("-o " + o.out + " is not the same kind of file as " + o.files[0] +
                         " (.mqo and .mqoz are written as they are read)");
    // Files are told apart by what they are, not by how they are named.
    auto key = [](const std::string& path) {
        std::string identity;
        return fileIdentity(path, identity) ? "file " + identity : "name " + path;
    };
    std::map<std::string, size_t> inputs, outputs;
    for (size_t i = 0; i < o.files.size(); i++)
        if (!inputs.emplace(key(o.files[i]), i).second) throw UsageError(o.files[i] + " is given twice");
    for (size_t i = 0; i < o.files.size(); i++) {
        if (to[i].empty()) continue;
        std::string k = key(to[i]);
        auto written = outputs.emplace(k, i);
        if (!written.second)
            throw UsageError(o.files[written.first->second] + " and " + o.files[i] +
                             " would both be written to " + to[i]);
        if (!o.inPlace && inputs.count(k))
            throw UsageError(to[i] + " is an input file; use --in-place to rewrite files where they are");
    }
    return to;
}

// JSON is UTF-8: names and paths are given there in it, from the
// terminal's encoding (where a text is not valid there, as it came).
std::string jsonString(const std::string& terminalText) {
    std::string text;
    if (!terminalToCodePage(terminalText, "UTF-8", text)) text = terminalText;
    std::string s = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            s += escaped;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

std::string shortest(float value) {
    if (!std::isfinite(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";  // JSON has no such number
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// A bar on standard error, redrawn when its percentage changes.
class ProgressBar {
public:
    ProgressBar(FILE* err, bool shown, const std::string& file) : err(err), shown(shown), file(file) {}
    ~ProgressBar() { clear(); }

    void show(const char* phase, double fraction) {
        if (!shown) return;
        int percent = int(fraction * 100);
        if (percent == lastPercent && phase == lastPhase) return;
        lastPercent = percent;
        lastPhase = phase;
        const int width = 30;
        int filled = percent * width / 100;
        std::fprintf(err, "\r[%.*s%*s] %3d%% %s %s", filled, "##############################", width - filled,
                     "", percent, phase, file.c_str());
        std::fflush(err);
        drawn = true;
    }
    void clear() {
        if (!drawn) return;
        std::fprintf(err, "\r\033[K");
        std::fflush(err);
        drawn = false;
    }

private:
    FILE* err;
    bool shown;
    std::string file;
    int lastPercent = -1;
    const char* lastPhase = nullptr;
    bool drawn = false;
};

struct FileResult {
    int status = kExitDone;
    std::string error;
    size_t line = 0;  // of the document, where the error lies
    int moved = 0;
    long long verticesRead = 0;
    bool written = false;
};

class FileRun {
public:
    FileRun(const Options& o, float range, const ToolIo& io) : o(o), range(range), io(io) {}

    FileResult run(const std::string& file, const std::string& destination) {
        FileResult r;
        try {
            runFile(file, destination, r);
        } catch (const std::bad_alloc&) {
            fail(r, kExitFile, "not enough memory; nothing written");
        } catch (const std::exception& e) {
            fail(r, kExitFile, std::string("internal error: ") + e.what() + "; nothing written");
        }
        return r;
    }

private:
    const Options& o;
    const float range;
    const ToolIo& io;

    static void fail(FileResult& r, int status, const std::string& why, size_t line = 0) {
        r.status = status;
        r.error = why;
        r.line = line;
    }

    void runFile(const std::string& file, const std::string& destination, FileResult& r) {
        const bool archive = isArchiveName(file);
        std::string bytes, error;
        if (archive && !zipSupported()) return fail(r, kExitFile, kZipUnsupported);
        if (!readWholeFile(file, bytes, error)) return fail(r, kExitFile, error);
        std::string entry, inflated;
        if (archive && !extractDocument(bytes, kDocumentLimit, entry, inflated, error))
            return fail(r, kExitFile, error);
        const std::string& text = archive ? inflated : bytes;

        ProgressBar bar(io.err, io.progressBar && !o.quiet && text.size() >= kProgressFrom, file);
        MqoDocument document;
        MqoError bad;
        MqoProgress progress = [&](size_t done) { bar.show("reading", double(done) / double(text.size())); };
        if (!readMqo(text.data(), text.size(), document, bad, progress))
            return fail(r, kExitFile, bad.why + "; nothing written", bad.line);

        int targetSlot = -1, baseSlot = -1;
        std::string targetName, baseName;
        bool targetHeld = terminalToCodePage(o.target, document.codePage, targetName);
        bool baseHeld = terminalToCodePage(o.base, document.codePage, baseName);
        SnapCheck check = checkObjects(document, range, targetHeld ? &targetName : nullptr,
                                       baseHeld ? &baseName : nullptr, targetSlot, baseSlot);
        if (check != SnapCheck::passed) return fail(r, kExitUsage, checkMessage(check, document));
        MqoObject& target = document.objects[size_t(targetSlot)];
        MqoObject& base = document.objects[size_t(baseSlot)];
        r.verticesRead = (long long)target.positions.size() + (long long)base.positions.size();

        bar.show("snapping", 1.0);
        SnapOutcome snapped = snapObjects(target, base, range, o.one2one);
        if (!snapped.ran) return fail(r, kExitFile, "not enough memory for the snap; nothing written");
        r.moved = snapped.moved;
        if (destination.empty() || o.dryRun) return;
        if (snapped.moves.empty() && o.inPlace) return;  // nothing changed: the file stays as it is

        bar.show("writing", 1.0);
        bool written;
        if (snapped.moves.empty()) {
            written = replaceFile(destination, bytes.data(), bytes.size(), error, io.writeHook);
        } else if (archive) {
            std::string rewritten, packed;
            rewriteMqo(text.data(), text.size(), target, base, snapped.moves, rewritten);
            if (!replaceDocument(bytes, entry, rewritten, packed, error))
                return fail(r, kExitFile, error + "; nothing written");
            written = replaceFile(destination, packed.data(), packed.size(), error, io.writeHook);
        } else {
            // Written as it is made, a block at a time.
            MqoRewrite rewrite(text.data(), text.size(), target, base, snapped.moves);
            std::vector<char> buffer(size_t(1) << 20);
            BlockSource blocks = [&](const char*& block) {
                block = buffer.data();
                return rewrite.next(buffer.data(), buffer.size());
            };
            written = replaceFile(destination, blocks, error, io.writeHook);
        }
        if (!written) return fail(r, kExitFile, destination + ": " + error + "; " + file + " is as it was");
        r.written = true;
    }

    std::string checkMessage(SnapCheck check, const MqoDocument& document) const {
        std::string page = " (in the document's code page " + document.codePage + ")";
        switch (check) {
            case SnapCheck::targetMissing:
                return "no object named \"" + o.target + "\"" + page;
            case SnapCheck::targetLocked:
                return "the target object \"" + o.target + "\" is locked";
            case SnapCheck::baseMissing:
                return "no object named \"" + o.base + "\"" + page;
            case SnapCheck::sameObject:
                return "the target and the base are the same object";
            default:
                return "";
        }
    }
};

void report(const Options& o, const ToolIo& io, const std::string& file, const std::string& destination,
            float range, const FileResult& r, double ms) {
    if (o.json) {
        std::string line = "{\"file\":" + jsonString(file);
        if (r.status != kExitDone) {
            line += ",\"error\":" + jsonString(r.error);
            if (r.line) line += ",\"line\":" + std::to_string(r.line);
        } else {
            char time[32];
            std::snprintf(time, sizeof time, "%.3f", ms);
            line += ",\"target\":" + jsonString(o.target) + ",\"base\":" + jsonString(o.base) +
                    ",\"mode\":\"" + (o.one2one ? "one-to-one" : "nearest") +
                    "\",\"range\":" + shortest(range) + ",\"moved\":" + std::to_string(r.moved) +
                    ",\"vertices_read\":" + std::to_string(r.verticesRead) + ",\"milliseconds\":" + time +
                    ",\"output\":" + (r.written ? jsonString(destination) : std::string("null")) +
                    ",\"dry_run\":" + (o.dryRun ? "true" : "false");
        }
        std::fprintf(io.out, "%s}\n", line.c_str());
    } else if (r.status != kExitDone) {
        std::string where = r.line ? file + ":" + std::to_string(r.line) : file;
        std::fprintf(io.err, "morvane-snap: %s: %s\n", where.c_str(), r.error.c_str());
    } else if (!o.quiet) {
        std::fprintf(io.out, "%s: %d vert%s %s in %.1f ms%s\n", file.c_str(), r.moved,
                     r.moved == 1 ? "ex" : "ices", o.dryRun ? "would move" : "moved", ms,
                     o.dryRun ? " (dry run, nothing written)" : "");
    }
    if (o.json && r.status != kExitDone && !o.quiet) {
        std::string where = r.line ? file + ":" + std::to_string(r.line) : file;
        std::fprintf(io.err, "morvane-snap: %s: %s\n", where.c_str(), r.error.c_str());
    }
    std::fflush(io.out);
}

}  // namespace

int runMorvaneSnap(const std::vector<std::string>& args, const ToolIo& io) {
    Options o;
    std::vector<std::string> to;
    float range = 0;
    try {
        o = parseOptions(args);
        if (o.help) {
            std::fputs(usageText, io.out);
            return kExitDone;
        }
        if (o.target.empty() && o.base.empty() && o.range.empty() && o.files.empty())
            throw UsageError("nothing to do");
        for (const char* name : {"--target", "--base", "--range"})
            if (!o.given.count(name)) throw UsageError(std::string(name) + " is missing");
        if (o.files.empty()) throw UsageError("no input file");
        // The dialog's first check, the same for every file.
        if (!parseRange(o.range, range))
            throw UsageError("the range must be a positive number, not \"" + o.range + "\"");
        to = destinations(o);
    } catch (const UsageError& e) {
        std::fprintf(io.err, "morvane-snap: %s\n%s", e.what(), usageText);
        return kExitUsage;
    }

    int status = kExitDone;
    FileRun run(o, range, io);
    for (size_t i = 0; i < o.files.size(); i++) {
        auto start = std::chrono::steady_clock::now();
        FileResult r = run.run(o.files[i], to[i]);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        report(o, io, o.files[i], to[i], range, r, ms);
        if (r.status == kExitFile || (r.status == kExitUsage && status == kExitDone)) status = r.status;
    }
    return status;
}
