// Compressed documents (.mqoz): a zip archive holding one .mqo document,
// perhaps with textures beside it, read and written through libzip.
#pragma once

#include <cstddef>
#include <string>

// The one .mqo entry of the archive, inflated; refused when the archive holds
// none or several, or when it would inflate to more than `limit` bytes.
bool extractDocument(const std::string& archive, size_t limit, std::string& entryName, std::string& document,
                     std::string& error);

// The archive with that entry's contents replaced and every other entry kept.
bool replaceDocument(const std::string& archive, const std::string& entryName, const std::string& document,
                     std::string& out, std::string& error);

// Deflate makes at most this many bytes of one compressed byte (a run of
// one byte, 258 per two-bit code, with the block overheads: 1032 to 1).
const size_t kDeflateMostRatio = 1032;

// Documents larger than this are refused (a zip bomb inflates to far more).
const size_t kDocumentLimit = size_t(1) << 30;
