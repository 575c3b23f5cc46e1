// The sources' default batch read and the source over float arrays.
#include <cstring>

#include "snapengine.h"

void SnapSource::read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const {
    for (size_t k = 0; k < n; k++) {
        referenced[k] = this->referenced(first + k);
        if (referenced[k]) positions[k] = position(first + k);
    }
}

SnapArraySource::SnapArraySource(const float* xyz, size_t count, size_t stride, const unsigned char* used)
    : xyz(xyz), vertices(count), stride(stride), used(used) {}

SnapArraySource::SnapArraySource(const float* xyz, size_t count, size_t stride, const int* useCounts)
    : xyz(xyz), vertices(count), stride(stride), useCounts(useCounts) {}

bool SnapArraySource::referenced(size_t vertex) const {
    if (used) return used[vertex] != 0;
    return !useCounts || useCounts[vertex] != 0;
}

// Copied, not read through a pointer to floats: a caller's records may sit
// at any byte.
SnapPosition SnapArraySource::position(size_t vertex) const {
    SnapPosition p;
    std::memcpy(&p, xyz + vertex * stride, sizeof p);
    return p;
}

void SnapArraySource::read(size_t first, size_t n, unsigned char* referencedOut,
                           SnapPosition* positions) const {
    for (size_t k = 0; k < n; k++) {
        referencedOut[k] = referenced(first + k);
        if (referencedOut[k]) positions[k] = position(first + k);
    }
}
