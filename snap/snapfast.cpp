// A snap run, phase by phase (the fast way; snapVertices at the end):
//   read     each vertex of both objects once through the host, on the calling
//            thread (the host is called on no other): first the object the
//            grid is built over (the base in the nearest mode, the target one
//            to one), then the other. All of a run's arrays are allocated at
//            the start; the page toucher (snappages) has the workers take
//            their first-touch faults while the first object is read.
//   build    the grid (snapgrid: columns of vertices sorted along the thinnest
//            axis) over the first object, on all threads (snapthreads).
//   query    nearest: every target asks the grid, shared out among the
//            workers. One to one: greedy in base order, choices worked out
//            ahead by the workers and walked in turn on the calling thread.
//            Where each target moves is kept per target vertex.
//   write    the moves, in vertex order, once each, on the calling thread,
//            while the workers end.
//   release  the run's big arrays, freed by the ending workers.
// Nothing is written until all the memory was had. When the fast way cannot
// get it, the lean way (snaplean) runs instead, with the same result.
#include "snap.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "ksSetBuffer.h"
#include "snapgrid.h"
#include "snaplean.h"
#include "snappages.h"
#include "snapthreads.h"
#include "snaptuning.h"

float rlim = 0.0f;
int ndot = 0;

namespace {

const int kFixedFlags = 500;

size_t vertexCount(MQObject obj) { return size_t(std::max(MQObj_GetVertexCount(obj), 0)); }

// Room for every vertex of an object, not yet touched.
SnapPoints roomFor(size_t count) { return SnapPoints(count); }

// Reads each vertex of the room's size once and keeps the referenced ones;
// those with a non-finite coordinate are never within range, so they stay
// out of the grid. With `available` (room for the room's size), marks there
// which vertices are referenced: the others are never taken.
void readVertices(MQObject obj, SnapPoints& vertices, PageToucher* toucher,
                  unsigned char* available = nullptr) {
    size_t kept = 0;
    int count = int(vertices.size());
    for (int i = 0; i < count; i++) {
        bool referenced = MQObj_GetVertexRefCount(obj, i) != 0;
        if (available) available[i] = referenced;
        if (!referenced) continue;
        MQPoint p;
        MQObj_GetVertex(obj, i, &p);
        if (!isFinitePosition(p)) continue;
        if (toucher) toucher->ready(kept);
        vertices[kept++] = SnapPoint{p.x, p.y, p.z, i};
    }
    vertices.resize(kept);
}

// Where each target vertex moves, in vertex order; a NaN position (no base
// vertex has one) for one that stays.
void markNoMoves(MQPoint* moves, size_t count, const SnapParallel& parallel) {
    const float stays = std::numeric_limits<float>::quiet_NaN();
    parallel.forEachPart(count, [moves, stays](size_t begin, size_t end) {
        std::fill(moves + begin, moves + end, MQPoint{stays, stays, stays});
    });
}

// The memory of a run but the moves: released by a worker as the workers end.
struct SnapRunMemory {
    std::unique_ptr<SnapGrid> grid;  // over the vertices read first
    SnapPoints second;               // the vertices read second
    SnapPoints scratch;              // for building the grid
};

// Reads both objects (through `readFirst`, then `readSecond`) and builds the
// grid over the first. All the memory is allocated at the start and touched
// by the workers while the first object is read; then the grid is built and
// the moves marked on all threads. `moves` has room for every target vertex.
std::shared_ptr<SnapRunMemory> readAndBuild(size_t firstCount,
                                            const std::function<void(SnapPoints&, PageToucher&)>& readFirst,
                                            size_t secondCount,
                                            const std::function<void(SnapPoints&)>& readSecond,
                                            bool removable, MQPoint* moves, size_t targetCount,
                                            const SnapParallel& parallel) {
    auto memory = std::make_shared<SnapRunMemory>();
    SnapPoints first = roomFor(firstCount);
    memory->second = roomFor(secondCount);
    memory->scratch = roomFor(firstCount);
    {
        PageToucher toucher(parallel, first,
                            {{memory->second.data(), secondCount * sizeof(SnapPoint)},
                             {memory->scratch.data(), firstCount * sizeof(SnapPoint)},
                             {moves, targetCount * sizeof(MQPoint)}});
        readFirst(first, toucher);
    }
    readSecond(memory->second);
    memory->grid.reset(new SnapGrid(std::move(first), rlim, removable, parallel, &memory->scratch));
    markNoMoves(moves, targetCount, parallel);
    return memory;
}

// Ends the workers, some of them releasing the run's memory meanwhile.
void finishReleasing(SnapWorkers& workers, std::shared_ptr<SnapRunMemory> memory) {
    auto grid = std::make_shared<std::unique_ptr<SnapGrid>>(std::move(memory->grid));
    auto second = std::make_shared<SnapPoints>(std::move(memory->second));
    auto scratch = std::make_shared<SnapPoints>(std::move(memory->scratch));
    workers.finish({[grid] { grid->reset(); }, [second] { SnapPoints().swap(*second); },
                    [scratch] { SnapPoints().swap(*scratch); }});
}

void moveOnto(MQPoint* moves, int target, const SnapPoint& onto) {
    moves[size_t(target)] = MQPoint{onto.x, onto.y, onto.z};
}

// Writes the moves in vertex order, which keeps the host's writes in
// neighbouring memory.
void writeMoves(MQObject target, const MQPoint* moves, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (std::isnan(moves[i].x)) continue;
        MQPoint position = moves[i];
        ndot++;
        MQObj_SetVertex(target, int(i), &position);
    }
}

// The slot of the base vertex target t moves onto, or -1 when it stays.
int movingOnto(const SnapGrid& grid, const SnapPoint& t) {
    float best = 0;
    SnapChoice chosen = grid.choose(MQPoint{t.x, t.y, t.z}, best);
    return chosen.slot >= 0 && best > 0 ? chosen.slot : -1;
}

// Whether most vertices lie within twice the range of the one before, as
// in meshes whose vertices come row by row.
bool followEachOtherClosely(const SnapPoints& points, double squaredRange, const SnapParallel& parallel) {
    std::atomic<size_t> close{0};
    parallel.forEachPart(points.size(), [&](size_t begin, size_t end) {
        size_t here = 0;
        for (size_t j = std::max<size_t>(begin, 1); j < end; j++) {
            double dx = double(points[j].x) - points[j - 1].x, dy = double(points[j].y) - points[j - 1].y,
                   dz = double(points[j].z) - points[j - 1].z;
            if (dx * dx + dy * dy + dz * dz <= 4 * squaredRange) here++;
        }
        close += here;
    });
    return 2 * close.load() > points.size();
}

// The grid is built over the base vertices while the targets are read; then
// it is only read, so the queries are shared out among threads. Targets that
// do not come row by row are asked with the grid memory of the queries a
// little ahead fetched. The moves are written afterwards, when the workers
// are already ending.
void snapNearest(MQObject target, MQObject base, SnapWorkers& workers) {
    const SnapParallel parallel(workers);
    size_t count = vertexCount(target);
    std::unique_ptr<MQPoint[]> moves(new MQPoint[count]);
    std::shared_ptr<SnapRunMemory> memory = readAndBuild(
        vertexCount(base),
        [base](SnapPoints& bases, PageToucher& toucher) { readVertices(base, bases, &toucher); }, count,
        [target](SnapPoints& targets) { readVertices(target, targets, nullptr); }, false, moves.get(), count,
        parallel);
    const SnapGrid& grid = *memory->grid;
    const SnapPoints& targets = memory->second;
    if (grid.empty()) return;
    const bool inRows = followEachOtherClosely(targets, rlim, parallel);
    parallel.forEachPart(targets.size(), [&](size_t begin, size_t end) {
        const size_t lookAhead = snapTuning::lookAhead;
        for (size_t t = begin; t < end; t++) {
            if (!inRows && t + 2 * lookAhead < end) grid.prefetchColumns(targets[t + 2 * lookAhead]);
            if (!inRows && t + lookAhead < end) grid.prefetchCandidates(targets[t + lookAhead]);
            int slot = movingOnto(grid, targets[t]);
            if (slot >= 0) moveOnto(moves.get(), targets[t].index, grid.point(slot));
        }
    });
    finishReleasing(workers, std::move(memory));
    writeMoves(target, moves.get(), count);
}

// Greedy in base order: each base vertex takes the target vertex the plain
// search would pick among those still free, and that one leaves the grid.
// The grid memory of the queries a little ahead is fetched while the current
// one runs.
// Base vertices [first, last).
void snapOneToOneInTurn(SnapGrid& grid, const SnapPoints& bases, size_t first, size_t last,
                        unsigned char* available, MQPoint* moves) {
    const size_t lookAhead = snapTuning::lookAhead;
    for (size_t j = first; j < last && !grid.empty(); j++) {
        if (j + 2 * lookAhead < last) grid.prefetchColumns(bases[j + 2 * lookAhead]);
        if (j + lookAhead < last) grid.prefetchCandidates(bases[j + lookAhead]);
        MQPoint q = {bases[j].x, bases[j].y, bases[j].z};
        float best = 0;
        SnapChoice chosen = grid.choose(q, best);
        if (chosen.slot < 0 || !(best > 0)) continue;
        available[chosen.index] = 0;
        moveOnto(moves, chosen.index, bases[j]);
        grid.remove(chosen);
    }
}

struct Foresight {
    SnapChoice chosen;
    float best = 0;
};

// What base vertices [first, first + ahead.size()) would choose if no more
// target vertices were taken, worked out by several threads at once while
// the grid stands still; in the order given for the round (`order` from
// `first` on), which keeps the search in neighbouring memory, fetching the
// grid memory of the queries a little ahead.
void chooseAhead(const SnapGrid& grid, const SnapPoints& bases, size_t first, std::vector<Foresight>& ahead,
                 const uint32_t* order, const SnapFilter* filter, const SnapParallel& parallel) {
    parallel.forEachPart(ahead.size(), [&](size_t begin, size_t end) {
        const size_t lookAhead = snapTuning::lookAhead;
        for (size_t t = begin; t < end; t++) {
            if (t + 3 * lookAhead < end) __builtin_prefetch(&bases[order[first + t + 3 * lookAhead]]);
            if (t + 2 * lookAhead < end) grid.prefetchColumns(bases[order[first + t + 2 * lookAhead]]);
            if (t + lookAhead < end) grid.prefetchCandidates(bases[order[first + t + lookAhead]]);
            size_t j = order[first + t];
            const SnapPoint& q = bases[j];
            Foresight& foresight = ahead[j - first];
            foresight.chosen = grid.choose(MQPoint{q.x, q.y, q.z}, foresight.best, filter);
        }
    });
}

// Where base vertices that follow each other lie close together (meshes
// whose vertices come row by row), neighbours in base order compete for the
// same targets, and choices made each on its own are often lost. So there
// each worker walks whole blocks of base vertices in turn, passing over the
// targets its block has taken so far. Such a choice still holds when its
// target is free: the targets the block took ahead are all taken by then
// (by the same base vertex, or by another when that one's choice was lost),
// and taking still others does not change it.
void chooseAheadInBlocks(const SnapGrid& grid, const SnapPoints& bases, size_t first,
                         std::vector<Foresight>& ahead, const unsigned char* available,
                         const SnapParallel& parallel) {
    const size_t block = std::max<size_t>(parallel.settings().aheadBlock, 1);
    size_t blocks = (ahead.size() + block - 1) / block;
    parallel.forEachPart(
        blocks,
        [&](size_t firstBlock, size_t lastBlock) {
            SnapTakenSet takenAhead(block);
            SnapFilter passTaken = {available, &takenAhead};
            for (size_t b = firstBlock; b < lastBlock; b++) {
                takenAhead.clear();
                for (size_t k = b * block; k < std::min(ahead.size(), (b + 1) * block); k++) {
                    const SnapPoint& q = bases[first + k];
                    Foresight& foresight = ahead[k];
                    foresight.chosen = grid.choose(MQPoint{q.x, q.y, q.z}, foresight.best, &passTaken);
                    if (foresight.chosen.slot >= 0 && foresight.best > 0)
                        takenAhead.insert(foresight.chosen.index);
                }
            }
        },
        ahead.size());
}

// Puts the moves of a round's first `walked` base vertices (their final
// choices in `ahead`) in vertex order, on all threads: the walk itself then
// touches only `available`.
void writeMovesOfRound(const std::vector<Foresight>& ahead, size_t walked, const SnapPoints& bases,
                       size_t first, MQPoint* moves, const SnapParallel& parallel) {
    parallel.forEachPart(walked, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++)
            if (ahead[k].chosen.slot >= 0 && ahead[k].best > 0)
                moveOnto(moves, ahead[k].chosen.index, bases[first + k]);
    });
}

// Whether the choices made ahead are mostly lost, judged once a few thousand
// base vertices of the round are walked: then asking the grid again for each
// costs more than walking in turn.
bool mostLost(size_t lost, size_t walked) { return walked >= snapTuning::judgedAfter && 2 * lost > walked; }

// The same greedy walk, a round of base vertices at a time, with their
// choices worked out ahead at the start of the round. Taking target vertices
// only removes candidates, and the search ends on the highest index among the
// lowest one rounding to the smallest rounded distance and the later ones
// lying exactly below it; taking others changes neither that distance nor
// that index. So a choice made ahead holds when nothing was in range or its
// vertex is still free; otherwise the grid is asked again. Short rounds keep
// such second asks few when the base order is shuffled. Where base vertices
// crowd round few targets most choices are lost: once more than half of a
// round's are, the rest is walked in turn.
// Without copies in the grid, the vertices taken stay in it for a while:
// every ask passes over them, and whether a choice holds is told by
// `available` alone, which is far smaller than the grid. Once they are a
// good part of it they leave it together, on all threads.
void snapOneToOneAhead(SnapGrid& grid, const SnapPoints& bases, unsigned char* available, MQPoint* moves,
                       const SnapParallel& parallel) {
    const bool together = !grid.hasCopies();
    const SnapFilter passTaken = {available};
    const SnapFilter* filter = together ? &passTaken : nullptr;
    const bool inBlocks = together && followEachOtherClosely(bases, rlim, parallel);
    // Choices worked out in blocks are lost mostly where blocks meet, not
    // because the grid has changed since the round began: longer rounds,
    // after a first one as short as the others' (it may show that most
    // choices are lost).
    const size_t shortRound = std::max(bases.size() / snapTuning::roundsPerRun,
                                       std::max(parallel.settings().shortestRound, size_t(1)));
    const size_t round =
        inBlocks ? std::max(bases.size() / snapTuning::roundsPerRunInBlocks, shortRound) : shortRound;
    SnapOrder order;
    if (!inBlocks) order = grid.orderInRounds(bases, round, parallel);
    std::vector<Foresight> ahead;
    size_t stillInGrid = 0;
    for (size_t first = 0; first < bases.size() && !grid.empty(); first += ahead.size()) {
        ahead.resize(std::min(first == 0 ? shortRound : round, bases.size() - first));
        size_t lost = 0;
        if (inBlocks)
            chooseAheadInBlocks(grid, bases, first, ahead, available, parallel);
        else
            chooseAhead(grid, bases, first, ahead, order.data(), filter, parallel);
        const size_t lookAhead = snapTuning::lookAhead;
        size_t walked = 0;  // the round's base vertices walked
        for (size_t k = 0; k < ahead.size(); k++, walked++) {
            if (mostLost(lost, walked)) break;
            if (together) {
                if (k + lookAhead < ahead.size() && ahead[k + lookAhead].chosen.slot >= 0)
                    __builtin_prefetch(&available[ahead[k + lookAhead].chosen.index]);
            } else {
                if (grid.empty()) break;
                if (k + 2 * lookAhead < ahead.size()) grid.prefetchSlot(ahead[k + 2 * lookAhead].chosen);
                if (k + lookAhead < ahead.size()) grid.prefetchColumnOf(ahead[k + lookAhead].chosen);
            }
            SnapChoice chosen = ahead[k].chosen;
            float best = ahead[k].best;
            bool stillHolds =
                chosen.slot < 0 || (together ? available[chosen.index] != 0 : grid.holds(chosen));
            if (!stillHolds) {
                lost++;
                MQPoint q = {bases[first + k].x, bases[first + k].y, bases[first + k].z};
                chosen = grid.choose(q, best, filter);
                ahead[k] = Foresight{chosen, best};
            }
            if (chosen.slot < 0 || !(best > 0)) continue;
            available[chosen.index] = 0;
            if (together) {
                stillInGrid++;
            } else {
                moveOnto(moves, chosen.index, bases[first + k]);
                grid.remove(chosen);
            }
        }
        if (together) writeMovesOfRound(ahead, walked, bases, first, moves, parallel);
        bool inTurnNext = mostLost(lost, walked) || 2 * lost > ahead.size();
        if (together && (inTurnNext || 4 * stillInGrid > grid.size())) {
            grid.removeUnavailable(available, parallel);
            stillInGrid = 0;
        }
        if (inTurnNext) {
            snapOneToOneInTurn(grid, bases, first + walked, bases.size(), available, moves);
            return;
        }
    }
}

// The target vertices are read first and their grid built while the base
// vertices are read, so that the grid memory of the queries a little ahead
// can be fetched, or their choices worked out ahead by threads.
// Each target vertex is taken at most once, so the moves can be written at
// the end, in vertex order, when the workers are already ending.
void snapOneToOneThroughGrid(MQObject target, MQObject base, unsigned char* available, size_t count,
                             SnapWorkers& workers) {
    const SnapParallel parallel(workers);
    std::unique_ptr<MQPoint[]> moves(new MQPoint[count]);
    std::shared_ptr<SnapRunMemory> memory = readAndBuild(
        count,
        [target, available](SnapPoints& targets, PageToucher& toucher) {
            readVertices(target, targets, &toucher, available);
        },
        vertexCount(base), [base](SnapPoints& bases) { readVertices(base, bases, nullptr); }, true,
        moves.get(), count, parallel);
    SnapGrid& grid = *memory->grid;
    const SnapPoints& bases = memory->second;
    if (grid.empty()) return;
    if (parallel.partsFor(bases.size()) > 1)
        snapOneToOneAhead(grid, bases, available, moves.get(), parallel);
    else
        snapOneToOneInTurn(grid, bases, 0, bases.size(), available, moves.get());
    finishReleasing(workers, std::move(memory));
    writeMoves(target, moves.get(), count);
}

void snapOneToOne(MQObject target, MQObject base, SnapWorkers& workers) {
    unsigned char fixed[kFixedFlags];
    unsigned char* allocated = nullptr;
    int count = MQObj_GetVertexCount(target);
    unsigned char* available = ksSetBuffer(count, sizeof fixed, fixed, &allocated);
    std::unique_ptr<unsigned char[]> release(allocated);
    snapOneToOneThroughGrid(target, base, available, size_t(std::max(count, 0)), workers);
}

}  // namespace

bool snapVertices(MQObject target, MQObject base, bool one2one) {
    // No squared distance is both within such a range and above 0.
    if (!(rlim > 0)) return true;
    // The fast way writes nothing until it has all it needs, so when it
    // fails the lean way starts from the untouched document.
    try {
        SnapWorkers workers(size_t(std::max(MQObj_GetVertexCount(target), MQObj_GetVertexCount(base))));
        if (one2one)
            snapOneToOne(target, base, workers);
        else
            snapNearest(target, base, workers);
        return true;
    } catch (...) {
    }
    try {
        snapVerticesLean(target, base, one2one);
        return true;
    } catch (...) {
        return false;
    }
}
