/*
 * Takes the one .mqo entry out of a zip archive held in memory, and writes new contents into such
 * an entry, both through libzip. extractDocument inflates the entry under a size limit and hands
 * back its raw name, the form in which replaceDocument looks it up. replaceDocument lets libzip
 * pull the new contents from a BlockSource while zip_close runs. The finished archive stays in a
 * libzip source owned by PackedArchive, whose blocks function reads it out.
 */
#include "mqozip.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool endsWithMqo(const char* name) {
    size_t n = std::strlen(name);
    if (n < 4 || name[n - 1] == '/') return false;
    // Setting bit 0x20 folds ASCII capitals to small letters, 'M' 0x4D to 'm' 0x6D, so Model.MQO
    // matches as well.
    const char* tail = name + n - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'q' && (tail[3] | 0x20) == 'o';
}

// An archive opened over bytes in memory; `writable` lets it be changed.
struct MemoryArchive {
    zip_source_t* source = nullptr;
    zip_t* archive = nullptr;

    bool open(const std::string& bytes, bool writable, std::string& error) {
        zip_error_t e;
        zip_error_init(&e);
        // The 0 leaves the buffer with the caller: it must outlive the source, also where
        // replaceDocument hands that source on in packed.
        source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
        if (source) archive = zip_open_from_source(source, writable ? 0 : ZIP_RDONLY, &e);
        if (!archive) {
            error = std::string("not a readable zip archive: ") + zip_error_strerror(&e);
            // zip_open_from_source takes over the source only when it succeeds; after a failure it
            // still has to be freed here.
            if (source) zip_source_free(source);
            source = nullptr;
        }
        zip_error_fini(&e);
        return archive != nullptr;
    }
    ~MemoryArchive() {
        // Discarding also frees the source. replaceDocument clears archive after a successful
        // zip_close, which has already freed it.
        if (archive) zip_discard(archive);
    }
};

// The index of the one document entry.
bool findDocument(zip_t* archive, zip_int64_t& index, std::string& error) {
    index = -1;
    zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; i++) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name || !endsWithMqo(name)) continue;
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
    // Dividing avoids the overflow that multiplying comp_size first could cause; once the test
    // holds, the product is below most.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size < (most - 1) / kDeflateMostRatio)
        room = size_t(st.comp_size) * kDeflateMostRatio + 1024;
    document.assign(room, '\0');
    size_t got = 0;
    bool ok = true;
    while (ok && got < most) {
        // Doubles up to most: with most 5001, a full buffer of 2000 grows to 4000, then to 5001.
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
    // For an entry that says 5000 bytes, data ending at 4000 fails here, and so does longer data,
    // since the loop reads past 5000.
    if (ok && got != size_t(st.size)) {
        error = "the archive's document does not have the size its entry gives";
        ok = false;
    }
    document.resize(ok ? got : 0);
    return ok;
}

namespace {

// A libzip source that draws an entry's new contents from a BlockSource as
// libzip deflates them.
struct StreamedEntry {
    const BlockSource* source;
    zip_uint64_t size;
    const char* pending = nullptr;  // of the last block, not yet handed on
    size_t pendingLength = 0;
    zip_error_t error;
};

zip_int64_t streamEntry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    StreamedEntry& s = *static_cast<StreamedEntry*>(state);
    switch (command) {
        // Nothing is rewound on open, so the contents can be drawn only once. Free must leave the
        // state alone: after a failed zip_close the archive is discarded when replaceDocument's
        // streamed is already gone.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ: {
            char* into = static_cast<char*>(data);
            zip_uint64_t given = 0;
            // Fills the request across blocks: with blocks of 5 bytes and a request for 8, it
            // takes 5 and 3 and keeps 2 pending. An empty block means the end, and the source must
            // go on giving 0 if asked again.
            while (given < length) {
                if (s.pendingLength == 0) s.pendingLength = (*s.source)(s.pending);
                if (s.pendingLength == 0) break;
                size_t n = size_t(std::min<zip_uint64_t>(length - given, s.pendingLength));
                std::memcpy(into + given, s.pending, n);
                s.pending += n;
                s.pendingLength -= n;
                given += n;
            }
            return zip_int64_t(given);
        }
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof *st;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // No seek is offered, so libzip reads front to back; -1 ends the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

PackedArchive::~PackedArchive() {
    if (source) zip_source_free(source);
}

BlockSource PackedArchive::blocks() {
    block.resize(size_t(1) << 20);
    // Each block overwrites the one before, so a caller must be done with it before asking again,
    // and the PackedArchive must stay in place while the function is in use.
    return [this](const char*& at) -> size_t {
        at = block.data();
        zip_int64_t n = zip_source_read(source, block.data(), block.size());
        return n > 0 ? size_t(n) : 0;
    };
}

bool replaceDocument(const std::string& bytes, const std::string& entryName, size_t size,
                     const BlockSource& document, PackedArchive& packed, std::string& error) {
    MemoryArchive a;
    if (!a.open(bytes, true, error)) return false;
    StreamedEntry streamed;
    streamed.source = &document;
    streamed.size = size;
    zip_error_init(&streamed.error);
    zip_int64_t index = zip_name_locate(a.archive, entryName.c_str(), ZIP_FL_ENC_RAW);
    zip_source_t* contents = index < 0 ? nullptr : zip_source_function(a.archive, streamEntry, &streamed);
    // A name not found leaves contents null and fails here too. On success the archive owns
    // contents; on failure it is freed below.
    bool ok = contents && zip_file_replace(a.archive, zip_uint64_t(index), contents, 0) == 0;
    if (!ok) {
        if (contents) zip_source_free(contents);
        error = std::string("cannot replace the archive's document: ") + zip_strerror(a.archive);
        zip_error_fini(&streamed.error);
        return false;
    }
    zip_source_keep(a.source);  // the rewritten archive is read back from it
    // This is where libzip draws on streamEntry, so streamed and document must still be alive.
    // Success frees the archive and its own hold on the source, leaving the one kept above.
    ok = zip_close(a.archive) == 0;
    if (!ok) error = std::string("cannot rewrite the archive: ") + zip_strerror(a.archive);
    zip_error_fini(&streamed.error);
    if (!ok) {
        zip_source_free(a.source);
        return false;
    }
    a.archive = nullptr;
    // From here packed's destructor frees the source, also when the checks below fail.
    packed.source = a.source;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(packed.source, &st) != 0 || zip_source_open(packed.source) != 0) {
        error = "cannot read the rewritten archive back";
        return false;
    }
    packed.bytes = size_t(st.size);
    return true;
}
