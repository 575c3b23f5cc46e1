// The tool from its command line: the same snap as the core gives over the
// same positions in memory, output that differs from the input only in the
// moved coordinates, the dialog's checks, the output modes, archives, and
// the failure paths that must leave the original as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "mqotest.h"
#include "cli.h"
#include "docsnap.h"
#include "mqorewrite.h"
#include "mqozip.h"
#include "snapcompare.h"

namespace {

// The same two names in two encodings. Runs in this file name the pair on the command line in
// UTF-8, while documents built in the default style hold the CP932 bytes, so those runs find their
// objects only if names are matched across encodings.
const std::string kTargetCp932 = "\x91\xce\x8f\xdb";  // 対象
const std::string kBaseCp932 = "\x8a\xee\x8f\x80";    // 基準
const std::string kTargetUtf8 = "\xe5\xaf\xbe\xe8\xb1\xa1";
const std::string kBaseUtf8 = "\xe5\x9f\xba\xe6\xba\x96";

// A position read from a document against one the memory host holds, bit for bit.
bool sameBits(const MqoPoint& a, const MQPoint& b) {
    // Bytes are compared, not values: 0 and -0 are equal under == but differ here, and a nan
    // equals itself when its bits agree. The tie-prone documents hold nan and inf, which == could
    // not check.
    const float read[3] = {a.x, a.y, a.z}, held[3] = {b.x, b.y, b.z};
    return std::memcmp(read, held, sizeof read) == 0;
}

// Order is kept, so index i is the same vertex on both sides and the reference counts read from
// the document can go along unchanged.
std::vector<MQPoint> hostPoints(const std::vector<MqoPoint>& points) {
    std::vector<MQPoint> held;
    held.reserve(points.size());
    for (const MqoPoint& p : points) held.push_back(MQPoint{p.x, p.y, p.z});
    return held;
}

// 0.5 comes out as "0.5000", "0.5" or "5.00000000e-01". Styles 1 and 2 carry nine significant
// digits, enough for any finite float to read back with the same bits; style 0 rounds to four
// decimals. The style must be 0, 1 or 2, as no other value fills the buffer.
std::string text(float v, int style) {
    char t[64];
    if (style == 0) std::snprintf(t, sizeof t, "%.4f", double(v));
    if (style == 1) std::snprintf(t, sizeof t, "%.9g", double(v));
    if (style == 2) std::snprintf(t, sizeof t, "%.8e", double(v));
    return t;
}

// Lattice points half a unit apart written in several ways, some a float
// step off, some copied from the other object, some no face names, a few
// not finite.
DocObject tieProne(const std::string& name, int count, const DocObject* other, std::mt19937& random) {
    // Uniform over 0 to n - 1, so n must be at least 1; an object passed as the one to copy from
    // therefore needs at least one vertex.
    auto below = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    DocObject o;
    o.name = name;
    for (int i = 0; i < count; i++) {
        // One draw in 0 to 99 picks the kind: 0 to 9 copies a line of the other object, 10 to 19
        // is a float step off the lattice, 99 is not finite, the rest are plain lattice points.
        // Without another object, 0 to 9 joins the float-step kind.
        int kind = below(100);
        if (kind < 10 && other) {
            o.vertices.push_back(other->vertices[size_t(below(int(other->vertices.size())))]);
        } else if (kind == 99) {
            o.vertices.push_back("nan 0 inf");
        } else {
            float p[3];
            // The values -5 to 5 in halves, 21 to an axis and 9261 places in all. Halves are exact
            // in float, so equal distances tie exactly, and 25000 vertices must share places.
            for (float& c : p) c = 0.5f * float(below(21) - 10);
            int style = below(3);
            if (kind < 20) {
                // The step is far below four decimals, which would round it away and put the point
                // back on the lattice, so the nine-digit style is forced.
                p[1] = std::nextafter(p[1], 100.0f);
                style = 1;
            }
            o.vertices.push_back(text(p[0], style) + " " + text(p[1], style) + (below(2) ? "\t" : " ") +
                                 text(p[2], style));
        }
        // About one vertex in ten gets no face, which leaves its reference count at zero. A face
        // of one corner is enough to reference the others.
        if (below(10) != 0) o.faces.push_back("1 V(" + std::to_string(i) + ")");
    }
    return o;
}

// Each line keeps its own newline, so joining the lines gives the text back and a changed line end
// shows up as a changed line. "a\nb" gives "a\n" and "b"; a final newline adds no empty line after
// it.
std::vector<std::string> linesOf(const std::string& t) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < t.size()) {
        size_t nl = t.find('\n', from);
        size_t to = nl == std::string::npos ? t.size() : nl + 1;
        lines.push_back(t.substr(from, to - from));
        from = to;
    }
    return lines;
}

// Splitting on blanks and line ends lets two vertex lines compare equal when their numbers are
// spelled alike, whatever the indentation or the separators. "0.0" and "0.00" remain different
// tokens, which is what the comparison of copied texts relies on.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> found;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::strchr(" \t\r\n", line[i])) i++;
        size_t b = i;
        while (i < line.size() && !std::strchr(" \t\r\n", line[i])) i++;
        if (i > b) found.push_back(line.substr(b, i - b));
    }
    return found;
}

// For a line of nothing but spaces and tabs find_first_not_of gives npos, and the whole line is
// returned.
std::string leadingBlanks(const std::string& line) { return line.substr(0, line.find_first_not_of(" \t")); }
// CR LF is tried first because such a line ends in LF as well. A last line with no newline gives
// the empty string.
std::string lineEnd(const std::string& line) {
    size_t n = line.size();
    if (n >= 2 && line.compare(n - 2, 2, "\r\n") == 0) return "\r\n";
    return n >= 1 && line[n - 1] == '\n' ? "\n" : "";
}

// Reads the JSON report only: the 8 skips the length of "moved": with its quotes and colon, and
// atoi stops at the first character that is no digit. Output without the field, such as the plain
// text report, gives -1, which no count can be. With several files only the first count is read.
int movedIn(const std::string& json) {
    size_t at = json.find("\"moved\":");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + 8);
}

// The output against the input: every line the same but the vertex lines of
// the target whose position changed; those keep their indentation and line
// end and hold the texts of the lowest-indexed referenced base vertex at the
// new position. Empty when so; otherwise what is wrong.
std::string onlyMovedLinesDiffer(const std::string& input, const std::string& output, const MqoObject& target,
                                 const MqoObject& base, const std::vector<MQPoint>& expected) {
    // Lines are paired by index from here on, so a line added or dropped has to be ruled out
    // first.
    std::vector<std::string> in = linesOf(input), out = linesOf(output);
    if (in.size() != out.size())
        return "the output has " + std::to_string(out.size()) + " lines, the input " +
               std::to_string(in.size());
    // Byte offsets at which the lines of the input begin, in rising order as the binary search in
    // lineOf needs.
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < input.size(); i++)
        if (input[i] == '\n') starts.push_back(i + 1);
    auto lineOf = [&](size_t offset) {
        return size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    };
    std::map<size_t, size_t> targetLine;  // line index -> target vertex
    // The text offsets were recorded when the input was parsed, so they may be looked up only
    // against the input's line starts, not the output's.
    for (size_t i = 0; i < target.texts.size(); i++) targetLine[lineOf(target.texts[i].start)] = i;
    // The key is the raw bytes, which keeps 0 and -0 apart as sameBits does. It also gives the map
    // a proper order when a coordinate is nan, which comparing floats would not.
    auto key = [](float x, float y, float z) {
        const float xyz[3] = {x, y, z};
        return std::string(reinterpret_cast<const char*>(xyz), sizeof xyz);
    };
    std::map<std::string, size_t> firstBase;  // position bits -> lowest referenced base vertex
    // Going from the last vertex down lets a lower index overwrite a higher one at the same place,
    // so the lowest referenced copy remains. The test j-- > 0 ends the unsigned count at zero
    // without wrapping.
    for (size_t j = base.positions.size(); j-- > 0;)
        if (base.refCounts[j])
            firstBase[key(base.positions[j].x, base.positions[j].y, base.positions[j].z)] = j;
    for (size_t l = 0; l < in.size(); l++) {
        auto t = targetLine.find(l);
        // Moved means that the bits of the position changed. A target vertex already at its base
        // vertex's place is unmoved, so its line must keep its own spelling: "1e0 0 0" may not
        // turn into "1.0 0 0".
        bool moved = t != targetLine.end() && !sameBits(target.positions[t->second], expected[t->second]);
        if (!moved) {
            if (in[l] != out[l]) return "line " + std::to_string(l + 1) + " changed: " + out[l];
            continue;
        }
        const MQPoint& e = expected[t->second];
        // A snap may put a vertex only where a referenced base vertex is, so an expected position
        // without an entry means the expectation itself does not fit the document.
        auto k = firstBase.find(key(e.x, e.y, e.z));
        if (k == firstBase.end())
            return "no base vertex at the expected place of target vertex " + std::to_string(t->second);
        const std::string& baseLine = in[lineOf(base.texts[k->second].start)];
        // Only the three number texts come from the base line. Indentation and line end belong to
        // the target's line and are compared separately below.
        if (tokens(out[l]) != tokens(baseLine))
            return "line " + std::to_string(l + 1) + " is \"" + out[l] + "\", expected the texts of \"" +
                   baseLine + "\"";
        if (leadingBlanks(out[l]) != leadingBlanks(in[l]) || lineEnd(out[l]) != lineEnd(in[l]))
            return "line " + std::to_string(l + 1) + " lost its indentation or line end";
    }
    return "";
}

// The memory host's case for two objects as parsed. The limit is handed over squared, in float: a
// range of 1.5 becomes 2.25. The reference counts go along because vertices that no face names are
// treated differently.
SnapCase caseOf(const MqoObject& target, const MqoObject& base, float range, bool one2one) {
    SnapCase c;
    c.target = MemObject(hostPoints(target.positions), target.refCounts);
    c.base = MemObject(hostPoints(base.positions), base.refCounts);
    c.rlim = range * range;
    c.one2one = one2one;
    return c;
}

// The seed fixes the random vertices, so a failing case comes up again with the same points on the
// same standard library.
struct SnapRunCase {
    const char* label;
    bool one2one;
    unsigned seed;
    int targetCount, baseCount;
    DocStyle style;
};

TEST(MorvaneSnap, MovesAsTheCoreDoesInMemoryAndChangesOnlyTheMovedLines) {
    DocStyle lf;
    lf.eol = "\n";
    lf.indent = "  ";
    lf.version = "1.1";
    lf.codePage = "utf8";
    // The cases cover both modes, two document styles and sizes up to 25000. With 2000 target
    // vertices and 700 base vertices one to one, at least 1300 target vertices must go without a
    // partner. Cutting the large counts could take the threaded cases off the path their labels
    // name.
    const SnapRunCase cases[] = {
        {"nearest", false, 1, 3000, 3000, DocStyle()},
        {"one to one", true, 2, 3000, 3000, DocStyle()},
        {"one to one, fewer base vertices, LF and spaces, UTF-8", true, 3, 2000, 700, lf},
        {"nearest, on threads", false, 4, 25000, 25000, DocStyle()},
        {"one to one, on threads", true, 5, 25000, 25000, DocStyle()},
    };
    for (const SnapRunCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        std::mt19937 random(c.seed);
        bool utf8 = c.style.codePage == "utf8";
        // The base is made first because the target copies some of its lines. Both draw from one
        // generator, so swapping the two calls would change the points of every seed.
        DocObject base = tieProne(utf8 ? kBaseUtf8 : kBaseCp932, c.baseCount, nullptr, random);
        DocObject target = tieProne(utf8 ? kTargetUtf8 : kTargetCp932, c.targetCount, &base, random);
        DocObject other{"other", {"0 0 0"}, {"1 V(0)"}};
        // The order in the file is other, base, target, which makes the base object 1 and the
        // target object 2 when the document is read below. The leading object shows that the pair
        // is found by name and not by place.
        std::string input = buildMqo({other, base, target}, c.style);
        writeFile(scratch.path("in.mqo"), input);

        // A range of 1.5 is three lattice steps, so a target vertex commonly has many base
        // vertices in reach, several at the same distance. The JSON report is asked for because
        // movedIn reads no other.
        std::vector<std::string> args = {"--target",
                                         kTargetUtf8,
                                         "--base",
                                         kBaseUtf8,
                                         "--range",
                                         "1.5",
                                         scratch.path("in.mqo"),
                                         "-o",
                                         scratch.path("out.mqo"),
                                         "--report",
                                         "json"};
        if (c.one2one) args.push_back("--one-to-one");
        ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;

        MqoDocument before = readOrFail(input);
        // The expected result is computed, not written down: the positions and counts parsed from
        // the same input go through the core in the memory host. The range 1.5 is exact in float,
        // so both sides start from the same limit.
        MemObject expected =
            snapThroughMemoryHost(caseOf(before.objects[2], before.objects[1], 1.5f, c.one2one));
        EXPECT_EQ(movedIn(run.out), expected.setVertexCalls) << run.out;
        // Without a single move the comparisons below would pass on a plain copy of the input.
        ASSERT_GT(expected.setVertexCalls, 0) << "the case should move vertices";

        std::string output = readFile(scratch.path("out.mqo"));
        MqoDocument after = readOrFail(output);
        const std::vector<MqoPoint>& got = after.objects.at(2).positions;
        // Stops after five wrong vertices, so one systematic error does not print thousands of
        // lines. The comma after the message ties the count to the same unbraced if.
        int wrong = 0;
        for (size_t i = 0; i < got.size() && wrong < 5; i++)
            if (!sameBits(got[i], expected.positions[i]))
                ADD_FAILURE() << "target vertex " << i << " read back at (" << got[i].x << ", " << got[i].y
                              << ", " << got[i].z << "), expected (" << expected.positions[i].x << ", "
                              << expected.positions[i].y << ", " << expected.positions[i].z << ")",
                    wrong++;
        // Positions alone would not show a reformatted number or a lost tab, so the bytes of the
        // two files are compared line by line as well.
        EXPECT_EQ(
            onlyMovedLinesDiffer(input, output, before.objects[2], before.objects[1], expected.positions),
            "");
        EXPECT_EQ(readFile(scratch.path("in.mqo")), input) << "the input changed";
    }
}

// Nothing in range: the output is the input, byte for byte.
TEST(MorvaneSnap, WithNothingInRangeTheOutputIsTheInput) {
    DocStyle crlfTabs;
    DocStyle lfSpaces;
    lfSpaces.eol = "\n";
    lfSpaces.indent = "    ";
    DocStyle utf8;
    utf8.version = "1.1";
    utf8.codePage = "utf8";
    DocStyle unknownChunks;
    // Blob nests braces three deep, so an unknown chunk can be passed over only by matching
    // braces; stopping at the first closing one would leave the reader in the middle of it.
    unknownChunks.beforeObjects =
        "BackImage {\r\n\tpers \"a.png\" 0 0 1 1\r\n}\r\nMaterial 1 {\r\n\t\"m\" col(1 1 1 1)\r\n}\r\n"
        "IncludeXml \"x.xml\"\r\nBlob {\r\n\tnested {\r\n\t\t{}\r\n\t}\r\n}\r\n";
    // Control bytes and no final newline: what follows Eof has to be carried over as bytes, not as
    // lines of text.
    unknownChunks.afterEof = "trailing bytes \x01\x02 kept";
    struct Case {
        const char* label;
        DocStyle style;
        bool utf8Names;
        bool withFaces;
    } cases[] = {{"CR LF, tabs, Ver 1.0, CP932 names", crlfTabs, false, true},
                 {"LF, spaces", lfSpaces, false, true},
                 {"Ver 1.1 declaring UTF-8", utf8, true, true},
                 {"unknown chunks, bytes after Eof", unknownChunks, false, true},
                 {"objects with no faces", crlfTabs, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        // The nearest pair, (10, 0, 0) and the origin, is 10 apart against a range of 1. Spellings
        // such as "1e1" and "2E+1" would not survive a number being parsed and printed again, so
        // the byte comparison catches any reformatting.
        DocObject target{
            c.utf8Names ? kTargetUtf8 : kTargetCp932, {"10.0000 0.0000 0.0000", "1e1 2E+1 -3.25"}, {}};
        DocObject base{c.utf8Names ? kBaseUtf8 : kBaseCp932, {"0.0000 0.0000 0.0000", "-1 -1 -1"}, {}};
        // Lines within the Object chunk that have nothing to do with snapping, with a nested block
        // of their own; they too must come out untouched.
        target.extra = {"mirror 1", "vertexattr {", "\tuid {", "\t\t1", "\t}", "}"};
        // Without faces no vertex is referenced, so there is nothing to snap at all. That is no
        // error: the run still returns 0 and writes its copy.
        if (c.withFaces) target.faces = base.faces = {"2 V(0 1) M(0) UV(0 0 1 1)"};
        std::string input = buildMqo({target, base}, c.style);
        writeFile(scratch.path("in.mqo"), input);
        // Both modes write to the same out.mqo, so the second run also replaces an output that
        // already exists. The empty mode adds no argument, which leaves the default, nearest.
        for (const char* mode : {"", "--one-to-one"}) {
            std::vector<std::string> args = {"--target",
                                             kTargetUtf8,
                                             "--base",
                                             kBaseUtf8,
                                             "--range",
                                             "1",
                                             scratch.path("in.mqo"),
                                             "-o",
                                             scratch.path("out.mqo")};
            if (*mode) args.push_back(mode);
            ToolRun run = runTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("in.mqo: 0 vertices moved in "), std::string::npos) << run.out;
            EXPECT_EQ(readFile(scratch.path("out.mqo")), input) << mode;
        }
    }
}

// Copies of one base position written differently: a move takes the texts of
// the lowest-numbered referenced copy, though the rule chose a later one
// (the stored bests of these squares round up, so each equal copy wins in
// turn) or, one to one, each copy took a target vertex of its own. An
// unreferenced copy comes first, and a -0 that is another position: one to
// one, it takes the first target vertex itself.
TEST(MorvaneSnap, AMoveTakesTheTextsOfTheFirstReferencedCopy) {
    struct Case {
        const char* mode;
        std::vector<std::string> expected;  // the target's vertex lines after
    } cases[] = {{"", {"0.00 0 0", "0.00 0 0", "5 5 5"}}, {"--one-to-one", {"-0 0 0", "0.00 0 0", "5 5 5"}}};
    ScratchFolder scratch;
    // Against the origin the first two vertices are about 0.1 and 0.14 away, within the range of
    // 0.5; (5, 5, 5) is about 8.7 away and keeps its line in both modes.
    DocObject target{kTargetUtf8, {"0.1 0 0", "0.1 0.1 0", "5 5 5"}, facesOverAll(3)};
    // Index 0 is named by no face, index 1 is the -0, and 2, 3 and 4 are referenced copies of one
    // position. So "0.00 0 0" at index 2 is the text a move to that position must show, whichever
    // of the three was chosen.
    DocObject base{kBaseUtf8, {"0 0 0", "-0 0 0", "0.00 0 0", "0 0.0 0", "0.0 0 0.000"}, {"4 V(1 2 3 4)"}};
    DocStyle lf;
    lf.eol = "\n";
    lf.version = "1.1";
    lf.codePage = "utf8";
    std::string input = buildMqo({target, base}, lf);
    writeFile(scratch.path("in.mqo"), input);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--target",
                                         kTargetUtf8,
                                         "--base",
                                         kBaseUtf8,
                                         "--range",
                                         "0.5",
                                         scratch.path("in.mqo"),
                                         "-o",
                                         scratch.path("out.mqo")};
        if (*c.mode) args.push_back(c.mode);
        ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected file comes from the same builder with only the target's vertex lines
        // replaced, so every other byte of the output is checked too.
        DocObject snapped = target;
        snapped.vertices = c.expected;
        EXPECT_EQ(readFile(scratch.path("out.mqo")), buildMqo({snapped, base}, lf)) << "mode " << c.mode;
    }
}

// Shared by many tests, so its counts and order matter. The target is object 0 and the base object
// 1. At range 0.5 two target vertices move, by 0.1 and 0.05, and (5, 5, 5) stays. The target and
// base have five vertices together, the vertices_read of the JSON report.
std::string sampleDocument() {
    DocObject target{
        kTargetCp932, {"0.1000 0.0000 0.0000", "1.0500 0.0000 0.0000", "5 5 5"}, {"2 V(0 1)", "1 V(2)"}};
    DocObject base{kBaseCp932, {"0.0000 0.0000 0.0000", "1.0000 0.0000 0.0000"}, {"2 V(0 1)"}};
    // Lies 0.05 from the first target vertex and 1 from the second, so as a base with range 0.2 it
    // draws exactly one. A run that ignored hidden objects would not find it.
    DocObject hidden{"hidden", {"0.0500 0 0"}, {"1 V(0)"}, 0, 0};
    DocObject locked{"locked", {"0 0 0"}, {"1 V(0)"}, 15, 1};
    // The first twin reaches only the vertex at (5, 5, 5), 0.1 away, which is one move. The second
    // would draw the two vertices near 0 and 1 instead, so a count of 1 shows that the first of
    // two equal names was taken.
    DocObject twinA{"twin", {"5 5 5.1"}, {"1 V(0)"}};
    DocObject twinB{"twin", {"0 0 0", "1 0 0"}, {"2 V(0 1)"}};
    // A reader that took this byte for an escape would garble the name and not find the object. At
    // 0.1 from the first target vertex and 0.85 from the second, it gives one move at range 0.5.
    DocObject hyo{"\x95\x5c", {"0.2 0 0"}, {"1 V(0)"}};  // 表: its second byte is '\'
    return buildMqo({target, base, hidden, locked, twinA, twinB, hyo});
}

struct CheckCase {
    const char* label;
    std::vector<std::string> args;  // before the file and -o
    int status;
    const char* says;  // a part of standard error; empty: nothing said there
    int moved;         // when status is 0
};

// Also fixes the order of the checks: range, target found, target locked, base found, then whether
// both are one object. Cases with two errors at once show which is reported, such as a locked
// target with an unknown base, which must speak of the lock.
TEST(MorvaneSnap, TheDialogsChecksAndTheUsageErrors) {
    const std::string t = kTargetUtf8, b = kBaseUtf8;
    // The small ranges fail at different depths. 1e-50 is positive as a double but becomes 0 as a
    // float; 1e-400 becomes 0 even as a double, so the answer must come from more than the parsed
    // value to tell it from a plain "0". With a minus sign, -1e-400 has to be reported as not
    // positive, not as too small.
    const CheckCase cases[] = {
        {"accepted", {"--target", t, "--base", b, "--range", "0.5"}, 0, "", 2},
        {"range zero", {"--target", t, "--base", b, "--range", "0"}, 2, "range must be a positive number", 0},
        {"range negative", {"--target", t, "--base", b, "--range", "-1"}, 2, "range must be a positive", 0},
        {"range not a number",
         {"--target", t, "--base", b, "--range", "abc"},
         2,
         "range must be a positive",
         0},
        {"range below float's least",
         {"--target", t, "--base", b, "--range", "1e-50"},
         2,
         "the range 1e-50 is too small to be told from 0 in the document's precision",
         0},
        {"range below a double's least",
         {"--target", t, "--base", b, "--range", "1e-400"},
         2,
         "the range 1e-400 is too small to be told from 0",
         0},
        {"negative range below a double's least",
         {"--target", t, "--base", b, "--range", "-1e-400"},
         2,
         "range must be a positive number",
         0},
        {"range checked before the names", {"--target", "x", "--base", b, "--range", "0"}, 2, "range", 0},
        {"target missing",
         {"--target", "nobody", "--base", b, "--range", "1"},
         2,
         "no object named \"nobody\"",
         0},
        {"empty target name", {"--target", "", "--base", b, "--range", "1"}, 2, "no object named \"\"", 0},
        {"target locked", {"--target", "locked", "--base", b, "--range", "1"}, 2, "\"locked\" is locked", 0},
        {"locked checked before the base",
         {"--target", "locked", "--base", "x", "--range", "1"},
         2,
         "locked",
         0},
        {"base missing",
         {"--target", t, "--base", "nobody", "--range", "1"},
         2,
         "no object named \"nobody\"",
         0},
        {"same object", {"--target", t, "--base", t, "--range", "1"}, 2, "the same object", 0},
        {"same name twice: both find the first",
         {"--target", "twin", "--base", "twin", "--range", "1"},
         2,
         "the same object",
         0},
        {"not in CP932",
         {"--target", "\xf0\x9f\x98\x80", "--base", b, "--range", "1"},
         2,
         "no object named",
         0},
        {"hidden base", {"--target", t, "--base", "hidden", "--range", "0.2"}, 0, "", 1},
        {"hidden target, locked base", {"--target", "hidden", "--base", "locked", "--range", "1"}, 0, "", 1},
        {"first of two equal names", {"--target", t, "--base", "twin", "--range", "0.5"}, 0, "", 1},
        {"missing --range", {"--target", t, "--base", b}, 2, "--range is missing", 0},
        {"missing --target", {"--base", b, "--range", "1"}, 2, "--target is missing", 0},
        {"unknown option",
         {"--target", t, "--base", b, "--range", "1", "--fast"},
         2,
         "unknown option --fast",
         0},
        {"option twice", {"--target", t, "--target", t, "--base", b, "--range", "1"}, 2, "given twice", 0},
        {"report in another form",
         {"--target", t, "--base", b, "--range", "1", "--report", "xml"},
         2,
         "json",
         0},
        {"two output modes", {"--target", t, "--base", b, "--range", "1", "--in-place"}, 2, "one of", 0},
        {"value after =", {"--target=" + t, "--base=" + b, "--range=0.5"}, 0, "", 2},
        {"range with a plus sign", {"--target", t, "--base", b, "--range", "+0.5"}, 0, "", 2},
        {"range not a number at all", {"--target", t, "--base", b, "--range", "nan"}, 2, "range must be", 0},
        {"range with a tail", {"--target", t, "--base", b, "--range", "0.5cm"}, 2, "range must be", 0},
        {"a name whose second byte is 0x5C",
         {"--target", "\xe8\xa1\xa8", "--base", b, "--range", "0.5"},
         0,
         "",
         1},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        std::string input = sampleDocument();
        writeFile(scratch.path("in.mqo"), input);
        std::vector<std::string> args = c.args;
        // Each case gets -o here, so the two-modes case needs to bring only --in-place to clash
        // with it.
        args.insert(args.end(), {scratch.path("in.mqo"), "-o", scratch.path("out.mqo"), "--report", "json"});
        // That case brings its own --report. Leaving the usual one on would give the option twice
        // and fail for that reason, not for the unknown form. The label is compared as text, so
        // renaming the case means changing this line too.
        if (c.label == std::string("report in another form")) args.resize(args.size() - 2);
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // With nothing expected, standard error must be quite empty, so a stray warning on a
        // successful run fails the case.
        if (*c.says)
            EXPECT_NE(run.err.find(c.says), std::string::npos)
                << "said \"" << run.err << "\", expected \"" << c.says << "\" in it";
        else
            EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(scratch.path("in.mqo")), input) << "the input changed";
        // A refused command line must leave the folder with the input alone. Listing the names
        // catches a leftover temporary file as well as an output.
        if (c.status == 0)
            EXPECT_EQ(movedIn(run.out), c.moved) << run.out;
        else
            EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.mqo"}) << "something was written";
    }
}

// One folder is used throughout and the steps build on each other: a.mqo must stay unsnapped until
// the run that splits the hard links, and the first output serves as the expected result up to the
// end. Moving a step can break later ones.
TEST(MorvaneSnap, OutputModes) {
    ScratchFolder scratch;
    std::string input = sampleDocument();
    std::vector<std::string> common = {"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return runTool(args);
    };
    writeFile(scratch.path("a.mqo"), input);
    writeFile(scratch.path("b.mqo"), input);
    std::filesystem::create_directory(scratch.path("out"));

    ToolRun run = with({scratch.path("a.mqo"), scratch.path("b.mqo"), "--out-dir", scratch.path("out")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Taken as the reference for the in-place runs further down. It must differ from the input, or
    // those comparisons would prove nothing.
    std::string snapped = readFile(scratch.path("out/a.mqo"));
    EXPECT_NE(snapped, input);
    EXPECT_EQ(readFile(scratch.path("out/b.mqo")), snapped);
    EXPECT_EQ(readFile(scratch.path("a.mqo")), input);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << "one line per file: " << run.out;
    EXPECT_NE(run.out.find("a.mqo: 2 vertices moved in "), std::string::npos) << run.out;

    // --dry-run may stand beside an output mode and wins over it: the report is made in full, but
    // the file is left alone.
    run = with({scratch.path("a.mqo"), "--dry-run", "--in-place", "--report", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(scratch.path("a.mqo")), input) << "a dry run wrote";
    // The count of 5 is the three target vertices and the two of the base, not those of the other
    // objects. The range is reported as the text that was given, in quotes.
    for (const char* field : {"\"file\":",
                              "\"target\":\""
                              "\xe5\xaf\xbe\xe8\xb1\xa1"
                              "\"",
                              "\"base\":", "\"mode\":\"nearest\"", "\"range\":\"0.5\"", "\"moved\":2",
                              "\"vertices_read\":5", "\"milliseconds\":", "\"dry_run\":true"})
        EXPECT_NE(run.out.find(field), std::string::npos) << "no " << field << " in " << run.out;

    run = with({scratch.path("a.mqo"), "--dry-run", "--quiet"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "") << "--quiet";

    // An output that is an input needs --in-place, by any name.
    std::filesystem::create_hard_link(scratch.path("a.mqo"), scratch.path("link.mqo"));
    // The hard link shares no part of its name with the input, and the last path differs by a
    // "/./", so comparing the paths as text would miss both; the files themselves have to be
    // compared.
    for (const std::string& same :
         {scratch.path("a.mqo"), scratch.path("link.mqo"), scratch.folder + "/./a.mqo"}) {
        run = with({scratch.path("a.mqo"), "-o", same});
        EXPECT_EQ(run.status, 2) << same;
        EXPECT_NE(run.err.find("--in-place"), std::string::npos) << run.err;
    }
    // With the inputs' own folder as the output folder, each output path is the input itself, so
    // this is the same refusal reached another way.
    run = with({scratch.path("a.mqo"), scratch.path("b.mqo"), "--out-dir", scratch.folder});
    EXPECT_EQ(run.status, 2) << "--out-dir onto the inputs themselves";
    run = with({scratch.path("a.mqo"), scratch.path("b.mqo"), "-o", scratch.path("c.mqo")});
    EXPECT_EQ(run.status, 2) << "-o with two inputs";
    // The files are different but their last names are equal, so both outputs would be out/a.mqo
    // and one result would overwrite the other.
    std::filesystem::create_directory(scratch.path("sub"));
    writeFile(scratch.path("sub/a.mqo"), input);
    run = with({scratch.path("a.mqo"), scratch.path("sub/a.mqo"), "--out-dir", scratch.path("out")});
    EXPECT_EQ(run.status, 2) << "two inputs of one name into one folder";
    EXPECT_NE(run.err.find("would both be written to"), std::string::npos) << run.err;
    // Here the clash is between two inputs: in place, both runs would rewrite the same file.
    run = with({scratch.path("a.mqo"), scratch.path("a.mqo"), "--in-place"});
    EXPECT_EQ(run.status, 2) << "one file twice";
    EXPECT_EQ(readFile(scratch.path("a.mqo")), input);

    // A file with another name is replaced only when asked to split them.
    run = with({scratch.path("a.mqo"), "--in-place"});
    // Status 1, not 2: the command line is valid, and it is this file that cannot be handled as
    // asked. The second name is the link.mqo made above.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has 2 names (hard links)"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(scratch.path("a.mqo")), input);
    // The new file takes over the name a.mqo alone, while link.mqo goes on naming the old
    // contents. Afterwards a.mqo has one name again, so the next in-place run needs no extra
    // option.
    run = with({scratch.path("a.mqo"), "--in-place", "--split-hard-links"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(scratch.path("a.mqo")), snapped);
    EXPECT_EQ(readFile(scratch.path("link.mqo")), input) << "the other name keeps the old file";
    run = with({scratch.path("a.mqo"), "--in-place"});
    // The run has the plain text report, so there is no JSON count to read. The moved vertices now
    // sit exactly on their base vertices, and a second snap finds nothing to do.
    EXPECT_EQ(movedIn(run.out), -1);
    EXPECT_NE(run.out.find(": 0 vertices moved"), std::string::npos) << "snapped twice: " << run.out;

    // A symbolic link is followed: the file it leads to is rewritten, the link stays.
    writeFile(scratch.path("real.mqo"), input);
    // The link's text is relative, so it is resolved from the link's own folder. Putting the new
    // file at the link's path would turn sym.mqo into a plain file and leave real.mqo old; the two
    // checks below catch either.
    std::filesystem::create_symlink("real.mqo", scratch.path("sym.mqo"));
    run = with({scratch.path("sym.mqo"), "--in-place"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.path("sym.mqo")));
    EXPECT_EQ(readFile(scratch.path("real.mqo")), snapped);
}

TEST(MorvaneSnap, SeveralFilesGoOnPastOneThatFailsAndTheWorstStatusIsReturned) {
    ScratchFolder scratch;
    writeFile(scratch.path("good.mqo"), sampleDocument());
    writeFile(scratch.path("bad.mqo"), "Metasequoia Document\nFormat Text Ver 1.0\nObject \"o\" {\n");
    std::filesystem::create_directory(scratch.path("out"));
    // The good file comes last, so its output exists only if the run went on after both failures.
    // The statuses are 1, 1 and 0, and the worst is returned.
    ToolRun run =
        runTool({"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5", scratch.path("bad.mqo"),
                 scratch.path("missing.mqo"), scratch.path("good.mqo"), "--out-dir", scratch.path("out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.mqo:3: the Object chunk opened on this line is not closed; nothing written"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("missing.mqo: cannot open"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("good.mqo: 2 vertices moved"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(scratch.path("out/good.mqo")));
    EXPECT_FALSE(std::filesystem::exists(scratch.path("out/bad.mqo")));
}

// A large enough document that its writing takes several blocks.
std::string largeDocument() {
    // Each vertex line has 20 characters of numbers, so with line ends 60000 of them pass 1.3
    // million bytes, more than one block of 1 MiB before any face is added. The moved texts are
    // equally long, so the output is as large as the input.
    DocObject target{kTargetCp932, std::vector<std::string>(60000, "0.1000 0.0000 0.0000"), {}};
    DocObject base{kBaseCp932, {"0.0000 0.0000 0.0000"}, {"1 V(0)"}};
    // A target vertex that no face names is not moved, so the faces are what makes the snap change
    // lines throughout the document.
    target.faces = facesOverAll(target.vertices.size());
    return buildMqo({target, base});
}

TEST(MorvaneSnap, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
    const std::string input = largeDocument();
    const std::string old = "the file that was there\n";
    struct Case {
        const char* label;
        long failAt;  // the block whose write fails (each 1 MiB); -1 none
        const char* destination;
        const char* says;
    } cases[] = {
        {"disk full at once", 0, "out.mqo", "No space left on device"},
        {"disk full midway", 1, "out.mqo", "No space left on device"},
        {"disk full in place", 1, "in.mqo", "No space left on device"},
        {"folder missing", -1, "missing/out.mqo", "cannot open its folder"},
        {"folder is a file", -1, "plain/out.mqo", "cannot open its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        writeFile(scratch.path("in.mqo"), input);
        // An earlier file at the destination shows that a failed write leaves the old output in
        // place and does not truncate it.
        writeFile(scratch.path("out.mqo"), old);
        writeFile(scratch.path("plain"), old);
        std::filesystem::create_directory(scratch.path("folder"));
        std::vector<std::string> before = scratch.names();
        // The hook is asked with the bytes written so far and false makes the write fail. For
        // failAt 0 the first call fails, as 0 < 0 is false; for 1 the first block passes and the
        // call at 1 MiB fails; -1 lets every write through.
        WriteHook hook = [&](size_t written) { return c.failAt < 0 || written < size_t(c.failAt) << 20; };
        // Writing onto the input takes --in-place: with -o the run would be refused with status 2
        // before any write was tried.
        bool inPlace = std::string(c.destination) == "in.mqo";
        std::vector<std::string> args = {"--target", kTargetUtf8,           "--base", kBaseUtf8, "--range",
                                         "0.5",      scratch.path("in.mqo")};
        if (inPlace)
            args.push_back("--in-place");
        else
            args.insert(args.end(), {"-o", scratch.path(c.destination)});
        // Both ways of making the temporary file run in the same folder, so the second pass also
        // depends on the first having left everything as it was.
        for (bool unnamed : {true, false}) {
            SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
            ToolRun run = runTool(args, hook, false, unnamed);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("is as it was"), std::string::npos) << run.err;
            EXPECT_EQ(readFile(scratch.path("in.mqo")), input);
            EXPECT_EQ(readFile(scratch.path("out.mqo")), old);
            EXPECT_EQ(scratch.names(), before) << "a temporary file was left behind";
        }
    }
}

// A catchable signal removes a named temporary file; where the new file has
// no name until it is complete, even kill -9 leaves nothing. Only kill -9
// with a named one leaves it, recognisable by its name.
TEST(MorvaneSnap, AnInterruptedRunLeavesTheOriginalAndNoTemporaryFile) {
    struct Case {
        int signal;
        bool unnamed;
        // True only for SIGKILL with a named file: that signal cannot be caught, so no code gets
        // to run that would remove the file.
        bool leavesOne;
    } cases[] = {
        {SIGTERM, true, false}, {SIGKILL, true, false}, {SIGTERM, false, false}, {SIGKILL, false, true}};
    const std::string input = largeDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.unnamed ? ", unnamed" : ", named") +
                     " temporary file");
        ScratchFolder scratch;
        writeFile(scratch.path("in.mqo"), input);
        std::vector<std::string> before = scratch.names();
        // The run happens in a child process because it is meant to die by the signal; the parent
        // stays to look at the folder and at how the child ended.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handlers must be in place before the run starts, or SIGTERM would end the child
            // at once and its clean-up would not be tested.
            catchInterrupts();
            int signal = c.signal;
            // Raised once 1 MiB is out, when the new file is begun but not finished. The hook
            // still returns true, so the run has to stop because of the signal and not because of
            // a failed write.
            WriteHook interrupt = [signal](size_t written) {
                if (written >= (size_t(1) << 20)) raise(signal);
                return true;
            };
            runTool({"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5", scratch.path("in.mqo"),
                     "--in-place"},
                    interrupt, false, c.unnamed);
            if (interruptSignal()) endAsInterrupted();  // as the program's main does
            // Reached only when no interrupt was noted; a normal exit then fails the parent's
            // check. _exit also keeps the child from running the exit handlers and flushing the
            // output buffers it copied from the test process.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must have died of the signal itself. An ordinary exit, even with a failure
        // status, would not tell a calling shell that the run was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "the run was not ended by the signal";
        // The comparison is made inside EXPECT_TRUE, so a mismatch does not print two documents of
        // over a megabyte each.
        EXPECT_TRUE(readFile(scratch.path("in.mqo")) == input) << "the original changed";
        std::vector<std::string> after = scratch.names();
        if (!c.leavesOne) {
            EXPECT_EQ(after, before) << "a temporary file was left behind";
            continue;
        }
        ASSERT_EQ(after.size(), 2u);
        // The temporary name begins with a dot, which sorts before the "i" of in.mqo, so it is the
        // first of the two. Its fixed part has 16 characters and six varying ones follow, 22 in
        // all.
        const std::string& left = after[0];
        EXPECT_EQ(left.size(), std::string(".in.mqo.morvane-XXXXXX").size()) << left;
        EXPECT_EQ(left.compare(0, 16, ".in.mqo.morvane-"), 0) << "named as the README says: " << left;
    }
}

TEST(MorvaneSnap, TheRewriteComesOutTheSameInBlocksOfAnySize) {
    std::string input = sampleDocument();
    MqoDocument document = readOrFail(input);
    // Copied before the snap, so that the rewrite is given both objects exactly as they were read
    // from the input, whatever the snap does to its own.
    MqoDocument original = document;
    SnapOutcome snapped = snapObjects(document.objects[0], document.objects[1], 0.5f, false);
    ASSERT_EQ(snapped.moves.size(), 2u);
    std::string whole;
    rewriteMqo(input.data(), input.size(), original.objects[0], original.objects[1], snapped.moves, whole);
    // A capacity of 1 cuts every number and every CR LF pair between blocks, the small odd sizes
    // cut them at shifting places, and 100000 takes the whole sample in one call.
    for (size_t capacity : {1, 2, 3, 5, 7, 64, 100000}) {
        MqoRewrite rewrite(input.data(), input.size(), original.objects[0], original.objects[1],
                           snapped.moves);
        std::string blocks;
        std::vector<char> buffer(capacity);
        // next returns how many bytes it put in the buffer and 0 at the end. The buffer is not a
        // terminated string, so exactly n bytes are appended.
        for (size_t n; (n = rewrite.next(buffer.data(), capacity)) > 0;) blocks.append(buffer.data(), n);
        EXPECT_EQ(blocks, whole) << "blocks of " << capacity;
        // The size announced must equal the bytes delivered, in blocks of any capacity.
        EXPECT_EQ(rewrite.size(), whole.size());
    }
}

TEST(MorvaneSnap, ALargeFileShowsProgressOnATerminal) {
    ScratchFolder scratch;
    // 720000 vertex lines make more than 15 million bytes, large enough for the bar to show while
    // reading. The single face names vertex 0 only, so just one vertex moves and the report uses
    // the singular.
    DocObject target{kTargetCp932, std::vector<std::string>(720000, "0.1000 0.0000 0.0000"), {"1 V(0)"}};
    DocObject base{kBaseCp932, {"0.0000 0.0000 0.0000"}, {"1 V(0)"}};
    writeFile(scratch.path("in.mqo"), buildMqo({target, base}));
    std::vector<std::string> args = {
        "--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5", scratch.path("in.mqo"), "--dry-run"};
    // Same file and arguments in both passes; only the terminal flag differs, so the bar must
    // depend on that alone.
    for (bool terminal : {true, false}) {
        ToolRun run = runTool(args, nullptr, terminal);
        EXPECT_EQ(run.status, 0) << run.err;
        if (terminal) {
            EXPECT_NE(run.err.find("% reading "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("% snapping "), std::string::npos) << run.err;
            // The last four bytes are a carriage return and the escape sequence that erases to the
            // end of the line, so nothing of the bar remains in front of later output.
            EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K") << "the bar is cleared";
        } else {
            EXPECT_EQ(run.err, "") << "no bar where standard error is no terminal";
        }
        EXPECT_NE(run.out.find(": 1 vertex would move"), std::string::npos) << run.out;
    }
}

TEST(MorvaneSnap, TheNewFileKeepsTheOldOnesPermissions) {
    ScratchFolder scratch;
    writeFile(scratch.path("in.mqo"), sampleDocument());
    // 0640 is neither the 0600 that mkstemp gives a temporary file nor the 0644 of a new file
    // under the common umask of 022, so a replacement left with a default mode is noticed.
    std::filesystem::permissions(scratch.path("in.mqo"), std::filesystem::perms(0640));
    ToolRun run = runTool({"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5",
                           scratch.path("in.mqo"), "--in-place"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::status(scratch.path("in.mqo")).permissions(), std::filesystem::perms(0640));
}

TEST(MorvaneSnap, CompressedDocuments) {
    ScratchFolder scratch;
    const std::string document = sampleDocument();
    const std::string texture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\7');
    // The document stands between two other entries, so it has to be found by its name, and both
    // what comes before and after it must be kept.
    const std::string archive =
        makeZip({{"tex/a.png", texture}, {"model.mqo", document}, {"readme.txt", "hi"}});
    writeFile(scratch.path("in.mqoz"), archive);
    writeFile(scratch.path("in.mqo"), document);
    std::vector<std::string> common = {"--target", kTargetUtf8, "--base", kBaseUtf8};

    // Nothing in range: the archive comes out byte for byte.
    std::vector<std::string> args = common;
    // The closest pair is 0.05 apart, so 0.01 reaches nothing. Packing the archive again could
    // change its bytes even with equal contents, so equality here means that it was passed on as
    // it is.
    args.insert(args.end(), {"--range", "0.01", scratch.path("in.mqoz"), "-o", scratch.path("same.mqoz")});
    ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(scratch.path("same.mqoz")), archive);

    // Moved: the document as the .mqo comes out, the other entries kept.
    args = common;
    // The archive and the plain document go through one run with the same settings, so out/in.mqo
    // can serve as the expected text of the archived document.
    args.insert(args.end(), {"--range", "0.5", scratch.path("in.mqoz"), scratch.path("in.mqo"), "--out-dir",
                             scratch.path("out")});
    std::filesystem::create_directory(scratch.path("out"));
    run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string plain = readFile(scratch.path("out/in.mqo"));
    ASSERT_NE(plain, document);
    auto entries = unzipAll(readFile(scratch.path("out/in.mqoz")));
    // Number, order, names and contents of the entries must all survive; only the document's
    // contents may differ.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(std::string("tex/a.png"), texture));
    EXPECT_EQ(entries[1], std::make_pair(std::string("model.mqo"), plain));
    EXPECT_EQ(entries[2], std::make_pair(std::string("readme.txt"), std::string("hi")));

    args = common;
    // Refused as a usage error, status 2: the suffix of the output has to fit the kind of input,
    // and no conversion is made.
    args.insert(args.end(), {"--range", "0.5", scratch.path("in.mqoz"), "-o", scratch.path("x.mqo")});
    EXPECT_EQ(runTool(args).status, 2) << "an archive written as a .mqo";
}

TEST(MorvaneSnap, BadArchivesAreRefused) {
    const std::string document = sampleDocument();
    // The entry "mqo" has no dot and is no document, while "b.MQO" counts as one whatever the case
    // of its suffix. Cutting an archive to 100 bytes loses the directory at its end. An empty file
    // is reported as holding no document, not as unreadable.
    struct Case {
        const char* label;
        std::string archive;
        const char* says;
    } cases[] = {
        {"no document", makeZip({{"a.png", "png"}, {"mqo", "x"}}), "holds no .mqo document"},
        {"two documents", makeZip({{"a.mqo", document}, {"b.MQO", document}}), "more than one .mqo"},
        {"a text document named .mqoz", document, "this is a text document, not a zip archive: name it .mqo"},
        {"neither", "hello, world", "not a readable zip archive"},
        {"empty", "", "holds no .mqo document"},
        {"truncated", makeZip({{"a.mqo", document}}).substr(0, 100), "not a readable zip archive"},
        {"not a text document inside", makeZip({{"a.mqo", "PK"}}), "not a Metasequoia text document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        writeFile(scratch.path("in.mqoz"), c.archive);
        ToolRun run = runTool({"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5",
                               scratch.path("in.mqoz"), "-o", scratch.path("out.mqoz")});
        // Status 1, as for any input that cannot be processed; the command line itself is in
        // order. Neither an output nor a temporary file may appear.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(scratch.names(), std::vector<std::string>{"in.mqoz"});
    }
}

TEST(MorvaneSnap, AZipBombIsRefusedBeforeItInflates) {
    // 64 MiB of zeros pack into some 64 KiB; with a limit of 1 MiB they are
    // refused on the entry's size, and no more than the limit is ever held.
    std::string bomb = makeZip({{"a.mqo", std::string(size_t(64) << 20, '\0')}});
    // The packed size is below the limit of 1 MiB, so the refusal below can only come from the
    // size the entry would have once inflated.
    ASSERT_LT(bomb.size(), size_t(1) << 20);
    std::string name, document, error;
    EXPECT_FALSE(extractDocument(bomb, size_t(1) << 20, name, document, error));
    EXPECT_NE(error.find("more than the limit"), std::string::npos) << error;
    EXPECT_TRUE(document.empty());
    // A limit equal to the entry's size is still accepted: 64 MiB against 64 MiB passes, so only a
    // larger entry is refused.
    EXPECT_TRUE(extractDocument(bomb, size_t(64) << 20, name, document, error)) << error;
    EXPECT_EQ(document.size(), size_t(64) << 20);
}

}  // namespace

// Ctrl+C while the engine works: the snap stops, nothing is written, and
// the process ends as SIGINT ends it; the bar follows the engine's share.
TEST(MorvaneSnap, CtrlCDuringTheSnapStopsItAndWritesNothing) {
    const std::string input = largeDocument();
    // A dry run writes nothing in any case, but it snaps all the same, so it too must stop at the
    // signal and say so.
    for (const char* mode : {"--in-place", "--dry-run"}) {
        SCOPED_TRACE(mode);
        ScratchFolder scratch;
        writeFile(scratch.path("in.mqo"), input);
        // The child shares no memory with the parent, so what it says on standard error goes
        // through a file in the scratch folder, which the last check therefore expects beside the
        // input.
        const std::string said = scratch.path("said.txt");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            catchInterrupts();
            ToolIo io;
            io.err = std::fopen(said.c_str(), "w");
            bool pressed = false;  // once: a second Ctrl+C ends the process at once
            // Raising the signal from the progress call places it in the middle of the snapping
            // phase without any timing. raise gives 0 on success, which sets the flag and keeps
            // later calls from raising again.
            io.progressHook = [&pressed](const char* phase, double) {
                if (std::strcmp(phase, "snapping") == 0 && !pressed) pressed = raise(SIGINT) == 0;
            };
            runMorvaneSnap({"--target", kTargetUtf8, "--base", kBaseUtf8, "--range", "0.5",
                            scratch.path("in.mqo"), mode},
                           io);
            // Closed before the process ends, because neither death by a signal nor _exit flushes
            // stdio buffers, and the message the parent looks for would be lost.
            std::fclose(io.err);
            if (interruptSignal()) endAsInterrupted();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "the run was not ended by SIGINT";
        std::string err = readFile(said);
        EXPECT_NE(err.find("in.mqo: interrupted; nothing written"), std::string::npos) << "said: " << err;
        EXPECT_EQ(readFile(scratch.path("in.mqo")), input);
        // The parentheses around the vector keep the comma between its names from being read as a
        // separator of macro arguments.
        EXPECT_EQ(scratch.names(), (std::vector<std::string>{"in.mqo", "said.txt"}));
    }
}
