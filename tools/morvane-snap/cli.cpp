// The options are read and checked as a whole before any file is touched;
// then the files run one after another, each read whole, snapped and written
// through a temporary file, with one report line (or JSON object) each.
#include "cli.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include "docsnap.h"
#include "mqoread.h"
#include "mqorewrite.h"
#include "mqozip.h"
#include "textcode.h"
#include "version.h"

namespace {

const char* const usageText =
    "usage: morvane-snap --target NAME --base NAME --range R [--one-to-one] FILE...\n"
    "                    (-o OUT | --out-dir DIR | --in-place) [--dry-run] [--split-hard-links]\n"
    "                    [--report json] [--quiet]\n"
    "       morvane-snap --list [--report json] FILE...\n"
    "       morvane-snap --help | --version\n";

const char* const helpText =
    "Usage: morvane-snap --target NAME --base NAME --range R [OPTION]... FILE...\n"
    "  or:  morvane-snap --list [--report json] FILE...\n"
    "Snap the vertices of a target object onto those of a base object in saved\n"
    "Metasequoia documents (.mqo text documents and .mqoz archives), as the\n"
    "Morvane plug-in does in the modeller. Only the coordinates of the vertices\n"
    "that move change; every other byte of the document is kept. A FILE of \"-\"\n"
    "is standard input, read as a text document.\n"
    "\n"
    "What to snap:\n"
    "  --target NAME        the object whose vertices move (a locked one is refused)\n"
    "  --base NAME          the object they move onto (it may be locked)\n"
    "  --range R            how far a target vertex may be from a base vertex and\n"
    "                       still move onto it: a positive distance in the\n"
    "                       document's own units, the same number as the dialog's\n"
    "  --one-to-one         one to one: every base vertex takes at most one target\n"
    "                       vertex (base vertices in order, each taking its nearest\n"
    "                       free target vertex in range). Without it, nearest:\n"
    "                       every target vertex in range moves onto its nearest\n"
    "                       base vertex\n"
    "\n"
    "Where the result goes (one of them, or --dry-run alone):\n"
    "  -o OUT               write the one input's result to OUT; \"-\" (or\n"
    "                       /dev/stdout) writes it to standard output, reports\n"
    "                       then going to standard error; a character device or\n"
    "                       a named pipe is written into, never replaced\n"
    "                       (-o /dev/null reads and snaps, writing nothing); a\n"
    "                       folder, socket or block device is refused\n"
    "  --out-dir DIR        write each result into DIR, an existing folder, under\n"
    "                       its input's name\n"
    "  --in-place           replace each input with its result (a file in which\n"
    "                       nothing moved is left untouched)\n"
    "  --dry-run            say how many vertices would move; write nothing\n"
    "  --split-hard-links   replace a file that has other names (hard links) too;\n"
    "                       without it such a file is refused, since only the name\n"
    "                       given would get the new document\n"
    "\n"
    "Reports:\n"
    "  --report json        one JSON object per file on standard output, in UTF-8\n"
    "  --quiet              no line for a file that went well; failures and\n"
    "                       warnings are still said\n"
    "  --list               list each document's objects: name, vertices, faces,\n"
    "                       hidden, locked; needs no --target, --base or --range\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "Long options may be shortened while they stay unambiguous (--tar for\n"
    "--target); -oOUT and --option=VALUE are read as usual.\n"
    "\n"
    "Names: NAME must equal an object's name byte for byte once converted to the\n"
    "document's code page: CP932 unless a CodePage line (or a UTF-8 byte-order\n"
    "mark) says otherwise. The first object of that name is taken, hidden ones\n"
    "too; the target and the base must be different objects. A name that matches\n"
    "no object is answered with the document's objects and the closest name.\n"
    "\n"
    "A replaced file keeps its mode, and its owner and group where permitted; it\n"
    "is written completely before it takes the old one's place, so a failure or\n"
    "an interruption (Ctrl+C) leaves the old file as it was. Symbolic links are\n"
    "followed. A document may be up to 1 GiB, its lines up to 16 MiB.\n"
    "\n"
    "The exit status is 0 when every file was snapped (or listed), 1 when a file\n"
    "could not be read or written, 2 for a usage error or a failed check.\n"
    "Examples and the JSON report's fields: man morvane-snap.\n";

// Files at least this large get a progress bar on a terminal.
const size_t kProgressFrom = size_t(16) << 20;

// An empty out or outDir stands for an option not given, which is what destinations tests;
// parseOptions keeps that true by refusing an empty name for either. The target, base and range
// can be empty although given, so whether they are present is read from the given map.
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
    bool version = false;
    bool list = false;
    bool splitHardLinks = false;
    // Keyed by the option as typed, without any =value, so -h and --help are separate entries. It
    // serves three checks: repeated options, options that --list refuses and required options that
    // are missing.
    std::map<std::string, bool> given;
};

// Thrown while the command line is parsed and checked. runMorvaneSnap catches it, prints its
// message with usageText and returns kExitUsage; no document has been read by then, so a usage
// error cannot leave some of the files done and others not.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The long options; each one's `val` is its index here, or 'h' and 'o'
// for the two that have a short form too.
const option kLongOptions[] = {
    {"target", required_argument, nullptr, 0},  {"base", required_argument, nullptr, 1},
    {"range", required_argument, nullptr, 2},   {"one-to-one", no_argument, nullptr, 3},
    {"out-dir", required_argument, nullptr, 4}, {"in-place", no_argument, nullptr, 5},
    {"dry-run", no_argument, nullptr, 6},       {"split-hard-links", no_argument, nullptr, 7},
    {"report", required_argument, nullptr, 8},  {"quiet", no_argument, nullptr, 9},
    {"list", no_argument, nullptr, 10},         {"version", no_argument, nullptr, 11},
    {"help", no_argument, nullptr, 'h'},        {nullptr, 0, nullptr, 0},
};

// An option as the messages name it: "--target", "-o".
std::string optionName(int val) {
    if (val == 'o') return "-o";
    for (const option* x = kLongOptions; x->name; x++)
        if (x->val == val) return std::string("--") + x->name;
    return std::string("-") + char(val);
}

// Why the parser refused `word`, an argument it could not take.
std::string refusedOption(const std::string& word, int code, int which) {
    if (code == ':') return optionName(which) + " needs a value";
    // A long flag given a value names its own `val`; an unknown short one, its letter.
    const bool longFlag = (which > 0 && which < ' ') || (which == 'h' && word.compare(0, 2, "--") == 0);
    if (longFlag) return optionName(which) + " takes no value";
    if (which != 0) return "unknown option -" + std::string(1, char(which));
    // A long option that matches none, or the beginning of several.
    std::string typed =
        word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
    std::string matches;
    for (const option* x = kLongOptions; x->name; x++)
        if (!typed.empty() && std::string(x->name).compare(0, typed.size(), typed) == 0)
            matches += std::string(matches.empty() ? "" : ", ") + "--" + x->name;
    if (matches.find(',') != std::string::npos) return "--" + typed + " is ambiguous: " + matches;
    return "unknown option " + word;
}

// The C library's parser, so that the usual forms hold: -oFILE, -o FILE,
// --name=value, a long option shortened while it stays unambiguous, options
// among the files, "--" before files that begin with "-", "-" as a file.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> words = {"morvane-snap"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::string* values[] = {&o.target, &o.base, &o.range};
    bool* flags[] = {nullptr,   nullptr,           nullptr, &o.one2one, nullptr, &o.inPlace,
                     &o.dryRun, &o.splitHardLinks, nullptr, &o.quiet,   &o.list, &o.version};
    optind = 0;  // starts the parser afresh (glibc and mingw-w64 alike)
    opterr = 0;
    for (;;) {
        int which = -1;
        int code = getopt_long(int(argv.size() - 1), argv.data(), ":ho:", kLongOptions, &which);
        if (code == -1) break;
        if (code == '?' || code == ':')
            throw UsageError(refusedOption(argv[optind - 1] ? argv[optind - 1] : "", code, optopt));
        std::string name = optionName(code);
        if (o.given[name]) throw UsageError(name + " is given twice");
        o.given[name] = true;
        std::string value = optarg ? optarg : "";
        if (code == 'h') {
            o.help = true;
        } else if (code == 'o' || code == 4) {
            if (value.empty()) throw UsageError(name + " needs a name");
            (code == 'o' ? o.out : o.outDir) = value;
        } else if (code == 8) {
            if (value != "json") throw UsageError("--report takes json");
            o.json = true;
        } else if (code <= 2) {
            *values[code] = value;
        } else {
            *flags[code] = true;
        }
    }
    for (int i = optind; i < int(argv.size() - 1); i++) o.files.push_back(argv[size_t(i)]);
    return o;
}

// Decides by the name alone, with ASCII case ignored: A.MQOZ ends in .MQOZ, which folds to .mqoz,
// so it is an archive. The contents are not looked at; inflating, repacking and the check that -o
// names the same kind of file all follow this answer.
bool isArchiveName(const std::string& path) {
    size_t n = path.size();
    if (n < 5) return false;
    std::string tail = path.substr(n - 5);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return tail == ".mqoz";
}

// The range as the dialog takes it, a number stored as a float, which must
// be above 0 (a NaN is not). Empty when it is one; otherwise why not.
std::string rangeProblem(const std::string& text, float& range) {
    const std::string refused = "the range must be a positive number, not \"" + text + "\"";
    double value = 0;
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' && text[1] != '-' ? 1 : 0);
    const char* end = text.data() + text.size();
    std::from_chars_result r = std::from_chars(begin, end, value);
    const bool read = r.ptr == end && (r.ec == std::errc() || r.ec == std::errc::result_out_of_range);
    if (!read) return refused;
    // A positive number too small even for a double reads as 0 (or as out
    // of range), yet is not 0: a digit other than 0 before its exponent.
    std::string mantissa = text.substr(0, text.find_first_of("eE"));
    bool nonZero = mantissa.find_first_of("123456789") != std::string::npos;
    if (value == 0 && nonZero && text[0] != '-') value = std::numeric_limits<double>::denorm_min();
    range = float(value);
    if (range > 0) return "";
    if (value > 0)
        return "the range " + text +
               " is too small to be told from 0 in the document's precision (single-precision floats, "
               "whose least positive value is about 1.4e-45)";
    return refused;
}

// Where each input goes; empty for a dry run without an output option, "-"
// for standard output.
std::vector<std::string> destinations(const Options& o) {
    int modes = int(!o.out.empty()) + int(!o.outDir.empty()) + int(o.inPlace);
    if (modes > 1) throw UsageError("give one of -o, --out-dir and --in-place");
    if (modes == 0 && !o.dryRun) throw UsageError("give one of -o OUT, --out-dir DIR and --in-place");
    if (!o.out.empty() && o.files.size() != 1)
        throw UsageError("-o takes one input file; use --out-dir for more");
    if (!o.outDir.empty()) {
        std::string why = folderProblem(o.outDir);
        if (!why.empty()) throw UsageError("--out-dir " + o.outDir + ": " + why);
    }
    std::vector<std::string> to;
    for (const std::string& file : o.files) {
        if (file == "-" && (o.inPlace || !o.outDir.empty()))
            throw UsageError(std::string("standard input (\"-\") has no name to write ") +
                             (o.inPlace ? "in place" : "under --out-dir") + "; use -o");
        if (!o.out.empty())
            to.push_back(o.out);
        else if (!o.outDir.empty())
            to.push_back(joinPath(o.outDir, baseName(file)));
        else if (o.inPlace)
            to.push_back(file);
        else
            to.push_back("");
    }
    if (!o.out.empty() && o.out != "-") {
        std::string why = unwritableDestination(o.out);
        if (!why.empty()) throw UsageError("-o " + o.out + ": " + why);
        if (isArchiveName(o.out) != isArchiveName(o.files[0]))
            throw UsageError("-o " + o.out + " is not the same kind of file as " + o.files[0] +
                             " (.mqo and .mqoz are written as they are read)");
    }
    // Files are told apart by what they are, not by how they are named.
    auto key = [](const std::string& path, const char* stream) {
        std::string identity;
        if (path == "-") return std::string(stream);
        return fileIdentity(path, identity) ? "file " + identity : "name " + path;
    };
    std::map<std::string, size_t> inputs, outputs;
    for (size_t i = 0; i < o.files.size(); i++)
        if (!inputs.emplace(key(o.files[i], "standard input"), i).second)
            throw UsageError(o.files[i] + " is given twice");
    for (size_t i = 0; i < o.files.size(); i++) {
        if (to[i].empty()) continue;
        std::string k = key(to[i], "standard output");
        auto written = outputs.emplace(k, i);
        if (!written.second)
            throw UsageError(o.files[written.first->second] + " and " + o.files[i] +
                             " would both be written to " + to[i]);
        if (!o.inPlace && inputs.count(k))
            throw UsageError(to[i] + " is an input file; use --in-place to rewrite files where they are");
    }
    return to;
}

// A JSON string of UTF-8 text (a bad byte already made U+FFFD).
std::string jsonQuoted(const std::string& utf8) {
    std::string s = "\"";
    // The unsigned type matters: as a signed char, a byte of 0x80 or more would be negative and be
    // escaped as if it were below 0x20. Such bytes are copied as they are, so UTF-8 sequences stay
    // whole.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            s += escaped;
        } else {
            s += char(c);
        }
    }
    return s + "\"";
}

// Text in the terminal's encoding (messages, names typed) as a JSON string.
std::string jsonString(const std::string& terminalText) {
    bool exact;
    return jsonQuoted(terminalToUtf8(terminalText, exact));
}

// A path as a field: its UTF-8 text, and where the path is not UTF-8 (a
// Linux name of any bytes) also `<key>_bytes`, the bytes themselves, so
// that a script can still open the file.
std::string jsonPath(const std::string& key, const std::string& path) {
    bool exact;
    std::string field = "\"" + key + "\":" + jsonQuoted(terminalToUtf8(path, exact));
    if (exact) return field;
    field += ",\"" + key + "_bytes\":[";
    // A name made of the letter a and the byte 0xFF gives [97,255]; without the cast to unsigned
    // char the second number could come out as -1.
    for (size_t i = 0; i < path.size(); i++)
        field += (i ? "," : "") + std::to_string(static_cast<unsigned char>(path[i]));
    return field + "]";
}

// The range as text: the shortest that reads back as the same float
// ("0.5", "inf"), a string always, since JSON has no infinite number.
std::string shortest(float value) {
    if (std::isinf(value)) return "inf";
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no ending zero, so the length has to come from r.ptr.
    return std::string(text, r.ptr);
}

// "1 vertex", "2 vertices".
std::string counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Edit distance (insertions, deletions, changes of one character), with
// ASCII letters compared regardless of case.
size_t editDistance(const std::u32string& a, const std::u32string& b) {
    auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    // Only one row of the distance table is kept: row[j] is the distance between the characters of
    // a taken so far and the first j characters of b. It starts as j insertions, and row[0]
    // becomes i deletions. For "Seam" and "seem" the folded letters differ only in the third
    // place, so the last cell is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            // Saved before the cell is overwritten, because the old row[j] is the diagonal for j +
            // 1. At that point row[j - 1] already belongs to the new row, while row[j] still
            // belongs to the one before.
            size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// What a name that matches no object is answered with: the document's
// objects (the first few of many), and the closest name when one is close
// (a third of its characters changed at most, one at least).
std::string objectsAndClosest(const MqoDocument& document, const std::string& typed) {
    const size_t shown = 20;
    bool exact;
    // Names are compared as code points, so replacing one character that takes several bytes
    // counts as one change, not several.
    std::u32string want = codePoints(terminalToUtf8(typed, exact));
    std::string list, closest;
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < document.objects.size(); i++) {
        const std::string& name = document.objects[i].name;
        // Only the listing stops at the limit; the search for the closest name goes on through
        // every object.
        if (i < shown)
            list += std::string(i ? ", " : "") + "\"" + codePageToTerminal(name, document.codePage) + "\"";
        std::u32string have = codePoints(codePageToUtf8(name, document.codePage));
        size_t d = editDistance(want, have);
        // The limit follows the longer name: 4 characters allow 1 change, 9 allow 3, and 2 still
        // allow 1 because of the max. As d must be below best, the first of several equally close
        // names is kept.
        if (d < best && d <= std::max<size_t>(1, std::max(want.size(), have.size()) / 3)) {
            best = d;
            closest = codePageToTerminal(name, document.codePage);
        }
    }
    if (document.objects.empty()) return "; the document has no objects";
    // With 25 objects the first 20 are named, followed by "and 5 more".
    if (document.objects.size() > shown)
        list += " and " + std::to_string(document.objects.size() - shown) + " more (--list shows all)";
    std::string said = "; its objects: " + list;
    if (!closest.empty()) said += "; the closest name is \"" + closest + "\"";
    return said;
}

// A bar on standard error, redrawn when its percentage changes.
class ProgressBar {
public:
    ProgressBar(FILE* err, bool shown, const std::string& file) : err(err), shown(shown), file(file) {}
    // Wipes the bar however runFile is left, so the report printed after it starts on an empty
    // line.
    ~ProgressBar() { clear(); }

    void show(const char* phase, double fraction) {
        if (hook) hook(phase, fraction);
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

    std::function<void(const char* phase, double done)> hook;

private:
    FILE* err;
    bool shown;
    std::string file;
    int lastPercent = -1;
    const char* lastPhase = nullptr;
    bool drawn = false;
};

// A document read from a file, inflated first when it is an archive.
struct ReadDocument {
    // Needed for an archive even after inflating: replaceDocument builds the new archive from
    // these bytes, and a document in which nothing moved is written straight from them.
    std::string bytes;     // the file
    std::string entry;     // the archive's document entry
    std::string inflated;  // its contents
    // The flag must be the one readDocumentFile was given, since inflated stays empty for a plain
    // document. The result is a reference into this object, which therefore has to outlive every
    // use of the text.
    const std::string& text(bool archive) const { return archive ? inflated : bytes; }
};

// A text document's longest line: far beyond any a modeller writes, far
// below what an endless input would cost.
const size_t kLongestLine = size_t(16) << 20;

bool readDocumentFile(const std::string& file, bool archive, ReadDocument& read, std::string& error) {
    ReadLimits limits;
    limits.most = kDocumentLimit;
    if (!archive) {
        limits.longestLine = kLongestLine;
        limits.textDocument = true;
    }
    if (!readWholeFile(file, read.bytes, error, limits)) return false;
    // A document of the other kind than its name says is named as such.
    if (!archive &&
        (read.bytes.compare(0, 4, "PK\x03\x04") == 0 || read.bytes.compare(0, 4, "PK\x05\x06") == 0)) {
        error = "this is a zip archive, not a text document: name it .mqoz to snap the document inside";
        return false;
    }
    if (!archive) return true;
    if (extractDocument(read.bytes, kDocumentLimit, read.entry, read.inflated, error)) return true;
    if (read.bytes.compare(0, 20, "Metasequoia Document") == 0 ||
        read.bytes.compare(0, 23, "\xef\xbb\xbfMetasequoia Document") == 0)
        error = "this is a text document, not a zip archive: name it .mqo";
    return false;
}

// Where a document without a CodePage line is read as CP932 but its names
// are UTF-8 (as a script may write them), what to add; empty otherwise.
std::string codePageHint(const MqoDocument& document) {
    if (document.codePageLine != 0 || document.byteOrderMark) return "";
    for (const MqoObject& object : document.objects) {
        bool wide = std::any_of(object.name.begin(), object.name.end(),
                                [](char c) { return (unsigned char)c >= 0x80; });
        if (wide && isUtf8(object.name))
            return "the object names look like UTF-8, but the document has no CodePage line and is read as "
                   "CP932: if it is UTF-8, add the line \"CodePage utf8\" after its Format line";
    }
    return "";
}

struct FileResult {
    int status = kExitDone;
    std::string error;
    // What failed: "read" (the file or the document), "check" (the
    // dialog's checks), "snap" (the engine), "write", "interrupted"; the
    // phase the run is in until then.
    const char* kind = "read";
    std::string entry;  // the archive's document entry, once known
    size_t line = 0;    // of the document, where the error lies
    std::string warning;
    std::string targetName, baseName;  // as the document has them, in UTF-8
    int moved = 0;
    long long objectsVertices = 0;  // of the target and the base together ("vertices_read")
    // Stays false for a dry run and for an in-place file in which nothing moved, so a successful
    // result can still have a null "output" in its JSON object.
    bool written = false;
};

class FileRun {
public:
    // Keeps references to o and io, which must outlive this object; the range is copied.
    FileRun(const Options& o, float range, const ToolIo& io) : o(o), range(range), io(io) {}

    // Turns an exception into a failed result, so that trouble with one file does not keep the
    // main loop from going on to the next. bad_alloc has to be caught first because it derives
    // from std::exception.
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
    static void interrupted(FileResult& r, const char* what) {
        r.kind = "interrupted";
        fail(r, kExitFile, std::string("interrupted; ") + what);
    }

    void runFile(const std::string& file, const std::string& destination, FileResult& r) {
        const bool archive = isArchiveName(file);
        ReadDocument read;
        std::string error;
        if (!readDocumentFile(file, archive, read, error)) {
            if (interruptSignal()) return interrupted(r, "nothing written");
            return fail(r, kExitFile, error);
        }
        r.entry = read.entry;
        const std::string& text = read.text(archive);

        ProgressBar bar(io.err, io.progressBar && !o.quiet && text.size() >= kProgressFrom, file);
        bar.hook = io.progressHook;
        MqoDocument document;
        MqoError bad;
        MqoProgress progress = [&](size_t done) { bar.show("reading", double(done) / double(text.size())); };
        if (!readMqo(text.data(), text.size(), document, bad, progress))
            return fail(r, kExitFile, bad.why + "; nothing written", bad.line);
        if (!codePageKnown(document.codePage))
            return fail(r, kExitFile,
                        "the document's code page " +
                            document.codePage.substr(document.codePage.rfind('P') + 1) +
                            " is not one this system can convert names to; nothing written",
                        document.codePageLine);

        r.kind = "check";
        int targetSlot = -1, baseSlot = -1;
        std::string targetName, baseName;
        bool targetHeld = terminalToCodePage(o.target, document.codePage, targetName);
        bool baseHeld = terminalToCodePage(o.base, document.codePage, baseName);
        SnapCheck check = checkObjects(document, range, targetHeld ? &targetName : nullptr,
                                       baseHeld ? &baseName : nullptr, targetSlot, baseSlot);
        if (check != SnapCheck::passed) return fail(r, kExitUsage, checkMessage(check, document));
        MqoObject& target = document.objects[size_t(targetSlot)];
        MqoObject& base = document.objects[size_t(baseSlot)];
        r.targetName = codePageToUtf8(target.name, document.codePage);
        r.baseName = codePageToUtf8(base.name, document.codePage);
        r.objectsVertices = (long long)target.positions.size() + (long long)base.positions.size();

        r.kind = "snap";
        if (interruptSignal()) return interrupted(r, "nothing written");
        // The engine tells how far it is on this thread, and stops at once when asked.
        SnapSettings settings;
        settings.progress = [&bar](double done) { bar.show("snapping", done); };
        settings.stop = stopRequest();
        bar.show("snapping", 0);
        SnapOutcome snapped = snapObjects(target, base, range, o.one2one, settings);
        if (snapped.status == SnapStatus::stopped || interruptSignal())
            return interrupted(r, "nothing written");
        if (snapped.status == SnapStatus::tooManyVertices)
            return fail(r, kExitFile,
                        "an object has more vertices than the snap can hold (" +
                            std::to_string(snapMostVertices) + "); nothing written");
        if (!snapped.ran) return fail(r, kExitFile, "not enough memory for the snap; nothing written");
        r.moved = snapped.moved;
        if (destination.empty() || o.dryRun) return;
        if (snapped.moves.empty() && o.inPlace) return;  // nothing changed: the file stays as it is

        r.kind = "write";
        bool written;
        if (snapped.moves.empty()) {
            written = write(destination, blocksOf(read.bytes), read.bytes.size(), bar, error, r.warning);
        } else if (archive) {
            // The rewrite deflated as it is made; the new archive held once.
            MqoRewrite rewrite(text.data(), text.size(), target, base, snapped.moves);
            std::vector<char> buffer(size_t(1) << 20);
            BlockSource blocks = [&](const char*& block) {
                block = buffer.data();
                return rewrite.next(buffer.data(), buffer.size());
            };
            PackedArchive packed;
            if (!replaceDocument(read.bytes, read.entry, rewrite.size(), blocks, packed, error))
                return fail(r, kExitFile, error + "; nothing written");
            // The old archive and its document are no longer needed: their memory goes before the writing.
            read.inflated = std::string();
            read.bytes = std::string();
            written = write(destination, packed.blocks(), packed.size(), bar, error, r.warning);
        } else {
            // Written as it is made, a block at a time.
            MqoRewrite rewrite(text.data(), text.size(), target, base, snapped.moves);
            std::vector<char> buffer(size_t(1) << 20);
            BlockSource blocks = [&](const char*& block) {
                block = buffer.data();
                return rewrite.next(buffer.data(), buffer.size());
            };
            written = write(destination, blocks, rewrite.size(), bar, error, r.warning);
        }
        if (!written) {
            // The message names the input already; the destination only where it is another file.
            std::string where = destination == file ? "" : destination + ": ";
            if (interruptSignal())
                return interrupted(
                    r, destination == file ? "it is as it was" : (where + "it is as it was").c_str());
            return fail(r, kExitFile, where + error + "; it is as it was");
        }
        r.written = true;
    }

    // The returned source refers to bytes without copying them, so the string must live until
    // writing is over, and a temporary must not be passed. The position is kept inside the lambda,
    // hence mutable. A string of 2.5 MiB comes out as blocks of 1, 1 and 0.5 MiB, then as a length
    // of 0, which marks the end.
    static BlockSource blocksOf(const std::string& bytes) {
        const size_t step = size_t(1) << 20;
        size_t done = 0;
        return [&bytes, done, step](const char*& block) mutable {
            size_t n = std::min(step, bytes.size() - done);
            block = bytes.data() + done;
            done += n;
            return n;
        };
    }

    // To the destination (standard output for "-"), the bar following the bytes.
    bool write(const std::string& destination, const BlockSource& source, size_t size, ProgressBar& bar,
               std::string& error, std::string& warning) const {
        size_t done = 0;
        bar.show("writing", 0);
        // Wraps the source so that the bar moves as each block is handed over, whichever way the
        // bytes go from here. An empty result counts as complete, which avoids dividing by a size
        // of 0.
        BlockSource counted = [&](const char*& block) {
            size_t n = source(block);
            done += n;
            bar.show("writing", size ? double(done) / double(size) : 1.0);
            return n;
        };
        // Standard output has no file to replace, so the options for temporaries and hard links do
        // not apply and no warning can come back.
        if (destination == "-") return writeToStream(io.out, counted, error, io.writeHook);
        WriteOptions options;
        options.hook = io.writeHook;
        options.splitHardLinks = o.splitHardLinks;
        options.unnamedTemporary = io.unnamedTemporary;
        return replaceFile(destination, counted, error, options, &warning);
    }

    static std::string hinted(const MqoDocument& document) {
        std::string hint = codePageHint(document);
        return hint.empty() ? "" : "; " + hint;
    }

    std::string checkMessage(SnapCheck check, const MqoDocument& document) const {
        std::string page = " (in the document's code page " + document.codePage + ")";
        switch (check) {
            case SnapCheck::targetMissing:
                return "no object named \"" + o.target + "\"" + page + objectsAndClosest(document, o.target) +
                       hinted(document);
            case SnapCheck::targetLocked:
                return "the target object \"" + o.target + "\" is locked";
            case SnapCheck::baseMissing:
                return "no object named \"" + o.base + "\"" + page + objectsAndClosest(document, o.base) +
                       hinted(document);
            case SnapCheck::sameObject:
                return "the target and the base are the same object";
            default:
                return "";
        }
    }
};

// Why standard output could not be written the first time it could not (0:
// it could), since the stream keeps only that it failed.
int outputError = 0;

void flushOut(const ToolIo& io) {
    if (std::fflush(io.out) != 0 && outputError == 0) outputError = errno ? errno : EIO;
}

// Where a failure lies: the file, the archive's entry, the line.
std::string placeOf(const std::string& file, const std::string& entry, size_t line) {
    std::string where = entry.empty() ? file : file + ": " + entry;
    return line ? where + ":" + std::to_string(line) : where;
}

// Failures and warnings, on standard error whatever the report's form.
void say(const ToolIo& io, const std::string& file, const FileResult& r) {
    if (r.status != kExitDone)
        std::fprintf(io.err, "morvane-snap: %s: %s\n", placeOf(file, r.entry, r.line).c_str(),
                     r.error.c_str());
    if (!r.warning.empty())
        std::fprintf(io.err, "morvane-snap: %s: warning: %s\n", file.c_str(), r.warning.c_str());
}

// A failure as a JSON line's fields after "file".
std::string jsonFailure(const std::string& error, const char* kind, const std::string& entry, size_t line) {
    std::string fields = ",\"error\":" + jsonString(error) + ",\"kind\":\"" + kind + "\"";
    if (!entry.empty()) fields += "," + jsonPath("entry", entry);
    if (line) fields += ",\"line\":" + std::to_string(line);
    return fields;
}

void report(const Options& o, const ToolIo& io, const std::string& file, const std::string& destination,
            float range, const FileResult& r, double ms) {
    say(io, file, r);
    if (r.status == kExitDone && o.quiet) return;  // --quiet: no line for a file that went well
    if (o.json) {
        std::string line = "{" + jsonPath("file", file);
        if (r.status != kExitDone) {
            line += jsonFailure(r.error, r.kind, r.entry, r.line);
        } else {
            char time[32];
            std::snprintf(time, sizeof time, "%.3f", ms);
            if (!r.entry.empty()) line += "," + jsonPath("entry", r.entry);
            line += ",\"target\":" + jsonQuoted(r.targetName) + ",\"base\":" + jsonQuoted(r.baseName) +
                    ",\"mode\":\"" + (o.one2one ? "one-to-one" : "nearest") + "\",\"range\":\"" +
                    shortest(range) + "\",\"moved\":" + std::to_string(r.moved) +
                    ",\"vertices_read\":" + std::to_string(r.objectsVertices) + ",\"milliseconds\":" + time +
                    "," + (r.written ? jsonPath("output", destination) : std::string("\"output\":null")) +
                    ",\"dry_run\":" + (o.dryRun ? "true" : "false");
            if (!r.warning.empty()) line += ",\"warning\":" + jsonString(r.warning);
        }
        std::fprintf(io.out, "%s}\n", line.c_str());
    } else if (r.status == kExitDone) {
        std::fprintf(io.out, "%s: %s %s in %.1f ms%s\n", file.c_str(),
                     counted(r.moved, "vertex", "vertices").c_str(), o.dryRun ? "would move" : "moved", ms,
                     o.dryRun ? " (dry run, nothing written)" : "");
    }
    flushOut(io);
}

// One document's objects: false with the reason (the entry and the line)
// where it cannot be read.
bool listOne(const Options& o, const ToolIo& io, const std::string& file, MqoError& bad, std::string& entry) {
    const bool archive = isArchiveName(file);
    ReadDocument read;
    MqoDocument document;
    if (!readDocumentFile(file, archive, read, bad.why)) return false;
    entry = read.entry;
    if (!readMqo(read.text(archive).data(), read.text(archive).size(), document, bad)) return false;
    const std::string hint = codePageHint(document);
    if (o.json) {
        std::string line = "{" + jsonPath("file", file);
        if (!entry.empty()) line += "," + jsonPath("entry", entry);
        line += ",\"code_page\":\"" + document.codePage + "\",\"objects\":[";
        for (size_t i = 0; i < document.objects.size(); i++) {
            const MqoObject& object = document.objects[i];
            line += std::string(i ? "," : "") +
                    "{\"name\":" + jsonQuoted(codePageToUtf8(object.name, document.codePage)) +
                    ",\"vertices\":" + std::to_string(object.positions.size()) +
                    ",\"faces\":" + std::to_string(object.faces) +
                    ",\"hidden\":" + (object.visible ? "false" : "true") +
                    ",\"locked\":" + (object.locked ? "true" : "false") + "}";
        }
        line += "]";
        if (!hint.empty()) line += ",\"warning\":" + jsonString(hint);
        std::fprintf(io.out, "%s}\n", line.c_str());
    } else {
        std::fprintf(io.out, "%s: %s (code page %s)\n", file.c_str(),
                     counted((long long)document.objects.size(), "object", "objects").c_str(),
                     document.codePage.c_str());
        for (const MqoObject& object : document.objects)
            std::fprintf(io.out, "  \"%s\": %s, %s%s%s\n",
                         codePageToTerminal(object.name, document.codePage).c_str(),
                         counted((long long)object.positions.size(), "vertex", "vertices").c_str(),
                         counted((long long)object.faces, "face", "faces").c_str(),
                         object.visible ? "" : ", hidden", object.locked ? ", locked" : "");
    }
    if (!hint.empty()) std::fprintf(io.err, "morvane-snap: %s: warning: %s\n", file.c_str(), hint.c_str());
    return true;
}

// --list: each document's objects, one line each (or one JSON object per
// file); the status is 1 if a file could not be read.
int listObjects(const Options& o, const ToolIo& io) {
    int status = kExitDone;
    for (const std::string& file : o.files) {
        MqoError bad;
        std::string entry;
        bool listed = false;
        try {
            listed = listOne(o, io, file, bad, entry);
        } catch (const std::bad_alloc&) {
            bad = MqoError{0, "not enough memory to read it"};
        } catch (const std::exception& e) {
            bad = MqoError{0, std::string("internal error: ") + e.what()};
        }
        flushOut(io);
        const bool stopped = interruptSignal() != 0;
        if (listed) {
            if (stopped) break;
            continue;
        }
        status = kExitFile;
        if (o.json)
            std::fprintf(io.out, "{%s%s}\n", jsonPath("file", file).c_str(),
                         jsonFailure(bad.why, stopped ? "interrupted" : "read", entry, bad.line).c_str());
        flushOut(io);  // the line before the message, as they happened
        std::fprintf(io.err, "morvane-snap: %s: %s\n", placeOf(file, entry, bad.line).c_str(),
                     bad.why.c_str());
        if (stopped) break;
    }
    flushOut(io);
    return status;
}

}  // namespace

namespace {

int runCommand(const std::vector<std::string>& args, const ToolIo& io) {
    Options o;
    std::vector<std::string> to;
    float range = 0;
    try {
        o = parseOptions(args);
        if (o.help) {
            std::fputs(helpText, io.out);
            return kExitDone;
        }
        if (o.version) {
            std::fputs("morvane-snap " MORVANE_VERSION_TEXT "\n", io.out);
            return kExitDone;
        }
        if (o.list) {
            for (const char* other : {"--target", "--base", "--range", "-o", "--out-dir", "--in-place",
                                      "--dry-run", "--one-to-one", "--split-hard-links"})
                if (o.given.count(other)) throw UsageError(std::string("--list takes no ") + other);
            if (o.files.empty()) throw UsageError("--list needs a file");
            return listObjects(o, io);
        }
        if (o.target.empty() && o.base.empty() && o.range.empty() && o.files.empty())
            throw UsageError("nothing to do");
        for (const char* name : {"--target", "--base", "--range"})
            if (!o.given.count(name)) throw UsageError(std::string(name) + " is missing");
        if (o.files.empty()) throw UsageError("no input file");
        // The dialog's first check, the same for every file.
        std::string rangeRefused = rangeProblem(o.range, range);
        if (!rangeRefused.empty()) throw UsageError(rangeRefused);
        // Standard output by any name is written as "-" is: the document
        // alone on it, the reports on standard error.
        if (!o.out.empty() && o.out != "-" && descriptorNamed(o.out) == 1) o.out = "-";
        to = destinations(o);
    } catch (const UsageError& e) {
        std::fprintf(io.err, "morvane-snap: %s\n%s", e.what(), usageText);
        return kExitUsage;
    }
    // The document goes to standard output, so everything else to standard error.
    ToolIo reports = io;
    if (o.out == "-") reports.out = io.err;

    int status = kExitDone;
    FileRun run(o, range, io);
    for (size_t i = 0; i < o.files.size(); i++) {
        auto start = std::chrono::steady_clock::now();
        FileResult r = run.run(o.files[i], to[i]);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        report(o, reports, o.files[i], to[i], range, r, ms);
        if (r.status == kExitFile || (r.status == kExitUsage && status == kExitDone)) status = r.status;
        if (interruptSignal()) break;  // the files after it are not touched
    }
    return status;
}

}  // namespace

int runMorvaneSnap(const std::vector<std::string>& args, const ToolIo& io) {
    outputError = 0;
    int status = runCommand(args, io);
    // A report that did not reach its reader (a full disk, a closed pipe) is
    // a failure a script must see.
    flushOut(io);
    if (outputError == 0 && !std::ferror(io.out)) return status;
    std::fprintf(io.err, "morvane-snap: cannot write standard output: %s\n",
                 std::strerror(outputError ? outputError : EIO));
    return kExitFile;
}
