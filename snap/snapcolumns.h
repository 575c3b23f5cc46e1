// A grid of columns over one object's vertices that answers, for a query
// position, exactly the vertex that the exhaustive snap search would choose.
// The columns run along the axis of the smallest extent; inside a column the
// vertices are sorted along it, and copies of one position share a slot, so
// that many coincident vertices cost no more than one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "snapcandidates.h"
#include "snapchoice.h"
#include "snapengine.h"
#include "snapfilter.h"
#include "snapmemory.h"
#include "snapslots.h"

class SnapParallel;
class SnapSearch;

class SnapColumns : public SnapSlots {
public:
    SnapColumns(SnapPoints candidates, float squaredRange, bool removable)
        : SnapSlots(std::move(candidates), squaredRange, removable) {}
    // Sorts the candidates into columns; with `onlyIfServing`, false when
    // columns would not serve (see SnapGrid), the candidates then all kept,
    // perhaps in another order, for the tree. `scratch` is room for as many
    // points again.
    bool build(SnapPoints& scratch, bool onlyIfServing, const SnapParallel& parallel);
    // Gives the candidates up after build() said no.
    SnapPoints release() { return std::move(points); }

    SnapChoice choose(const SnapPosition& q, float& best, const SnapFilter* filter, uint64_t* steps) const;
    SnapCandidates candidates(const SnapPosition& q, const SnapFilter* filter) const;
    void remove(const SnapChoice& chosen);
    size_t removeUnavailable(const unsigned char* available, const SnapParallel& parallel);
    void prefetchColumns(const SnapPoint& p) const;
    void prefetchCandidates(const SnapPoint& p) const;
    void prefetchColumnOf(const SnapChoice& chosen) const;
    SnapOrder orderInRounds(const SnapPoints& queries, size_t round, const SnapParallel& parallel) const;

private:
    // The first and the last of the (at most) three columns around p in each
    // of the (at most) three rows around it.
    struct NeighbourRows {
        size_t first[3], last[3];
        int count;
    };
    NeighbourRows neighbourRows(const SnapPoint& p) const;
    struct Square {
        int low[2], high[2];
    };
    struct Window {
        double low, high;
    };
    struct Strips;

    void chooseColumns(float rlim, const SnapParallel& parallel);
    bool sortIntoColumns(SnapPoints& scratch, bool onlyIfServing, const SnapParallel& parallel);
    bool anyCopies(const SnapArray<uint32_t>& start, const SnapParallel& parallel) const;
    void mergeCoincident(SnapArray<uint32_t>& start, const SnapParallel& parallel);
    Strips stripsFor(size_t items, const SnapParallel& parallel) const;
    std::vector<uint32_t> groupByStrip(const SnapPoints& items, const Strips& strips, SnapPoint* scratch,
                                       const SnapParallel& parallel) const;
    bool groupByColumn(SnapPoints& items, SnapArray<uint32_t>& start, SnapPoints& scratch, bool onlyIfServing,
                       const SnapParallel& parallel) const;
    void sortColumns(SnapPoints& items, const SnapArray<uint32_t>& start, size_t first, size_t last,
                     uint32_t lastEnd) const;
    int columnCoordinate(double value, int side) const;
    size_t columnOf(const SnapPoint& p) const;
    bool squareAround(const SnapPosition& q, double bound, Square& square) const;
    Window windowAround(const SnapPosition& q, double bound) const;
    template <int Axis>
    void considerColumnAlong(size_t column, const SnapPosition& q, const Window& window,
                             SnapSearch& search) const;
    void find(const SnapPosition& q, SnapSearch& search) const;
    void searchInSquare(const SnapPosition& q, const Square& square, SnapSearch& search) const;
    void considerStretch(uint32_t begin, uint32_t end, const SnapPosition& q, SnapSearch& search) const;
    void considerColumn(size_t column, const SnapPosition& q, const Window& window, SnapSearch& search) const;
    void compactColumn(size_t column);

    struct ColumnRange {
        uint32_t start, end;  // the column's slots in `points`; removed ones close up at times
        uint32_t dead;        // removed slots still inside, kept beside them: a query has it at hand
    };
    SnapArray<ColumnRange> columns;
    int sideAxis[2] = {0, 1};  // the axes across the columns
    int alongAxis = 2;         // the axis the columns run along
    double origin[2] = {0, 0};
    double inverseCellSize = 1;
    int dimension[2] = {1, 1};
};
