/*
 * Takes the single .mqo document out of a zip archive held in memory, and puts a changed one back,
 * using libzip. extractDocument() finds the entry by its ending and hands out its name, by which
 * replaceDocument() later finds it again. Both work through MemoryArchive, which discards the
 * archive on every early return. The sizes an archive states are checked against the bytes that
 * really arrive.
 */
#include "mqozip.h"

#include <zip.h>

#include <cstring>
#include <memory>

namespace {

bool endsWithMqo(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4 || name[n - 1] == '/') return false;
    const char* tail = name + n - 4;
    // Setting bit 0x20 turns an ASCII capital into its small letter ('M' 0x4D becomes 0x6D), so
    // ".MQO" matches too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'q' && (tail[3] | 0x20) == 'o';
}

// An archive opened over bytes in memory; `writable` lets it be changed.
struct MemoryArchive {
    // Belongs to the archive once the open has succeeded, so the destructor does not free it
    // separately.
    zip_source_t* source = nullptr;
    zip_t* archive = nullptr;

    bool open(const std::string& bytes, bool writable, std::string& error) {
        zip_error_t e;
        zip_error_init(&e);
        // The 0 tells libzip not to free the bytes. It does not copy them either, so the string
        // must outlive the archive.
        source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
        if (source) archive = zip_open_from_source(source, writable ? 0 : ZIP_RDONLY, &e);
        if (!archive) {
            error = std::string("not a readable zip archive: ") + zip_error_strerror(&e);
            // A failed open leaves the source with the caller.
            if (source) zip_source_free(source);
            source = nullptr;
        }
        zip_error_fini(&e);
        return archive != nullptr;
    }
    ~MemoryArchive() {
        // Drops unsaved changes and closes the archive, releasing its source as well.
        if (archive) zip_discard(archive);
    }
};

// The index of the one document entry.
bool findDocument(zip_t* archive, zip_int64_t& index, std::string& error) {
    index = -1;
    zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; i++) {
        // The raw name is unconverted, so the same bytes can be used to look the entry up again.
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || !endsWithMqo(name)) continue;
        // A second match is an error, since there would be no telling which document is meant.
        if (index >= 0) {
            error = "the archive holds more than one .mqo document";
            return false;
        }
        index = i;
    }
    if (index < 0) error = "the archive holds no .mqo document";
    return index >= 0;
}

}  // namespace

bool extractDocument(const std::string& bytes, size_t limit, std::string& entryName, std::string& document,
                     std::string& error) {
    MemoryArchive a;
    if (!a.open(bytes, false, error)) return false;
    zip_int64_t index;
    if (!findDocument(a.archive, index, error)) return false;
    entryName = zip_get_name(a.archive, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(a.archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "the archive's document entry cannot be read";
        return false;
    }
    if (st.size > limit) {
        error = "the document would inflate to " + std::to_string(st.size) +
                " bytes, more than the limit of " + std::to_string(limit);
        return false;
    }
    zip_file_t* file = zip_fopen_index(a.archive, zip_uint64_t(index), 0);
    if (!file) {
        error = std::string("cannot open the archive's document: ") + zip_strerror(a.archive);
        return false;
    }
    // Never more than the entry says, plus one byte to notice an entry that
    // lies; and at first no more than its compressed bytes can inflate to,
    // since a forged size is known to be one only once the data ends.
    const size_t most = size_t(st.size) + 1;
    size_t room = most;
    // Dividing the stated size, rather than multiplying the compressed one, keeps the test from
    // overflowing.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size < (most - 1) / kDeflateMostRatio)
        room = size_t(st.comp_size) * kDeflateMostRatio + 1024;
    document.assign(room, '\0');
    size_t got = 0;
    bool ok = true;
    while (ok && got < most) {
        // Doubles the room up to `most`: from 1124 with `most` 3001 it goes to 2248, then 3001.
        if (got == document.size()) document.resize(document.size() * 2 < most ? document.size() * 2 : most);
        zip_int64_t n = zip_fread(file, &document[got], document.size() - got);
        if (n < 0) {
            error = std::string("cannot inflate the archive's document: ") + zip_file_strerror(file);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            got += size_t(n);
        }
    }
    zip_fclose(file);
    // Catches both directions: for a stated size of 10, an entry that ends after 9 bytes and one
    // that yields an 11th both fail.
    if (ok && got != size_t(st.size)) {
        error = "the archive's document does not have the size its entry gives";
        ok = false;
    }
    // A failed read leaves the document empty, not half filled.
    document.resize(ok ? got : 0);
    return ok;
}

bool replaceDocument(const std::string& bytes, const std::string& entryName, const std::string& document,
                     std::string& out, std::string& error) {
    MemoryArchive a;
    if (!a.open(bytes, true, error)) return false;
    zip_int64_t index = zip_name_locate(a.archive, entryName.c_str(), ZIP_FL_ENC_RAW);
    zip_source_t* contents =
        index < 0 ? nullptr : zip_source_buffer(a.archive, document.data(), document.size(), 0);
    bool ok = contents && zip_file_replace(a.archive, zip_uint64_t(index), contents, 0) == 0;
    if (!ok) {
        // zip_file_replace() takes the source over only when it succeeds.
        if (contents) zip_source_free(contents);
        error = std::string("cannot replace the archive's document: ") + zip_strerror(a.archive);
        return false;
    }
    // zip_close() releases the archive's own reference, so without this extra one the source would
    // be gone before it is read.
    zip_source_keep(a.source);  // the rewritten archive is read back from it
    if (zip_close(a.archive) != 0) {
        error = std::string("cannot rewrite the archive: ") + zip_strerror(a.archive);
        // Gives back only the extra reference; after a failed close the archive is still open, and
        // the destructor discards it.
        zip_source_free(a.source);
        return false;
    }
    // A successful close has freed the archive, so the destructor must not discard it again.
    a.archive = nullptr;
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> source(a.source, zip_source_free);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source.get(), &st) != 0 || zip_source_open(source.get()) != 0) {
        error = "cannot read the rewritten archive back";
        return false;
    }
    out.assign(size_t(st.size), '\0');
    zip_int64_t n = out.empty() ? 0 : zip_source_read(source.get(), &out[0], out.size());
    zip_source_close(source.get());
    // Covers a short read as well as an error, which libzip reports as -1.
    if (n != zip_int64_t(out.size())) {
        error = "cannot read the rewritten archive back";
        return false;
    }
    return true;
}
