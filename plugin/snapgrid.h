// A sparse uniform grid over one object's vertices that answers, for a query
// position, exactly the vertex that the exhaustive snap search would choose.
// Portable: no Windows headers, so it is tested and measured natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mqtypes.h"

struct SnapPoint {
    float x, y, z;
    int index;  // the vertex index in its object; -1 once removed
};

// Whether every coordinate is finite: others are never within range.
bool isFinitePosition(const MQPoint& p);

class SnapGrid {
public:
    // Takes the candidate vertices (finite positions only) and the squared
    // range the queries will use.
    SnapGrid(std::vector<SnapPoint> candidates, float rlim);

    bool empty() const { return liveCount == 0; }

    // The candidate the exhaustive search would end on for position q (finite),
    // or -1 when none is within range; `best` receives the best squared
    // distance as that search stores it. The result is a slot for point() and
    // remove(), not a vertex index.
    int choose(const MQPoint& q, float& best) const;
    const SnapPoint& point(int slot) const { return points[size_t(slot)]; }
    // Takes a chosen candidate out of every later query.
    void remove(int slot);

private:
    struct Cell {
        uint64_t key;
        uint32_t start;  // first slot of the cell's candidates in `points`
        uint32_t count;  // live candidates; removed ones follow them
    };
    struct CellBox {
        int low[3], high[3];
    };
    class Choice;

    void chooseCellSize(float rlim);
    void groupByCell();
    int cellCoordinate(double value, int axis) const;
    uint64_t keyOf(const int cell[3]) const;
    size_t slotOf(const int cell[3]) const;
    size_t findOrAdd(const SnapPoint& p);
    size_t findSlot(const int cell[3]) const;
    bool boxAround(const MQPoint& q, double bound, CellBox& box) const;
    void considerCell(const Cell& cell, const MQPoint& q, Choice& choice) const;
    void considerAll(const MQPoint& q, Choice& choice) const;

    std::vector<SnapPoint> points;
    std::vector<Cell> cells;  // open addressing; an unused cell has key kNoKey
    size_t mask = 0;
    size_t liveCount = 0;
    double rlim = 0;
    float initialBest = 0;
    double origin[3] = {0, 0, 0};
    double inverseCellSize = 1;
    int dimension[3] = {1, 1, 1};
};
