// The document reader: what it finds in a document, and its answer to every
// kind of bad input — a clear error with the line, or a correct reading.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "mqoread.h"
#include "mqotest.h"

namespace {

// Feeds documents held in memory to readMqo and checks either the objects it returns or the line
// and reason of its refusal; the last test writes small files and checks the limits of
// readWholeFile. Well-formed documents come from buildMqo, while the faulty ones are spelled out
// by hand on top of head() and object(), whose fixed line counts make the expected error lines
// computable. The larger tests compare the reader with std::from_chars and with values worked out
// from each row's index, so that its quick and its threaded paths cannot drift from a plain
// reading.
const std::string kTarget = "\x91\xce\x8f\xdb";  // 対象 in CP932
const std::string kHyo = "\x95\x5c";             // 表: its second byte is '\'

TEST(MqoRead, FindsObjectsAttributesVerticesAndReferenceCounts) {
    // The last two values are visible 0 and locked 1, both the opposite of what the second object,
    // which leaves them out, is expected to show. The coordinates mix fixed decimals, an exponent,
    // a leading plus and a negative zero.
    DocObject a{kTarget, {"0.1000 0.0000 -2.5000", "1e-3 +4 -0", "7 8 9"}, {"3 V(0 1 0) M(0)"}, 0, 1};
    DocObject b{kHyo, {"1 2 3"}};
    // A chunk nested in a chunk that holds no vertices or faces: the reader has to match the inner
    // brace as well, or the object would seem to end too early.
    b.extra = {"vertexattr {", "\tuid {", "\t\t1", "\t}", "}"};
    std::string text = buildMqo({a, b});
    MqoDocument d = readOrFail(text);
    ASSERT_EQ(d.objects.size(), 2u);
    EXPECT_EQ(d.codePage, "CP932");
    const MqoObject& t = d.objects[0];
    EXPECT_EQ(t.name, kTarget);
    EXPECT_FALSE(t.visible);
    EXPECT_TRUE(t.locked);
    ASSERT_EQ(t.positions.size(), 3u);
    EXPECT_EQ(t.positions[0].x, 0.1f);
    EXPECT_EQ(t.positions[0].z, -2.5f);
    EXPECT_EQ(t.positions[1].x, 1e-3f);
    EXPECT_EQ(t.positions[1].y, 4.0f);
    // Comparing with 0.0f would pass for either zero, so the sign bit is asked for directly.
    EXPECT_TRUE(std::signbit(t.positions[1].z)) << "-0 keeps its sign";
    // The one face is V(0 1 0): vertex 0 is named twice, vertex 1 once and vertex 2 not at all,
    // hence 2, 1, 0. A corner repeated within one face counts again.
    EXPECT_EQ(t.refCounts, (std::vector<int>{2, 1, 0})) << "one count per face corner";
    // The spans point at the texts themselves.
    EXPECT_EQ(std::string(coordinateBegin(text.data(), t.texts[1], 0), coordinateLength(t.texts[1], 0)),
              "1e-3");
    // The spans are resolved against text.data(), so text has to stay alive and unchanged for as
    // long as the texts of a document are used. Index 2 is the z coordinate, found as written,
    // sign included.
    EXPECT_EQ(std::string(coordinateBegin(text.data(), t.texts[1], 2), coordinateLength(t.texts[1], 2)),
              "-0");
    const MqoObject& h = d.objects[1];
    EXPECT_EQ(h.name, kHyo) << "a 0x5C trail byte does not end the name";
    EXPECT_TRUE(h.visible);
    EXPECT_FALSE(h.locked);
    EXPECT_EQ(h.refCounts, std::vector<int>{0}) << "an object without faces";
}

TEST(MqoRead, CodePageLineNamesTheDocumentsEncoding) {
    struct Case {
        const char* line;
        const char* codePage;
    } cases[] = {
        {"utf8", "UTF-8"}, {"UTF-8", "UTF-8"}, {"932", "CP932"}, {"1252", "CP1252"}, {"65001", "UTF-8"}};
    for (const Case& c : cases) {
        DocStyle style;
        style.version = "1.1";
        style.codePage = c.line;
        // No objects are passed, so this also shows that a document with nothing but its header
        // lines is read.
        MqoDocument d = readOrFail(buildMqo({}, style));
        EXPECT_EQ(d.codePage, c.codePage) << "CodePage " << c.line;
    }
}

// One hand-written document with its expected answer. The text is a std::string and not a C string
// because some rows contain NUL bytes.
struct BadCase {
    const char* label;
    std::string text;
    size_t line;      // where the error is reported; 0 with `why` empty: read fine
    const char* why;  // a part of the reason
};

std::string head() { return "Metasequoia Document\nFormat Text Ver 1.0\n"; }
std::string object(const std::string& body) { return head() + "Object \"o\" {\n" + body + "}\nEof\n"; }

std::vector<BadCase> badCases() {
    // The two long fillers show that the length limit depends on the place: a line of 1,048,576
    // characters is passed over in an unknown chunk, while a vertex row of 70,004 characters is
    // refused as too long.
    std::string longLine(1 << 20, 'x');
    std::string blanks(70000, ' ');
    return {
        {"empty file", "", 0, "empty"},
        {"not a document", "hello\n", 1, "Metasequoia Document"},
        {"no format line", "Metasequoia Document\n", 1, "Format"},
        {"binary document", "Metasequoia Document\nFormat Binary Ver 1.0\n", 2, "binary"},
        {"unknown version", "Metasequoia Document\nFormat Text Ver 9.9\n", 2, "unknown format"},
        {"object not closed", head() + "Object \"o\" {\n\tvisible 15\n", 3, "not closed"},
        {"unknown chunk not closed", head() + "Scene {\n\tpos 0 0 0\n", 3, "not closed"},
        {"file ends inside the vertex chunk", head() + "Object \"o\" {\nvertex 3 {\n1 2 3\n", 4,
         "file ends after 1"},
        {"vertex count larger than the lines", object("vertex 3 {\n1 2 3\n4 5 6\n}\n"), 7, "holds 2"},
        {"vertex count smaller than the lines", object("vertex 1 {\n1 2 3\n4 5 6\n}\n"), 6,
         "declares 1 vertex but holds more"},
        {"five vertices declared, two there", object("vertex 5 {\n1 2 3\n4 5 6\n}\n"), 7,
         "declares 5 vertices but holds 2"},
        {"CR CR LF line ends", "Metasequoia Document\r\r\nFormat Text Ver 1.0\r\r\n", 1,
         "the lines end in CR CR LF (\\r\\r\\n)"},
        {"CR line ends", "Metasequoia Document\rFormat Text Ver 1.0\r", 1, "the lines end in CR alone"},
        // Past the first line, wherever they run lines together or split them.
        {"CR alone from the object on", head() + "Object \"o\" {\rvertex 1 {\r1 2 3\r}\r}\rEof\r", 3,
         "the lines end in CR alone (\\r)"},
        {"CR CR LF from the object on",
         head() + "Object \"o\" {\r\r\nvertex 1 {\r\r\n1 2 3\r\r\n}\r\r\n}\r\r\n", 3,
         "the lines end in CR CR LF (\\r\\r\\n)"},
        {"CR alone inside a vertex chunk", object("vertex 2 {\n1 2 3\r4 5 6\n}\n"), 5,
         "the lines end in CR alone (\\r)"},
        {"CR CR LF on a closing line", object("vertex 1 {\n1 2 3\n}\r\r\n"), 6,
         "the lines end in CR CR LF (\\r\\r\\n)"},
        {"CR alone on the object's closing line", head() + "Object \"o\" {\nvertex 1 {\n1 2 3\n}\n}\rEof\n",
         7, "the lines end in CR alone (\\r)"},
        {"UTF-8 byte-order mark", "\xef\xbb\xbf" + object("vertex 1 {\n1 2 3\n}\n"), 0, ""},
        // The object's "}" closes the vertex chunk; the object then is not closed.
        {"vertex chunk not closed", object("vertex 1 {\n1 2 3\n"), 3, "not closed"},
        {"face past the last vertex", object("vertex 2 {\n1 2 3\n4 5 6\n}\nface 1 {\n2 V(1 2)\n}\n"), 9,
         "names vertex 2, but the object has 2 vertices"},
        {"negative face index", object("vertex 1 {\n1 2 3\n}\nface 1 {\n1 V(-1)\n}\n"), 8, "names vertex -1"},
        {"face before any vertex", object("face 1 {\n1 V(0)\n}\n"), 5, "has 0 vertices"},
        {"face with fewer indices than corners",
         object("vertex 2 {\n1 2 3\n4 5 6\n}\nface 1 {\n3 V(0 1)\n}\n"), 9, "3 corners"},
        {"face with more indices than corners",
         object("vertex 2 {\n1 2 3\n4 5 6\n}\nface 1 {\n1 V(0 1)\n}\n"), 9,
         "has 1 corner but V( ) names more"},
        {"face without V", object("vertex 1 {\n1 2 3\n}\nface 1 {\n1 M(0)\n}\n"), 8, "V( )"},
        {"face count larger than the lines", object("vertex 1 {\n1 2 3\n}\nface 2 {\n1 V(0)\n}\n"), 9,
         "holds 1"},
        {"garbage number", object("vertex 1 {\n1.0 abc 2.0\n}\n"), 5, "not one"},
        {"number with a tail", object("vertex 1 {\n1.0x 2 3\n}\n"), 5, "not one"},
        {"hex number", object("vertex 1 {\n0x10 2 3\n}\n"), 5, "not one"},
        {"two signs", object("vertex 1 {\n+-1 2 3\n}\n"), 5, "not one"},
        {"two numbers", object("vertex 1 {\n1 2\n}\n"), 5, "three numbers"},
        {"four numbers", object("vertex 1 {\n1 2 3 4\n}\n"), 5, "nothing else"},
        {"NUL in a vertex line", object(std::string("vertex 1 {\n1 2\0 3\n}\n", 20)), 5, "not one"},
        {"NUL in an unknown chunk", head() + std::string("Blob {\n\0\0\1\n}\nEof\n", 17), 0, ""},
        {"NUL in a name", head() + std::string("Object \"a\0b\" {\n}\nEof\n", 21), 0, ""},
        {"overlong line in an unknown chunk", head() + "Blob {\n" + longLine + "\n}\n", 0, ""},
        {"overlong vertex line", object("vertex 1 {\n1" + blanks + "2 3\n}\n"), 5, "too long"},
        {"binary vertex chunk", object("BVertex 1 {\nVector 1 [12]\n}\n"), 4, "BVertex"},
        {"huge vertex count", object("vertex 2000000000 {\n1 2 3\n}\n"), 6, "holds 1"},
        {"vertex count past int", object("vertex 3000000000 {\n}\n"), 4, "vertex N {"},
        {"visible not a number", object("visible yes\n"), 4, "whole number"},
        {"two vertex chunks", object("vertex 0 {\n}\nvertex 0 {\n}\n"), 6, "second vertex chunk"},
        {"stray closing brace", head() + "}\n", 3, "closes no chunk"},
        {"unknown code page", head() + "CodePage klingon\n", 3, "unknown code page \"klingon\""},
        {"control bytes in a code page", head() + std::string("CodePage a\0\tb\n", 14), 3,
         "unknown code page \"a\\x00\\x09b\""},
        {"unquoted name", head() + "Object o {\n}\n", 3, "double quotes"},
        {"no final line end", head() + "Object \"o\" {\nvertex 1 {\n1 2 3\n}\n}", 0, ""},
        {"no Eof", head() + "Object \"o\" {\n}\n", 0, ""},
        {"CR LF everywhere",
         "Metasequoia Document\r\nFormat Text Ver 1.1\r\nObject \"o\" {\r\nvertex 1 {\r\n1 2 "
         "3\r\n}\r\nface 1 {\r\n1 V(0)\r\n}\r\n}\r\nEof\r\n",
         0, ""},
    };
}

TEST(MqoRead, BadInputGetsAClearErrorOrACorrectReading) {
    for (const BadCase& c : badCases()) {
        // A new document and error for each case, so nothing left by an earlier reading can
        // satisfy a later check.
        MqoDocument d;
        MqoError e;
        bool ok = readMqo(c.text.data(), c.text.size(), d, e);
        // An empty reason marks a document that must be read; the loop then checks success alone,
        // not the contents.
        if (c.why[0] == '\0') {
            EXPECT_TRUE(ok) << c.label << ": refused at line " << e.line << ": " << e.why;
            continue;
        }
        EXPECT_FALSE(ok) << c.label << ": read, expected an error at line " << c.line;
        EXPECT_EQ(e.line, c.line) << c.label << ": " << e.why;
        // Only a part of the reason is looked for, so the wording around it may change without
        // touching the table.
        EXPECT_NE(e.why.find(c.why), std::string::npos)
            << c.label << ": got \"" << e.why << "\", expected \"" << c.why << "\" in it";
    }
}

// The reader's own quick path for plain decimals must give exactly what
// std::from_chars gives, ties and the limits of the quick path included.
TEST(MqoRead, CoordinatesReadExactlyAsFromCharsReadsThem) {
    // The fixed seed gives the same 60,000 random texts on every run, so a failure can be
    // repeated. Among the chosen ones, 16777217 lies halfway between the floats 16777216 and
    // 16777218 and tests the rounding of ties; ten-digit and ten-decimal texts test long inputs.
    std::mt19937 random(11);
    std::vector<std::string> texts = {"16777216",   "16777217",   "1677721.7", "0.0000000001",
                                      "9999999999", "-0",         "5.",        ".5",
                                      "123456789",  "1234567890", "0.1",       "-16777216.0"};
    for (int i = 0; i < 60000; i++) {
        int digits = int(random() % 10) + 1;
        std::string t = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; d++) t += char('0' + random() % 10);
        size_t point = random() % (t.size() + 1);
        // The point goes in only after at least one digit, so "-" plus "123" may become "-1.23" or
        // "-123." but not "-.123"; the form without a leading digit is covered by ".5" above. A
        // quarter of the eligible texts stay without a point.
        if (point > (t[0] == '-' ? 1u : 0u) && random() % 4) t.insert(point, ".");
        texts.push_back(t);
    }
    std::string vertices;
    // Each text becomes the x of the vertex with the same index, which lets the loop below pair
    // them up.
    for (const std::string& t : texts) vertices += t + " 0 0\n";
    MqoDocument d = readOrFail(object("vertex " + std::to_string(texts.size()) + " {\n" + vertices + "}\n"));
    ASSERT_EQ(d.objects.at(0).positions.size(), texts.size());
    int wrong = 0;
    // Ends after ten mismatches, since one fault in the quick path could otherwise print thousands
    // of failures.
    for (size_t i = 0; i < texts.size() && wrong < 10; i++) {
        float expected = 0;
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
        float got = d.objects[0].positions[i].x;
        // Compares the bytes, because == would accept 0 where -0 is expected.
        if (std::memcmp(&got, &expected, sizeof got) != 0) {
            wrong++;
            ADD_FAILURE() << texts[i] << " read as " << got << ", from_chars gives " << expected;
        }
    }
}

// Large vertex chunks are read in parts on several threads: the same
// positions, and the same first error at the same line, as read in turn.
TEST(MqoRead, LargeVertexChunksReadAsSmallOnesDo) {
    const size_t n = 300000;
    std::string lines;
    // Row i reads "i.25 -(i % 977) 1e-3", so the expected values follow from the index alone. Even
    // 299999.25 fits a float exactly, which allows the equality checks below.
    for (size_t i = 0; i < n; i++) lines += std::to_string(i) + ".25 -" + std::to_string(i % 977) + " 1e-3\n";
    // Takes the declared count apart from the rows so that the two can disagree.
    auto chunk = [&](size_t declared, const std::string& body) {
        return object("vertex " + std::to_string(declared) + " {\n" + body + "}\n");
    };
    MqoDocument d = readOrFail(chunk(n, lines));
    ASSERT_EQ(d.objects.at(0).positions.size(), n);
    // Samples both ends, a third of the way and just past the middle, where a wrong offset between
    // parts would put a neighbour's value.
    for (size_t i : {size_t(0), size_t(1), n / 3, n / 2 + 7, n - 1}) {
        const MqoPoint& p = d.objects[0].positions[i];
        EXPECT_EQ(p.x, float(i) + 0.25f) << "vertex " << i;
        EXPECT_EQ(p.y, -float(i % 977)) << "vertex " << i;
        EXPECT_EQ(p.z, 1e-3f) << "vertex " << i;
    }
    std::string bad = lines;
    size_t at = bad.find("\n200000.25") + 1;
    bad.insert(at, "x");
    std::string twoBad = bad;
    twoBad.insert(twoBad.find("\n250000.25") + 1, "y");
    struct Case {
        const char* label;
        std::string text;
        size_t line;
        const char* why;
    } cases[] = {
        {"a bad line deep inside", chunk(n, bad), 5 + 200000, "not one"},
        {"the first of two bad lines", chunk(n, twoBad), 5 + 200000, "not one"},
        {"fewer lines than declared", chunk(n + 5, lines), 5 + n, "holds 300000"},
        {"more lines than declared", chunk(n - 1, lines), 4 + n, "holds more"},
        {"the file ends first", head() + "Object \"o\" {\nvertex " + std::to_string(n + 5) + " {\n" + lines,
         4, "file ends after 300000"},
    };
    for (const Case& c : cases) {
        MqoDocument ignored;
        MqoError e;
        EXPECT_FALSE(readMqo(c.text.data(), c.text.size(), ignored, e)) << c.label;
        EXPECT_EQ(e.line, c.line) << c.label << ": " << e.why;
        EXPECT_NE(e.why.find(c.why), std::string::npos) << c.label << ": " << e.why;
    }
}

TEST(MqoRead, NonFiniteAndHugeCoordinatesAreRead) {
    MqoDocument d = readOrFail(object("vertex 2 {\nnan inf -inf\n1e50 -1e50 1e-50\n}\n"));
    const std::vector<MqoPoint>& p = d.objects.at(0).positions;
    EXPECT_TRUE(std::isnan(p[0].x));
    EXPECT_EQ(p[0].y, INFINITY);
    EXPECT_EQ(p[0].z, -INFINITY);
    // For 1e50 std::from_chars reports a range error and leaves its result alone, so the reader
    // needs an answer of its own here; 1e-50 below is the same case at the small end and gives
    // zero.
    EXPECT_EQ(p[1].x, INFINITY) << "past float's range, as strtof reads it";
    EXPECT_EQ(p[1].y, -INFINITY);
    EXPECT_EQ(p[1].z, 0.0f);
}

TEST(MqoRead, ReportsProgressOnLargeDocuments) {
    // Each row has 25 characters before its line end, so the document is over 10 MB.
    DocObject big{"o", std::vector<std::string>(400000, "123.4567 -123.4567 0.0001"), {}};
    std::string text = buildMqo({big});
    std::vector<size_t> seen;
    MqoDocument d;
    MqoError e;
    ASSERT_TRUE(readMqo(text.data(), text.size(), d, e, [&](size_t done) { seen.push_back(done); }));
    ASSERT_FALSE(seen.empty()) << "a " << text.size() << "-byte document reported no progress";
    // Strictly rising: reporting the same position twice fails as well.
    for (size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_LE(seen.back(), text.size());
}

}  // namespace

// The reading's limits, on lines that cross the blocks it reads in: a
// limit as small as 4 makes every block 4 bytes long.
TEST(MqoRead, ReadingStopsAtTheStatedLimits) {
    struct Case {
        const char* text;
        // The line end does not count towards a line's length: "abcd" passes a limit of 4 and
        // "abcde" does not. The total does count it: "ab\ncd\nef\n" is 9 bytes and exceeds 8,
        // while "ab\ncd\ne\n" is exactly 8 and is read.
        size_t longestLine, most;
        const char* refused;  // a part of the reason; empty: read whole
    } cases[] = {
        {"abcd\nefgh\n", 4, 100, ""},
        {"abcde\n", 4, 100, "line 1 is longer than"},
        {"ab\ncd\nefghi", 4, 100, "line 3 is longer than"},
        {"abc\ndefg\nhijkl\n", 4, 100, "line 3 is longer than"},
        {"abcd", 4, 100, ""},
        {"\n\n\n\n\n\n", 4, 100, ""},
        {"ab\ncd\nef\n", 100, 8, "is larger than"},
        {"ab\ncd\ne\n", 100, 8, ""},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(scratch.path("in"), c.text);
        ReadLimits limits;
        limits.longestLine = c.longestLine;
        limits.most = c.most;
        std::string data, error;
        bool read = readWholeFile(scratch.path("in"), data, error, limits);
        if (*c.refused) {
            EXPECT_FALSE(read) << "read whole, expected \"" << c.refused << "\"";
            EXPECT_NE(error.find(c.refused), std::string::npos) << "said \"" << error << "\"";
        } else {
            EXPECT_TRUE(read) << error;
            // Comparing the whole text catches bytes lost or doubled where two blocks meet.
            EXPECT_EQ(data, c.text);
        }
    }
}
