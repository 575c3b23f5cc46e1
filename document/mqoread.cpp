// The reader walks the buffer line by line without copying: top-level
// chunks it does not know are skipped by counting braces, and inside an
// Object only the attributes `visible` and `locking` and the `vertex` and
// `face` chunks are looked at. Vertex and face lines, the bulk of a large
// document, are parsed in place (large vertex chunks in parts on several
// threads), numbers exactly as std::from_chars reads them.
#include "mqoread.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "1 vertex", "5 vertices", "1 face", "2 faces", "1 corner".
std::string counted(long long n, const std::string& what) {
    std::string plural = what == "vertex" ? "vertices" : what + "s";
    return std::to_string(n) + " " + (n == 1 ? what : plural);
}

// Document text quoted in a message: control bytes (a NUL among them) as
// \xNN, so that the message can be printed and passed on as a C string.
std::string shown(const char* begin, const char* end) {
    std::string s;
    for (const char* p = begin; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) {
            s += char(c);
            continue;
        }
        static const char digits[] = "0123456789abcdef";
        s += "\\x";
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// A byte range of the document.
struct Text {
    const char* begin;
    const char* end;

    bool empty() const { return begin == end; }
    bool is(const char* word) const {
        size_t n = std::strlen(word);
        return size_t(end - begin) == n && std::memcmp(begin, word, n) == 0;
    }
    Text trimmed() const {
        Text t = *this;
        while (t.begin < t.end && isBlank(*t.begin)) t.begin++;
        while (t.end > t.begin && isBlank(t.end[-1])) t.end--;
        return t;
    }
    // The first word and what follows it (with its leading blanks removed).
    Text firstWord(Text& rest) const {
        const char* b = begin;
        const char* e = end;
        const char* s = b;
        while (s < e && !isBlank(*s)) s++;
        rest = Text{s, e}.trimmed();  // may be this very text
        return Text{b, s};
    }
    // A line that opens a chunk ends with `{`.
    bool opens() const { return !empty() && end[-1] == '{'; }
};

bool endsToken(const char* s, const char* end) { return s == end || isBlank(*s) || *s == '\r' || *s == '\n'; }

// Plain decimals ("-123.4567") whose digits make at most 2^24 and that have
// at most ten after the point: both the digits and the power of ten are
// exact floats, so one float division rounds the value correctly (the
// answer std::from_chars gives, only sooner). False for anything else.
bool parsePlainDecimal(const char*& s, const char* end, float& value) {
    static const float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* c = s;
    bool negative = c < end && *c == '-';
    if (negative) c++;
    const char* first = c;
    uint32_t digits = 0;
    for (; c < end && c - first < 10 && unsigned(*c - '0') < 10; c++)
        digits = digits * 10 + uint32_t(*c - '0');
    const char* point = c;
    long fraction = 0;
    if (c < end && *c == '.') {
        const char* f = ++c;
        for (; c < end && c - first < 11 && unsigned(*c - '0') < 10; c++)
            digits = digits * 10 + uint32_t(*c - '0');
        fraction = c - f;
    }
    long count = (c - first) - (point < c ? 1 : 0);
    if (count == 0 || count > 9 || digits > (1u << 24) || !endsToken(c, end)) return false;
    float v = float(digits) / powers[fraction];
    value = negative ? -v : v;
    s = c;
    return true;
}

// The modeller's decimal texts, exponents and inf/nan included. A value
// beyond float's range becomes what strtof makes of it (infinite, or zero
// and subnormal below).
bool parseCoordinate(const char*& s, const char* end, float& value) {
    const char* begin = s;
    const char* digits = s;
    if (digits < end && *digits == '+') {
        digits++;
        if (digits < end && *digits == '-') return false;
    }
    if (parsePlainDecimal(digits, end, value)) {
        s = digits;
        return true;
    }
    std::from_chars_result r = std::from_chars(digits, end, value);
    if (r.ec == std::errc::invalid_argument) return false;
    if (r.ec == std::errc::result_out_of_range)
        value = std::strtof(std::string(begin, r.ptr).c_str(), nullptr);
    s = r.ptr;
    return endsToken(s, end);
}

// A whole number in [0, max].
bool parseCount(Text text, long long max, long long& value) {
    std::from_chars_result r = std::from_chars(text.begin, text.end, value);
    return r.ec == std::errc() && r.ptr == text.end && value >= 0 && value <= max;
}

// "N {": a chunk's count and its opening brace.
bool parseChunkHead(Text rest, long long& count) {
    if (!rest.opens()) return false;
    Text number = Text{rest.begin, rest.end - 1}.trimmed();
    return parseCount(number, INT_MAX, count);
}

std::string codePageName(Text value) {
    std::string v(value.begin, value.end);
    for (char& c : v)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (v == "utf8" || v == "utf-8" || v == "65001") return "UTF-8";
    if (v == "sjis" || v == "shift_jis" || v == "932") return "CP932";
    bool digits = !v.empty() && v.size() < 6;
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    return digits ? "CP" + v : "";
}

// One vertex line from `s`, its first non-blank byte: three numbers, then
// blanks and the line end. On success `s` is past the line; otherwise `why`
// says what is wrong.
bool parseVertexLine(const char* data, const char*& s, const char* end, MqoPoint& position,
                     MqoVertexText& text, const char*& why) {
    text.start = size_t(s - data);
    float xyz[3];
    for (int axis = 0; axis < 3; axis++) {
        if (axis > 0) {
            if (s == end || !isBlank(*s)) {
                why = "a vertex line holds three numbers";
                return false;
            }
            while (s < end && isBlank(*s)) s++;
        }
        const char* begin = s;
        if (!parseCoordinate(s, end, xyz[axis])) {
            why = "a vertex line holds three numbers, and this is not one";
            return false;
        }
        size_t from = size_t(begin - data) - text.start, to = size_t(s - data) - text.start;
        if (to > UINT16_MAX) {
            why = "a vertex line too long to be rewritten";
            return false;
        }
        text.offsets[2 * axis] = uint16_t(from);
        text.offsets[2 * axis + 1] = uint16_t(to);
    }
    while (s < end && isBlank(*s)) s++;
    if (s < end && *s == '\r') s++;
    if (s < end && *s != '\n') {
        why = "a vertex line holds three numbers and nothing else";
        return false;
    }
    if (s < end) s++;
    position = MqoPoint{xyz[0], xyz[1], xyz[2]};
    return true;
}

// A run of vertex lines parsed on a thread of its own: lines [first, first +
// count) of the chunk, from `begin`. Where it fails, the line and why.
struct VertexPart {
    const char* begin;
    size_t first, count;
    bool ok = true;
    size_t failedLine = 0;  // within the chunk, from 0
    const char* why = nullptr;
    bool closedEarly = false;  // a '}' where a vertex line should be
};

void parseVertexPart(const char* data, const char* end, VertexPart& part, MqoObject& object) {
    const char* s = part.begin;
    for (size_t i = 0; i < part.count; i++) {
        while (s < end && isBlank(*s)) s++;
        size_t at = part.first + i;
        if (s < end && *s == '}') {
            part = VertexPart{part.begin, part.first, part.count, false, at, nullptr, true};
            return;
        }
        if (!parseVertexLine(data, s, end, object.positions[at], object.texts[at], part.why)) {
            part.ok = false;
            part.failedLine = at;
            return;
        }
    }
}

class Reader {
public:
    Reader(const char* data, size_t size, MqoDocument& document, MqoError& error, const MqoProgress& progress)
        : data(data), p(data), end(data + size), document(document), error(error), progress(progress) {}

    bool read() {
        if (p == end) return fail(0, "the file is empty");
        if (end - p >= 3 && std::memcmp(p, "\xef\xbb\xbf", 3) == 0) {
            document.byteOrderMark = true;
            document.codePage = "UTF-8";
            p += 3;
        }
        if (!nextLine() || !line().trimmed().is("Metasequoia Document")) {
            const char* cr =
                static_cast<const char*>(std::memchr(lineBegin, '\r', size_t(lineEnd - lineBegin)));
            if (cr && Text{lineBegin, cr}.trimmed().is("Metasequoia Document"))
                return fail(1, cr + 1 == lineEnd ? "the lines end in CR CR LF (\\r\\r\\n), not in CR LF or LF"
                                                 : "the lines end in CR alone (\\r), not in CR LF or LF");
            return fail(1,
                        "not a Metasequoia text document (the first line is not \"Metasequoia Document\")");
        }
        if (!nextLine()) return fail(1, "the document ends before its Format line");
        Text format = line().trimmed();
        Text formatRest;
        if (format.firstWord(formatRest).is("Format") && formatRest.firstWord(formatRest).is("Binary"))
            return fail(lineNumber, "a binary document: only text documents can be rewritten");
        if (!format.is("Format Text Ver 1.0") && !format.is("Format Text Ver 1.1"))
            return fail(lineNumber,
                        "unknown format: expected \"Format Text Ver 1.0\" or \"Format Text Ver 1.1\"");
        while (nextLine()) {
            Text t = line().trimmed();
            if (t.empty()) continue;
            if (t.is("Eof")) return true;  // what follows is kept, unread
            Text rest;
            Text word = t.firstWord(rest);
            if (word.is("CodePage")) {
                document.codePage = codePageName(rest);
                document.codePageLine = lineNumber;
                if (document.codePage.empty())
                    return fail(lineNumber, "unknown code page \"" + shown(rest.begin, rest.end) + "\"");
            } else if (word.is("Object")) {
                if (!readObject(rest)) return false;
            } else if (t.opens()) {
                if (!skipChunk(lineNumber)) return false;
            } else if (t.is("}")) {
                return fail(lineNumber, "a '}' that closes no chunk");
            }
        }
        return true;
    }

private:
    const char* const data;
    const char* p;  // the start of the next line
    const char* const end;
    MqoDocument& document;
    MqoError& error;
    const MqoProgress& progress;
    size_t lineNumber = 0;  // of the line last taken
    const char* lineBegin = nullptr;
    const char* lineEnd = nullptr;  // before its CR LF or LF
    size_t nextReport = progressStep;
    static const size_t progressStep = size_t(4) << 20;
    // Vertex chunks this large are read on several threads, at most
    // kMostParts (parsing is bound by memory, and more threads gain little on
    // the few memory channels a desktop has), in parts of at least
    // kLeastPerPart lines.
    static const long long kSharedFrom = 200000;
    static const size_t kLeastPerPart = 50000;
    static const size_t kMostParts = 8;

    bool fail(size_t at, const std::string& why) {
        error.line = at;
        error.why = why;
        return false;
    }

    Text line() const { return Text{lineBegin, lineEnd}; }

    // Moves on to the line that starts at `next`.
    void advanceTo(const char* next) {
        p = next;
        if (progress && size_t(p - data) >= nextReport) {
            progress(size_t(p - data));
            nextReport = size_t(p - data) + progressStep;
        }
    }

    bool nextLine() {
        if (p >= end) return false;
        lineNumber++;
        lineBegin = p;
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        lineEnd = newline ? newline : end;
        if (lineEnd > lineBegin && lineEnd[-1] == '\r') lineEnd--;
        advanceTo(newline ? newline + 1 : end);
        return true;
    }

    // Skips the lines of a chunk opened on line `opened`, nested ones too.
    bool skipChunk(size_t opened) {
        long depth = 1;
        while (depth > 0) {
            if (!nextLine()) return fail(opened, "the chunk opened on this line is not closed");
            Text t = line().trimmed();
            if (t.is("}"))
                depth--;
            else if (t.opens())
                depth++;
        }
        return true;
    }

    bool readObject(Text rest) {
        size_t opened = lineNumber;
        MqoObject object;
        object.line = opened;
        if (rest.empty() || *rest.begin != '"')
            return fail(opened, "an Object line needs a name in double quotes");
        // No escapes: a CP932 name may hold 0x5C (`\`) as the second byte of a character.
        const char* nameEnd =
            static_cast<const char*>(std::memchr(rest.begin + 1, '"', size_t(rest.end - rest.begin - 1)));
        if (!nameEnd || !Text{nameEnd + 1, rest.end}.trimmed().is("{"))
            return fail(opened, "an Object line is Object \"name\" {");
        object.name.assign(rest.begin + 1, nameEnd);
        bool sawVertices = false;
        for (;;) {
            if (!nextLine()) return fail(opened, "the Object chunk opened on this line is not closed");
            Text t = line().trimmed();
            if (t.is("}")) break;
            Text value;
            Text word = t.firstWord(value);
            if (word.is("visible") || word.is("locking")) {
                long long v = 0;
                if (!parseCount(value, LLONG_MAX, v))
                    return fail(lineNumber, std::string(word.begin, word.end) + " needs a whole number");
                (word.is("visible") ? object.visible : object.locked) = v != 0;
            } else if (word.is("vertex")) {
                if (sawVertices) return fail(lineNumber, "a second vertex chunk in one object");
                sawVertices = true;
                if (!readVertices(value, object)) return false;
            } else if (word.is("BVertex")) {
                return fail(lineNumber, "a binary vertex chunk (BVertex): a text rewrite cannot change it");
            } else if (word.is("face")) {
                if (!readFaces(value, object)) return false;
            } else if (t.opens()) {
                if (!skipChunk(lineNumber)) return false;
            }
        }
        document.objects.push_back(std::move(object));
        return true;
    }

    // The closing line of a chunk whose lines have all been read.
    bool closeChunk(size_t opened, long long count, const char* what) {
        if (!nextLine())
            return fail(opened, std::string("the ") + what + " chunk opened on this line is not closed");
        if (!line().trimmed().is("}"))
            return fail(lineNumber, declared(count, what) + " but holds more lines");
        return true;
    }

    // Starts the next line of a chunk of `count` lines of which `done` are
    // read: false when the chunk or the file ends before.
    bool startChunkLine(size_t opened, long long count, long long done, const char* what, const char*& s) {
        if (p >= end)
            return fail(opened, declared(count, what) + " but the file ends after " + std::to_string(done));
        lineNumber++;
        s = p;
        while (s < end && isBlank(*s)) s++;
        if (s < end && *s == '}')
            return fail(lineNumber, declared(count, what) + " but holds " + std::to_string(done));
        return true;
    }

    static std::string declared(long long count, const char* what) {
        return std::string("the ") + what + " chunk declares " + counted(count, what);
    }

    void skipRestOfLine(const char* s) {
        const char* newline = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
        advanceTo(newline ? newline + 1 : end);
    }

    bool readVertices(Text head, MqoObject& object) {
        size_t opened = lineNumber;
        long long count = 0;
        if (!parseChunkHead(head, count)) return fail(opened, "a vertex chunk begins vertex N {");
        if (count >= kSharedFrom && readVerticesShared(opened, size_t(count), object))
            return error.why.empty() && closeChunk(opened, count, "vertex");
        // Every vertex line takes at least 6 bytes: a hostile count reserves no more than the file can hold.
        size_t room = size_t(count) < size_t(end - p) / 6 + 1 ? size_t(count) : size_t(end - p) / 6 + 1;
        object.positions.reserve(room);
        object.texts.reserve(room);
        for (long long i = 0; i < count; i++) {
            const char* s;
            if (!startChunkLine(opened, count, i, "vertex", s)) return false;
            MqoPoint position;
            MqoVertexText text;
            const char* why = nullptr;
            if (!parseVertexLine(data, s, end, position, text, why)) return fail(lineNumber, why);
            advanceTo(s);
            object.positions.push_back(position);
            object.texts.push_back(text);
        }
        object.refCounts.assign(object.positions.size(), 0);
        return closeChunk(opened, count, "vertex");
    }

    // A large vertex chunk is shared out among threads: its `count` lines are
    // found first (a quick search for line ends), then parsed in parts, each
    // into its own places. False, with nothing read, where the lines are not
    // all there or no thread can be started: the caller then reads them in
    // turn and says what is wrong. True otherwise, with `error` set if a line
    // is bad.
    bool readVerticesShared(size_t opened, size_t count, MqoObject& object) {
        unsigned threads = std::thread::hardware_concurrency();
        size_t parts = std::min<size_t>({threads ? threads : 1, kMostParts, count / kLeastPerPart});
        if (parts < 2) return false;
        std::vector<VertexPart> split;
        const char* q = p;
        for (size_t i = 0; i < count; i++) {
            if (i % (count / parts) == 0 && split.size() < parts) split.push_back(VertexPart{q, i, 0});
            if (q >= end) return false;
            const char* newline = static_cast<const char*>(std::memchr(q, '\n', size_t(end - q)));
            q = newline ? newline + 1 : end;
        }
        for (size_t k = 0; k < split.size(); k++)
            split[k].count = (k + 1 < split.size() ? split[k + 1].first : count) - split[k].first;
        object.positions.resize(count);
        object.texts.resize(count);
        std::vector<std::thread> helpers;
        size_t started = 1;
        try {
            for (; started < split.size(); started++)
                helpers.emplace_back(parseVertexPart, data, end, std::ref(split[started]), std::ref(object));
        } catch (...) {
            // Fewer threads: what did not get one is parsed here.
        }
        parseVertexPart(data, end, split[0], object);
        for (size_t k = started; k < split.size(); k++) parseVertexPart(data, end, split[k], object);
        for (std::thread& t : helpers) t.join();
        object.refCounts.assign(count, 0);
        for (const VertexPart& part : split) {
            if (part.ok) continue;
            size_t line = opened + 1 + part.failedLine;
            if (part.closedEarly)
                fail(line,
                     declared((long long)count, "vertex") + " but holds " + std::to_string(part.failedLine));
            else
                fail(line, part.why);
            return true;
        }
        lineNumber += count;
        advanceTo(q);
        return true;
    }

    bool readFaces(Text head, MqoObject& object) {
        size_t opened = lineNumber;
        long long count = 0;
        if (!parseChunkHead(head, count)) return fail(opened, "a face chunk begins face N {");
        const long long vertices = (long long)object.refCounts.size();
        for (long long i = 0; i < count; i++) {
            const char* s;
            if (!startChunkLine(opened, count, i, "face", s)) return false;
            int corners = 0;
            std::from_chars_result r = std::from_chars(s, end, corners);
            if (r.ec != std::errc() || corners < 1 || !endsToken(r.ptr, end))
                return fail(lineNumber, "a face line begins with its number of corners");
            s = r.ptr;
            while (s < end && isBlank(*s)) s++;
            if (end - s < 2 || s[0] != 'V' || s[1] != '(')
                return fail(lineNumber, "a face line names its vertices in V( ) after its number of corners");
            s += 2;
            for (int c = 0; c < corners; c++) {
                while (s < end && isBlank(*s)) s++;
                long long index = -1;
                r = std::from_chars(s, end, index);
                if (r.ec != std::errc())
                    return fail(lineNumber, "the face has " + counted(corners, "corner") +
                                                " but V( ) does not name as many vertices");
                if (index < 0 || index >= vertices)
                    return fail(lineNumber, "the face names vertex " + std::to_string(index) +
                                                ", but the object has " + counted(vertices, "vertex") +
                                                " before this face chunk");
                int& refs = object.refCounts[size_t(index)];
                if (refs < INT_MAX) refs++;
                s = r.ptr;
            }
            while (s < end && isBlank(*s)) s++;
            if (s == end || *s != ')')
                return fail(lineNumber,
                            "the face has " + counted(corners, "corner") + " but V( ) names more vertices");
            skipRestOfLine(s);
        }
        object.faces += size_t(count);
        return closeChunk(opened, count, "face");
    }
};

}  // namespace

namespace {

// A document refused for any reason that holds a line end other than LF
// and CR LF is refused for that, on the line where it first is: such a
// line end runs lines together or splits them, and whatever the reader
// then found odd follows from it.
void nameOddLineEnds(const char* data, size_t size, MqoError& error) {
    const char* end = data + size;
    size_t line = 1;
    const char* lineStart = data;
    for (const char* cr = data; (cr = static_cast<const char*>(std::memchr(cr, '\r', size_t(end - cr))));
         cr++) {
        if (cr + 1 < end && cr[1] == '\n') continue;
        if (cr + 1 == end) return;  // a last line may end in CR alone without harm to the reading
        for (const char* nl;
             (nl = static_cast<const char*>(std::memchr(lineStart, '\n', size_t(cr - lineStart))));
             lineStart = nl + 1)
            line++;
        bool crcrlf = cr + 2 < end && cr[1] == '\r' && cr[2] == '\n';
        error.line = line;
        error.why = crcrlf ? "the lines end in CR CR LF (\\r\\r\\n), not in CR LF or LF"
                           : "the lines end in CR alone (\\r), not in CR LF or LF";
        return;
    }
}

}  // namespace

bool readMqo(const char* data, size_t size, MqoDocument& document, MqoError& error,
             const MqoProgress& progress) {
    document = MqoDocument();
    error = MqoError();
    if (Reader(data, size, document, error, progress).read()) return true;
    nameOddLineEnds(data, size, error);
    return false;
}
