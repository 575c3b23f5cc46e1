// The faces of an object as triangles, for the page's shaded view: the
// document reader keeps only how often each vertex is named, so the face
// chunks are read again here from the document the reader accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Each face of three corners or more, as a fan of triangles over its
// corners (three vertex indices each, every one below `vertices`), for the
// object whose Object line is line `objectLine` (counting from 1) of `text`.
// Faces of one or two corners have no area and are left out.
std::vector<int32_t> objectTriangles(const std::string& text, size_t objectLine, size_t vertices);
