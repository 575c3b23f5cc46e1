// What the tool says: JSON lines any strict parser reads (names from CP932
// and UTF-8 documents, paths of any bytes), the help, the version, the
// object list, the answer to a misspelt name, and the messages for
// documents that look right but are not read as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "mqotest.h"
#include "mqozip.h"
#include "version.h"

namespace {

// Runs the command-line tool on documents written to a scratch folder and checks its exit status,
// its two output streams and the files it leaves. JSON output passes through jsonLines into
// JsonParser, a strict reader kept here so that a lenient library cannot hide a malformed line;
// its own test shows that it refuses near-JSON. The remaining tests compare plain text: help,
// version, object list, and error messages. The last one calls extractDocument directly on an
// archive with forged sizes.
const std::string kTargetCp932 = "\x91\xce\x8f\xdb";  // 対象
const std::string kBaseCp932 = "\x8a\xee\x8f\x80";    // 基準
const std::string kTargetUtf8 = "\xe5\xaf\xbe\xe8\xb1\xa1";
const std::string kBaseUtf8 = "\xe5\x9f\xba\xe6\xba\x96";

// A JSON value, read by a strict parser: the grammar of RFC 8259 exactly,
// strings of well-formed UTF-8 only (no overlong forms, no surrogates),
// escapes decoded.
struct Json {
    enum Kind { null, boolean, number, string, array, object } kind = null;
    // Numbers stay as they were spelled, so tests compare them as text, "2" against "2", without
    // rounding.
    std::string text;  // a string's value, a number's or a literal's text
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;

    // Gives the first field with the key, or null if there is none. The pointer leads into this
    // value's own fields, so it must not outlive the Json it came from.
    const Json* at(const std::string& key) const {
        for (const auto& f : fields)
            if (f.first == key) return &f.second;
        return nullptr;
    }
};

// A recursive-descent parser with one cursor, at. Each parse method starts on the first character
// of its piece and, on success, leaves the cursor just past it; on failure it returns false with
// the reason in why, and every caller passes that false straight up, so the first fault is the one
// reported.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s(s) {}

    // Empty when the whole text is one JSON value; otherwise what is wrong.
    std::string parse(Json& value) {
        blanks();
        // The cursor is not moved back after a failure, so the byte given is where parsing
        // stopped, which may be a little past the start of the faulty piece.
        if (!parseValue(value)) return why + " at byte " + std::to_string(at);
        blanks();
        // A complete value followed by anything but blanks is refused; this catches two records
        // printed on one line.
        return at == s.size() ? "" : "text after the value at byte " + std::to_string(at);
    }

private:
    // A reference, not a copy: the text has to live as long as the parser. The uses below parse
    // within one expression, so even a temporary string made from a literal lasts long enough.
    const std::string& s;
    size_t at = 0;
    std::string why;

    // Returns false so that a method can record the reason and give up in one statement.
    bool failed(const char* reason) {
        why = reason;
        return false;
    }
    // The extra test of s[at] is needed because strchr also finds the terminating NUL of its list;
    // without it a NUL byte in the text would pass as a blank.
    void blanks() {
        while (at < s.size() && std::strchr(" \t\r\n", s[at]) && s[at]) at++;
    }
    // Moves the cursor on a full match only, so parseValue can try one word after another from the
    // same place. Near the end of the text compare() sees a shorter piece and reports a
    // difference.
    bool literal(const char* word) {
        size_t n = std::strlen(word);
        if (s.compare(at, n, word) != 0) return false;
        at += n;
        return true;
    }
    // The first character decides the kind; whatever is no brace, bracket, quote or known word
    // must be a number. That is how a bare inf is refused, as parseNumber finds no digit.
    bool parseValue(Json& v) {
        if (at >= s.size()) return failed("the text ends where a value should be");
        char c = s[at];
        if (c == '{') return parseObject(v);
        if (c == '[') return parseArray(v);
        if (c == '"') {
            v.kind = Json::string;
            return parseString(v.text);
        }
        for (const char* word : {"true", "false", "null"})
            if (literal(word)) {
                v.kind = word[0] == 'n' ? Json::null : Json::boolean;
                v.text = word;
                return true;
            }
        return parseNumber(v);
    }
    // A leading 0 is taken alone. In 01 the number therefore ends after the 0, and the caller
    // fails on the 1, where it wants a comma or a closing brace.
    bool parseNumber(Json& v) {
        size_t begin = at;
        // Steps over a run of digits and tells whether there was at least one, which the grammar
        // asks for after the sign, the point and the exponent.
        auto digits = [&] {
            size_t from = at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') at++;
            return at > from;
        };
        if (at < s.size() && s[at] == '-') at++;
        if (at < s.size() && s[at] == '0')
            at++;
        else if (!digits())
            return failed("not a value");
        // The comma operator first steps over the point and then demands digits, so "1." fails.
        if (at < s.size() && s[at] == '.' && (++at, !digits())) return failed("no digits after the point");
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            at++;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
            if (!digits()) return failed("no digits in the exponent");
        }
        v.kind = Json::number;
        v.text = s.substr(begin, at - begin);
        return true;
    }
    // Expects the cursor on the opening quote and steps over it unseen, so callers check for the
    // quote first. The decoded value goes to out, which is cleared beforehand.
    bool parseString(std::string& out) {
        at++;  // the quote
        out.clear();
        while (at < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[at]);
            if (c == '"') {
                at++;
                return true;
            }
            // JSON wants control characters escaped; a raw tab or line feed within a string is an
            // error.
            if (c < 0x20) return failed("a control character in a string");
            if (c == '\\') {
                if (++at >= s.size()) return failed("a string ends in a backslash");
                char e = s[at++];
                const char* simple = std::strchr("\"\\/bfnrt", e);
                if (simple && e) {
                    out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
                } else if (e == 'u') {
                    unsigned code = 0;
                    if (!hex4(code)) return failed("a bad \\u escape");
                    if (code >= 0xD800 && code < 0xDC00) {
                        unsigned low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return failed("a lone surrogate escape");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return failed("a lone surrogate escape");
                    }
                    appendUtf8(out, code);
                } else {
                    return failed("an unknown escape");
                }
                continue;
            }
            // The lead byte gives the length of the sequence. Zero stands for a byte that cannot
            // start one: a continuation byte such as 0x80, or 0xF8 and above.
            size_t n = c < 0x80             ? 1
                       : (c & 0xE0) == 0xC0 ? 2
                       : (c & 0xF0) == 0xE0 ? 3
                       : (c & 0xF8) == 0xF0 ? 4
                                            : 0;
            if (n == 0 || at + n > s.size()) return failed("not UTF-8");
            // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for
            // three and 0x07 for four. For E5 AF BE the code goes 0x5, 0x16F, 0x5BFE as the loop
            // adds six bits at a time.
            unsigned code = n == 1 ? c : c & (0xFF >> (n + 1));
            for (size_t i = 1; i < n; i++) {
                unsigned char d = static_cast<unsigned char>(s[at + i]);
                if ((d & 0xC0) != 0x80) return failed("not UTF-8");
                code = (code << 6) | (d & 0x3F);
            }
            // The smallest code that needs each length, indexed by the length. C0 AF decodes to
            // 0x2F, below the 0x80 that two bytes require, and is refused as overlong; ED A0 80 is
            // long enough but decodes to the surrogate 0xD800.
            static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return failed("not UTF-8 (an overlong form or a surrogate)");
            out.append(s, at, n);
            at += n;
        }
        return failed("a string not closed");
    }
    // Reads exactly four hex digits of either case. The value is built on top of code, so callers
    // pass in zero; after a failure the cursor may stand partway, which does no harm because the
    // whole parse then ends.
    bool hex4(unsigned& code) {
        if (at + 4 > s.size()) return false;
        for (int i = 0; i < 4; i++) {
            char h = s[at++];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            code = code * 16 + unsigned(d);
        }
        return true;
    }
    // Writes one code point as UTF-8, for example 0xE9 as C3 A9. Surrogates have been paired or
    // refused by parseString before this is called.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    bool parseArray(Json& v) {
        v.kind = Json::array;
        at++;
        blanks();
        // The empty array is settled here, before the loop. Inside the loop a value must follow
        // every comma, so "[1,]" is refused.
        if (at < s.size() && s[at] == ']') return ++at, true;
        for (;;) {
            Json item;
            blanks();
            if (!parseValue(item)) return false;
            v.items.push_back(item);
            blanks();
            if (at < s.size() && s[at] == ',') {
                at++;
                continue;
            }
            if (at < s.size() && s[at] == ']') return ++at, true;
            return failed("an array not closed");
        }
    }
    bool parseObject(Json& v) {
        v.kind = Json::object;
        at++;
        blanks();
        if (at < s.size() && s[at] == '}') return ++at, true;
        for (;;) {
            blanks();
            std::string key;
            // The quote is tested before parseString, which would otherwise skip whatever
            // character stands there. This is also where a comma before the closing brace fails.
            if (at >= s.size() || s[at] != '"' || !parseString(key))
                return failed("an object key is no string");
            blanks();
            if (at >= s.size() || s[at] != ':') return failed("no ':' after a key");
            at++;
            blanks();
            Json value;
            if (!parseValue(value)) return false;
            // A repeated key is kept as a second field; at() then finds the first.
            v.fields.emplace_back(key, value);
            blanks();
            if (at < s.size() && s[at] == ',') {
                at++;
                continue;
            }
            if (at < s.size() && s[at] == '}') return ++at, true;
            return failed("an object not closed");
        }
    }
};

// Every line of the output as a JSON object.
std::vector<Json> jsonLines(const std::string& out) {
    std::vector<Json> lines;
    size_t from = 0;
    while (from < out.size()) {
        size_t nl = out.find('\n', from);
        // On a last line without a line end nl is npos, and substr cuts the oversized count down
        // to what is left.
        std::string line = out.substr(from, nl - from);
        Json value;
        std::string why = JsonParser(line).parse(value);
        // A bad line is recorded as a failure but still returned, so callers can go on and the
        // count of lines stays true to the output.
        EXPECT_EQ(why, "") << "not JSON: " << line;
        EXPECT_EQ(value.kind, Json::object) << line;
        lines.push_back(value);
        // Going on past the line feed means that a final one does not add an empty line, while an
        // empty line in the middle is parsed and fails.
        from = nl == std::string::npos ? out.size() : nl + 1;
    }
    return lines;
}

// A missing field or one of another kind gives a placeholder text, so the caller's comparison
// fails with a readable message and no null pointer is followed.
std::string stringAt(const Json& j, const std::string& key) {
    const Json* v = j.at(key);
    return v && v->kind == Json::string ? v->text : "(no string " + key + ")";
}

TEST(MorvaneSnapReport, TheStrictParserRefusesWhatIsNotJson) {
    // In order: a byte that is not UTF-8, an overlong form, an encoded surrogate, a bare inf, a
    // leading zero, a lone surrogate escape, a comma before the closing brace and a raw tab. Each
    // is wrapped in an otherwise correct object, so nothing else can be the cause of the refusal.
    for (const char* bad :
         {"{\"a\":\"\xff\"}", "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":inf}", "{\"a\":01}",
          "{\"a\":\"\\ud800\"}", "{\"a\":1,}", "{\"a\":\"\t\"}"}) {
        Json v;
        EXPECT_NE(JsonParser(bad).parse(v), "") << "accepted " << bad;
    }
    Json v;
    EXPECT_EQ(JsonParser("{\"a\":[1,-2.5e+3,true,null],\"b\":\"\\u00e9\\ud83d\\ude00\"}").parse(v), "");
    // The escapes arrive as UTF-8: two bytes for the first character and four for the one written
    // as a surrogate pair.
    EXPECT_EQ(stringAt(v, "b"), "\xc3\xa9\xf0\x9f\x98\x80");
}

struct JsonCase {
    const char* label;
    std::string fileName;  // in the scratch folder, any bytes
    DocStyle style;
    std::string target, base;  // in the document's code page
    // What is given on the command line, in UTF-8 where it is meant to match, whatever the
    // document's code page; the tool has to convert before comparing.
    std::string typedTarget, typedBase;
    std::string range;
    bool fails;  // a check fails: the line is an error record
};

TEST(MorvaneSnapReport, EveryJsonLineIsStrictUtf8Json) {
    DocStyle utf8;
    utf8.codePage = "utf8";
    utf8.version = "1.1";
    const JsonCase cases[] = {
        {"CP932 names", "in.mqo", DocStyle(), kTargetCp932, kBaseCp932, kTargetUtf8, kBaseUtf8, "0.5", false},
        {"UTF-8 names", "in.mqo", utf8, kTargetUtf8, kBaseUtf8, kTargetUtf8, kBaseUtf8, "0.5", false},
        {"a file name of invalid bytes", "in\xff\xfe.mqo", DocStyle(), kTargetCp932, kBaseCp932, kTargetUtf8,
         kBaseUtf8, "0.5", false},
        {"an infinite range", "in.mqo", DocStyle(), kTargetCp932, kBaseCp932, kTargetUtf8, kBaseUtf8, "inf",
         false},
        {"a typed name of invalid bytes", "in\xe5.mqo", DocStyle(), kTargetCp932, kBaseCp932, "\xff\xfe",
         kBaseUtf8, "0.5", true},
        {"a document name of invalid bytes, misspelt", "in.mqo", DocStyle(), "\x81\x7f\xff", kBaseCp932, "x",
         kBaseUtf8, "0.5", true},
    };
    for (const JsonCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        // The first vertex is 0.1 from the base's only vertex and the second about 12 away. A
        // range of 0.5 therefore moves one vertex and an infinite range moves both, which is what
        // the check on "moved" expects.
        DocObject target{c.target, {"0.1 0 0", "7 7 7"}, {"1 V(0)", "1 V(1)"}};
        DocObject base{c.base, {"0 0 0"}, {"1 V(0)"}};
        const std::string in = scratch.path(c.fileName);
        writeFile(in, buildMqo({target, base}, c.style));
        std::filesystem::create_directory(scratch.path("out"));
        ToolRun run = runTool({"--target", c.typedTarget, "--base", c.typedBase, "--range", c.range, in,
                               "--out-dir", scratch.path("out"), "--report", "json"});
        std::vector<Json> lines = jsonLines(run.out);
        // One input file gives one line, also when the run fails.
        ASSERT_EQ(lines.size(), 1u) << run.out;
        const Json& line = lines[0];
        // A script finds the file from the report: the bytes where the text had to change.
        std::string path = stringAt(line, "file");
        // The byte list appears where the path is not valid UTF-8. If it were left out for such a
        // name, the comparison in the other branch would fail, because text that passed the strict
        // parser cannot contain the raw bytes.
        if (const Json* bytes = line.at("file_bytes")) {
            std::string given;
            // The bytes are plain numbers, so 255 in the list becomes the byte 0xFF again.
            for (const Json& b : bytes->items) given += char(std::stoi(b.text));
            EXPECT_EQ(given, in);
            EXPECT_NE(path.find("\xef\xbf\xbd"), std::string::npos) << "the text shows U+FFFD for a bad byte";
        } else {
            EXPECT_EQ(path, in);
        }
        // A misspelt name ends with status 2 and an error record. Such a line has no result fields
        // to check, so the loop moves on.
        if (c.fails) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(stringAt(line, "error").find("no object named"), std::string::npos);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(stringAt(line, "target"), kTargetUtf8) << "decoded from the document's code page";
        EXPECT_EQ(stringAt(line, "base"), kBaseUtf8);
        // JSON has no number for infinity; with a string in every record a script needs no special
        // case.
        EXPECT_EQ(stringAt(line, "range"), c.range == "inf" ? "inf" : "0.5")
            << "the range is always a string";
        EXPECT_EQ(line.at("moved")->text, c.range == "inf" ? "2" : "1");
        // In the output folder the file keeps its input name, invalid bytes included.
        std::string output = scratch.path("out/" + c.fileName);
        if (const Json* bytes = line.at("output_bytes")) {
            std::string given;
            for (const Json& b : bytes->items) given += char(std::stoi(b.text));
            EXPECT_EQ(given, output);
        } else {
            EXPECT_EQ(stringAt(line, "output"), output);
        }
        EXPECT_TRUE(std::filesystem::exists(output));
    }
}

TEST(MorvaneSnapReport, HelpVersionAndTheObjectList) {
    ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Some phrases contain line breaks and indentation, so the wrapping of the help text is
    // checked too; rewrapping it means changing them here.
    for (const char* said : {"--target NAME",
                             "--base NAME",
                             "--range R",
                             "--one-to-one",
                             "-o OUT",
                             "--out-dir DIR",
                             "--in-place",
                             "--dry-run",
                             "--split-hard-links",
                             "--report json",
                             "--quiet",
                             "--list",
                             "--help",
                             "--version",
                             "nearest",
                             "one to one",
                             "a positive distance in the\n                       document's own units",
                             "byte for byte",
                             "CP932 unless a CodePage line",
                             "The exit status is 0",
                             "1 when a file\ncould not be read",
                             "2 for a usage error",
                             "\"-\"\nis standard input",
                             "may be shortened",
                             "man morvane-snap"})
        EXPECT_NE(help.out.find(said), std::string::npos) << "the help does not say \"" << said << "\"";

    ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "morvane-snap " MORVANE_VERSION_TEXT "\n");

    ScratchFolder scratch;
    DocObject target{kTargetCp932, {"0 0 0", "1 0 0", "2 0 0"}, {"2 V(0 1)", "1 V(2)"}};
    // The last two values are visible and locked. Visible 0 makes this object hidden, while the
    // next one has visible 15 and locked 1, so each mark in the list is tested apart from the
    // other.
    DocObject hidden{"hidden", {"0 0 0"}, {"1 V(0)"}, 0, 0};
    DocObject locked{"locked", {"0 0 0"}, {}, 15, 1};
    writeFile(scratch.path("a.mqo"), buildMqo({target, hidden, locked}));
    writeFile(scratch.path("a.mqoz"), makeZip({{"a.mqo", buildMqo({target})}}));
    // The third file does not exist. The other two must still be listed, with status 1 for the
    // whole run and the complaint on standard error.
    ToolRun list =
        runTool({"--list", scratch.path("a.mqo"), scratch.path("a.mqoz"), scratch.path("none.mqo")});
    EXPECT_EQ(list.status, 1) << "a file that cannot be read";
    // The whole output is compared, which also checks singular and plural: "1 vertex, 1 face" but
    // "0 faces" and "2 faces".
    EXPECT_EQ(list.out, scratch.path("a.mqo") + ": 3 objects (code page CP932)\n" + "  \"" + kTargetUtf8 +
                            "\": 3 vertices, 2 faces\n" + "  \"hidden\": 1 vertex, 1 face, hidden\n" +
                            "  \"locked\": 1 vertex, 0 faces, locked\n" + scratch.path("a.mqoz") +
                            ": 1 object (code page CP932)\n" + "  \"" + kTargetUtf8 +
                            "\": 3 vertices, 2 faces\n");
    EXPECT_NE(list.err.find("none.mqo: cannot open"), std::string::npos) << list.err;

    list = runTool({"--list", "--report", "json", scratch.path("a.mqo")});
    std::vector<Json> lines = jsonLines(list.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json* objects = lines[0].at("objects");
    // Stops the test if the array is missing or has another length, as the lines below index into
    // it.
    ASSERT_TRUE(objects && objects->items.size() == 3) << list.out;
    EXPECT_EQ(stringAt(objects->items[0], "name"), kTargetUtf8);
    EXPECT_EQ(objects->items[1].at("hidden")->text, "true");
    EXPECT_EQ(objects->items[2].at("locked")->text, "true");
    EXPECT_EQ(objects->items[0].at("faces")->text, "2");

    EXPECT_EQ(runTool({"--list", "--target", "x", scratch.path("a.mqo")}).status, 2)
        << "--list takes files only";
}

TEST(MorvaneSnapReport, AMisspeltNameIsAnsweredWithTheObjectsAndTheClosest) {
    ScratchFolder scratch;
    // These three are written out first; 25 more are then added to the same vector for the second
    // file, so the order of the two writes matters.
    std::vector<DocObject> objects = {DocObject{"Body", {"0 0 0"}, {"1 V(0)"}},
                                      DocObject{"seam", {"0 0 0"}, {"1 V(0)"}},
                                      DocObject{kTargetCp932, {"0 0 0"}, {"1 V(0)"}}};
    writeFile(scratch.path("a.mqo"), buildMqo(objects));
    // Makes 28 objects. The message is expected to name 20 of them, the first three and part0 to
    // part16, and to count the other 8.
    for (int i = 0; i < 25; i++) objects.push_back(DocObject{"part" + std::to_string(i), {"0 0 0"}, {}});
    writeFile(scratch.path("many.mqo"), buildMqo(objects));
    struct Case {
        const char* file;
        std::string target, base;
        std::string says;
        // Whether a closest name is offered at all. One missing letter, a difference of case, one
        // wrong letter or half of a two-character name earns a suggestion; "xyzzy" resembles
        // nothing and must get none.
        bool closest;
    } cases[] = {
        {"a.mqo", "Bod", "seam", "no object named \"Bod\"", true},
        {"a.mqo", "body", "seam", "the closest name is \"Body\"", true},
        {"a.mqo", "Body", "sean",
         "no object named \"sean\" (in the document's code page CP932); its objects: "
         "\"Body\", \"seam\", \"" +
             kTargetUtf8 + "\"; the closest name is \"seam\"",
         true},
        {"a.mqo", "\xe5\xaf\xbe", "seam", "the closest name is \"" + kTargetUtf8 + "\"", true},
        {"a.mqo", "xyzzy", "seam", "its objects: \"Body\", \"seam\", \"" + kTargetUtf8 + "\"", false},
        {"many.mqo", "xyzzy", "seam", "\"part16\" and 8 more (--list shows all)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " / " + c.base);
        ToolRun run = runTool(
            {"--target", c.target, "--base", c.base, "--range", "1", scratch.path(c.file), "--dry-run"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Checks both directions: the word must appear when a suggestion is due and be absent when
        // it is not.
        EXPECT_EQ(run.err.find("closest") != std::string::npos, c.closest) << run.err;
    }
}

// Documents that look right are read, or refused with a message that says
// what is odd; failure messages name each path once; the bar moves while
// writing.
TEST(MorvaneSnapReport, OddDocumentsAndMessages) {
    DocObject target{"t", {"0.1000 0 0"}, {"1 V(0)"}};
    DocObject base{"b", {"0 0 0"}, {"1 V(0)"}};
    DocStyle style;
    const std::string plain = buildMqo({target, base}, style);
    // The same style object is changed step by step, so version 1.1 set here still holds for the
    // document with code page 1234.
    style.codePage = "65001";
    style.version = "1.1";
    DocObject utfTarget{kTargetUtf8, {"0.1000 0 0"}, {"1 V(0)"}};
    const std::string page65001 = buildMqo({utfTarget, base}, style);
    style.codePage = "1234";
    const std::string page1234 = buildMqo({target, base}, style);
    struct Case {
        const char* label;
        std::string document;
        std::string target;
        int status;
        std::string says;  // in standard error, or standard output for status 0
    } cases[] = {
        {"CodePage 65001 is UTF-8", page65001, kTargetUtf8, 0, "1 vertex would move"},
        {"a code page the converter cannot handle", page1234, "t", 1,
         ":3: the document's code page 1234 is not one this system can convert names to"},
        {"CR CR LF line ends", std::string(plain).replace(20, 2, "\r\r\n"), "t", 1,
         ":1: the lines end in CR CR LF (\\r\\r\\n)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        writeFile(scratch.path("a.mqo"), c.document);
        ToolRun run = runTool(
            {"--target", c.target, "--base", "b", "--range", "1", scratch.path("a.mqo"), "--dry-run"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((c.status ? run.err : run.out).find(c.says), std::string::npos) << run.err << run.out;
    }

    // A byte-order mark is kept: the output is the input but for the moved coordinates.
    ScratchFolder scratch;
    const std::string marked = "\xef\xbb\xbf" + plain;
    writeFile(scratch.path("bom.mqo"), marked);
    ToolRun run =
        runTool({"--target", "t", "--base", "b", "--range", "1", scratch.path("bom.mqo"), "-o", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected = marked;
    // The vertex is 0.1 from the base at the origin, within the range of 1, so its row becomes "0
    // 0 0". All else, the mark at the front included, must come out unchanged.
    expected.replace(expected.find("0.1000 0 0"), 10, "0 0 0");
    EXPECT_EQ(run.out, expected);

    // In place, the path once; the bar moves while a large file is written.
    DocObject large{"t", std::vector<std::string>(720000, "0.1000 0.0000 0.0000"), {"1 V(0)"}};
    writeFile(scratch.path("large.mqo"), buildMqo({large, base}));
    // Refuses further writing once 4 MiB are out. The document's rows alone come to over 14 MB, so
    // the failure falls in the middle of the file, after the bar has had time to move.
    WriteHook full = [](size_t written) { return written < (size_t(4) << 20); };
    run = runTool({"--target", "t", "--base", "b", "--range", "1", scratch.path("large.mqo"), "--in-place"},
                  full, true);
    EXPECT_EQ(run.status, 1);
    size_t first = run.err.find(scratch.path("large.mqo") + ":");
    // The progress text is on standard error as well, so the final message is cut out from the
    // last "morvane-snap: " on. Comparing it whole shows that the path appears in it once and that
    // the user is told the file was left as it was.
    std::string message = run.err.substr(run.err.rfind("morvane-snap: "));
    EXPECT_EQ(message, "morvane-snap: " + scratch.path("large.mqo") +
                           ": cannot write: No space left on device; it is as it was\n");
    EXPECT_NE(first, std::string::npos);
    std::vector<int> shown;  // the percentages the bar showed while writing
    // The three characters before each "% writing" hold the number; atoi skips any blanks in front
    // of it.
    for (size_t at = run.err.find("% writing"); at != std::string::npos;
         at = run.err.find("% writing", at + 1))
        shown.push_back(std::atoi(run.err.substr(at - 3, 3).c_str()));
    EXPECT_GE(shown.size(), 3u) << "the bar did not move while writing: " << run.err.size() << " bytes said";
    // Equal neighbours are accepted: the bar may repeat a percentage but not go back.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// An archive's entry that claims a huge size gets no more memory than its
// compressed bytes can inflate to, and is refused once its data ends short.
TEST(MorvaneSnapReport, AnArchiveEntryIsGivenNoMoreThanItCanInflateTo) {
    // A long run of one letter compresses to very little, so the claimed size is far beyond
    // anything the stored bytes could give.
    std::string archive = makeZip({{"a.mqo", std::string(100000, 'x')}});
    // The entry's size, in its local header and in the central directory,
    // made to say just under the limit.
    const uint32_t forged = uint32_t(kDocumentLimit - 16);
    // The two signatures mark the local header and the central directory record. In the ZIP format
    // the uncompressed size sits 22 bytes into the first and 24 bytes into the second; both are
    // forged alike, so they still agree with each other.
    size_t local = archive.find("PK\x03\x04");
    size_t central = archive.find("PK\x01\x02");
    ASSERT_TRUE(local != std::string::npos && central != std::string::npos);
    std::memcpy(&archive[local + 22], &forged, 4);
    std::memcpy(&archive[central + 24], &forged, 4);
    std::string name, document, error;
    EXPECT_FALSE(extractDocument(archive, kDocumentLimit, name, document, error));
    // The claim is just under kDocumentLimit, so the refusal has to come from comparing sizes and
    // not from the limit.
    EXPECT_NE(error.find("does not have the size its entry gives"), std::string::npos) << error;
    // Looks at the capacity because memory reserved for the claim would show there even if few
    // bytes were ever written to the string.
    EXPECT_LT(document.capacity(), size_t(8) << 20) << "memory was given for the claimed size";
}

}  // namespace
