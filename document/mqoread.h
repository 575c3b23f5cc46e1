// The text document reader: finds the objects of a .mqo document held in one
// buffer, with each vertex's position and where its three coordinate texts
// lie, and each vertex's reference count from the faces. It copies no lines:
// everything it keeps points into the buffer, so a rewrite can leave every
// other byte as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A vertex's position as read, the three floats of its text.
struct MqoPoint {
    float x, y, z;
};

// Where a vertex's coordinate texts lie: x begins at `start`; the begin and
// end of x, y and z follow as offsets from it (x's begin is 0).
struct MqoVertexText {
    size_t start;
    uint16_t offsets[6];
};

struct MqoObject {
    std::string name;  // the bytes between the quotes, in the document's code page
    size_t line = 0;   // of its Object line, counting from 1
    bool visible = true;
    bool locked = false;
    size_t faces = 0;  // face lines
    std::vector<MqoPoint> positions;
    std::vector<int> refCounts;  // face corners that name each vertex
    std::vector<MqoVertexText> texts;
};

struct MqoDocument {
    std::string codePage = "CP932";  // as iconv names it; "UTF-8" for `CodePage utf8`, 65001 or a BOM
    size_t codePageLine = 0;         // of the CodePage line; 0: none
    bool byteOrderMark = false;      // the document begins with UTF-8's (kept as it is)
    std::vector<MqoObject> objects;
};

struct MqoError {
    size_t line = 0;  // 0: the document as a whole
    std::string why;
};

// Called now and then with the bytes read so far.
using MqoProgress = std::function<void(size_t done)>;

// False, with the line and the reason, for anything a text rewrite cannot
// keep byte for byte: no text document, binary vertex chunks, a chunk that
// is not closed, counts that do not match their lines, numbers that are not
// numbers, faces naming vertices that do not exist, line ends other than
// LF and CR LF (named in the reason). A UTF-8 byte-order mark is read past
// (and kept by a rewrite); it makes UTF-8 the code page unless a CodePage
// line says otherwise.
bool readMqo(const char* data, size_t size, MqoDocument& document, MqoError& error,
             const MqoProgress& progress = nullptr);

// The text of coordinate `axis` (0 x, 1 y, 2 z) of a vertex.
inline const char* coordinateBegin(const char* data, const MqoVertexText& t, int axis) {
    return data + t.start + t.offsets[2 * axis];
}
inline size_t coordinateLength(const MqoVertexText& t, int axis) {
    return size_t(t.offsets[2 * axis + 1] - t.offsets[2 * axis]);
}
