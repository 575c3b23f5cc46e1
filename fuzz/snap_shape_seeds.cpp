// Writes the costly shapes of the shape table (tests/support/snapshapes.h)
// as inputs of the snap fuzzer, 40 vertices of each object, at every range
// of each and in both modes, into the folder given (the kept corpus:
// fuzz/snap-corpus), each file named by its contents' hash as libFuzzer
// names the inputs it keeps. The every-pair shapes are not written: the kept
// corpus holds the costly ones, as it was first made.
//   snap_shape_seeds fuzz/snap-corpus
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "snapshapes.h"

namespace {

// The fuzzer's input format (decodeSnapCase): a mode byte, the target and
// base counts, then the squared range and every coordinate as a raw float
// (a code byte of 255 and four bytes, least significant first); each vertex
// starts with a byte that makes it an own referenced position.
void putFloat(std::string& out, float value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    out += char(255);
    for (unsigned char b : bytes) out += char(b);
}

std::string encode(const ShapeCase& shape, bool one2one) {
    std::string out;
    out += char(one2one ? 1 : 0);
    out += char(shape.target.size());
    out += char(shape.base.size());
    putFloat(out, shape.range * shape.range);
    for (const std::vector<MQPoint>* object : {&shape.base, &shape.target})
        for (const MQPoint& p : *object) {
            out += char(1);
            putFloat(out, p.x);
            putFloat(out, p.y);
            putFloat(out, p.z);
        }
    return out;
}

// FNV-1a, 64 bits, as hexadecimal: a stable name for the contents.
std::string nameOf(const std::string& bytes) {
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "shape-%016llx", hash);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: snap_shape_seeds FOLDER\n");
        return 2;
    }
    int written = 0;
    for (const SnapShape& shape : snapShapes())
        for (size_t range = 0; range < shape.ranges.size(); range++) {
            if (shape.everyPair) continue;
            ShapeCase c = makeShapeCase(shape, 40, range);
            for (bool one2one : {false, true}) {
                std::string bytes = encode(c, one2one);
                std::string path = std::string(argv[1]) + "/" + nameOf(bytes);
                FILE* file = std::fopen(path.c_str(), "wb");
                if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
                    std::fclose(file) != 0) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
                written++;
            }
        }
    std::printf("%d inputs written\n", written);
    return 0;
}
