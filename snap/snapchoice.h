// The choice of a vertex a search ends on, now or worked out ahead.
#pragma once

// What choose() found: a slot for point() and remove(), and the vertex index
// the exhaustive search would end on (one of the copies at that position).
struct SnapChoice {
    int slot = -1;
    int index = -1;
    int part = 0;  // which of several grids over one object's vertices holds the slot
};

// A choice worked out ahead of its turn, with the best distance it found.
struct SnapAhead {
    SnapChoice chosen;
    float best = 0;
};
