// The functions the page's worker calls in the WebAssembly module. One
// document is open at a time; what a call returns stays valid until the
// next call of the same kind. Bytes and arrays are passed as pointers into
// the module's memory with their sizes; the worker reads every pointer and
// size as unsigned (past 2 GiB they arrive as negative numbers). Long calls
// tell the worker's onOpenProgress and onSnapProgress how far they are.
#include <cstdlib>
#include <new>
#include <string>

#include <emscripten/emscripten.h>

#include "faces.h"
#include "snapglue.h"

// The worker's callbacks; a snap stops when onSnapProgress returns true.
EM_JS(void, glue_open_progress, (double done), { Module["onOpenProgress"](done); });
EM_JS(int, glue_snap_progress, (double done), { return Module["onSnapProgress"](done) ? 1 : 0; });

namespace {

SnapDocument document;
MqoError openError;
GluePreview lastPreview;
std::vector<int32_t> lastTriangles;
std::string lastSaved;

const MqoObject* object(int slot) {
    const auto& objects = document.document().objects;
    return slot >= 0 && size_t(slot) < objects.size() ? &objects[size_t(slot)] : nullptr;
}

}  // namespace

extern "C" {

// Takes the `size` bytes at `bytes` (from malloc) and frees them; 1 when the
// document was read, 0 when it was refused (see glue_error_*). A document
// too large for the module's memory is refused too, and the module lives on.
EMSCRIPTEN_KEEPALIVE int glue_open(char* bytes, size_t size) {
    try {
        std::string text(bytes, size);
        std::free(bytes);
        bytes = nullptr;
        const double total = double(size > 0 ? size : 1);
        return document.open(std::move(text), openError,
                             [total](size_t done) { glue_open_progress(double(done) / total); })
                   ? 1
                   : 0;
    } catch (const std::bad_alloc&) {
        std::free(bytes);
        document = SnapDocument();
        openError = MqoError{0, "not enough memory to read the document"};
        return 0;
    }
}
EMSCRIPTEN_KEEPALIVE size_t glue_error_line() { return openError.line; }
EMSCRIPTEN_KEEPALIVE const char* glue_error_why() { return openError.why.c_str(); }
// The reason's length: it may hold any byte of the document, NUL included.
EMSCRIPTEN_KEEPALIVE size_t glue_error_why_size() { return openError.why.size(); }

EMSCRIPTEN_KEEPALIVE const char* glue_code_page() { return document.document().codePage.c_str(); }
EMSCRIPTEN_KEEPALIVE size_t glue_code_page_line() { return document.document().codePageLine; }
EMSCRIPTEN_KEEPALIVE int glue_object_count() { return int(document.document().objects.size()); }
// Of a slot that holds no object: an empty name, no vertices.
EMSCRIPTEN_KEEPALIVE const char* glue_object_name(int slot) {
    return object(slot) ? object(slot)->name.data() : "";
}
EMSCRIPTEN_KEEPALIVE size_t glue_object_name_size(int slot) {
    return object(slot) ? object(slot)->name.size() : 0;
}
EMSCRIPTEN_KEEPALIVE int glue_object_visible(int slot) { return object(slot) && object(slot)->visible; }
EMSCRIPTEN_KEEPALIVE int glue_object_locked(int slot) { return object(slot) && object(slot)->locked; }
EMSCRIPTEN_KEEPALIVE size_t glue_object_vertices(int slot) {
    return object(slot) ? object(slot)->positions.size() : 0;
}
// Vertices that faces name: only they move and are moved onto.
EMSCRIPTEN_KEEPALIVE size_t glue_object_referenced(int slot) {
    if (!object(slot)) return 0;
    size_t n = 0;
    for (int refs : object(slot)->refCounts) n += refs > 0;
    return n;
}
EMSCRIPTEN_KEEPALIVE size_t glue_object_faces(int slot) { return object(slot) ? object(slot)->faces : 0; }
// Per vertex, the face corners that name it.
EMSCRIPTEN_KEEPALIVE const int* glue_object_ref_counts(int slot) {
    return object(slot) ? object(slot)->refCounts.data() : nullptr;
}
// The object's faces as triangles (glue_triangles_size indices); 0 when
// the memory ran short.
EMSCRIPTEN_KEEPALIVE const int32_t* glue_object_triangles(int slot) {
    try {
        lastTriangles = std::vector<int32_t>();
        if (object(slot))
            lastTriangles =
                objectTriangles(document.text(), object(slot)->line, object(slot)->positions.size());
    } catch (const std::bad_alloc&) {
        lastTriangles = std::vector<int32_t>();
    }
    return lastTriangles.data();
}
EMSCRIPTEN_KEEPALIVE size_t glue_triangles_size() { return lastTriangles.size(); }
// x, y, z per vertex, as read.
EMSCRIPTEN_KEEPALIVE const float* glue_object_positions(int slot) {
    return object(slot) ? reinterpret_cast<const float*>(object(slot)->positions.data()) : nullptr;
}

// A GlueCheck; with 0, glue_preview_* tell the moves.
EMSCRIPTEN_KEEPALIVE int glue_preview(int target, int base, double range, int one2one) {
    try {
        lastPreview = GluePreview();
        lastPreview = document.preview(target, base, range, one2one != 0,
                                       [](double done) { return glue_snap_progress(done) != 0; });
    } catch (const std::bad_alloc&) {
        lastPreview = GluePreview();
        lastPreview.check = GlueCheck::memoryShort;
    }
    return int(lastPreview.check);
}
EMSCRIPTEN_KEEPALIVE int glue_preview_moved() { return lastPreview.moved; }
EMSCRIPTEN_KEEPALIVE size_t glue_preview_size() { return lastPreview.vertices.size(); }
EMSCRIPTEN_KEEPALIVE const int32_t* glue_preview_vertices() { return lastPreview.vertices.data(); }
EMSCRIPTEN_KEEPALIVE const int32_t* glue_preview_bases() { return lastPreview.bases.data(); }

// A GlueCheck; with 0, glue_saved_* hold the document as the tool writes it.
EMSCRIPTEN_KEEPALIVE int glue_save(int target, int base, double range, int one2one) {
    GlueCheck check;
    try {
        lastSaved = std::string();
        lastSaved = document.save(target, base, range, one2one != 0, check);
    } catch (const std::bad_alloc&) {
        lastSaved = std::string();
        check = GlueCheck::memoryShort;
    }
    return int(check);
}
EMSCRIPTEN_KEEPALIVE const char* glue_saved_bytes() { return lastSaved.data(); }
EMSCRIPTEN_KEEPALIVE size_t glue_saved_size() { return lastSaved.size(); }
}
