// A source over positions the caller already holds in an array of floats:
// x, y, z at the start of each of `count` records of `stride` floats (3 for
// packed positions; more where each record holds other data after them),
// and, optionally, one byte per vertex that says whether it is referenced
// (0: it takes no part). Nothing is copied; the arrays must outlive the run.
#pragma once

#include <cstddef>

#include "snapengine.h"

class SnapArraySource : public SnapSource {
public:
    SnapArraySource(const float* xyz, size_t count, size_t stride = 3, const unsigned char* used = nullptr)
        : xyz(xyz), vertices(count), stride(stride), used(used) {}

    size_t count() const override { return vertices; }
    bool referenced(size_t vertex) const override { return !used || used[vertex] != 0; }
    SnapPosition position(size_t vertex) const override {
        const float* p = xyz + vertex * stride;
        return SnapPosition{p[0], p[1], p[2]};
    }
    void read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const override {
        for (size_t k = 0; k < n; k++) {
            referenced[k] = this->referenced(first + k);
            if (referenced[k]) positions[k] = position(first + k);
        }
    }

private:
    const float* xyz;
    size_t vertices, stride;
    const unsigned char* used;
};
