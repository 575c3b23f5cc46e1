// Compressed documents (.mqoz): a zip archive holding one .mqo document,
// perhaps with textures beside it, read and written through libzip.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "blocks.h"

// The one .mqo entry of the archive, inflated; refused when the archive holds
// none or several, or when it would inflate to more than `limit` bytes.
bool extractDocument(const std::string& archive, size_t limit, std::string& entryName, std::string& document,
                     std::string& error);

// A new archive held in memory, given out block after block.
class PackedArchive {
public:
    PackedArchive() = default;
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;
    ~PackedArchive();
    size_t size() const { return bytes; }
    // Its bytes, from the start, a block at a time (0 at the end).
    BlockSource blocks();

private:
    friend bool replaceDocument(const std::string&, const std::string&, size_t, const BlockSource&,
                                PackedArchive&, std::string&);
    struct zip_source* source = nullptr;
    size_t bytes = 0;
    std::vector<char> block;
};

// The archive with that entry's contents replaced and every other entry
// kept. The new contents (`size` bytes) are drawn from `document` as they
// are deflated, never held whole; the new archive is held once, in `packed`.
bool replaceDocument(const std::string& archive, const std::string& entryName, size_t size,
                     const BlockSource& document, PackedArchive& packed, std::string& error);

// Deflate makes at most this many bytes of one compressed byte (a run of
// one byte, 258 per two-bit code, with the block overheads: 1032 to 1).
const size_t kDeflateMostRatio = 1032;

// Documents larger than this are refused (a zip bomb inflates to far more).
const size_t kDocumentLimit = size_t(1) << 30;
