// A snap run, phase by phase (the fast way; snapFast at the end):
//   read     each vertex of both objects once from its source, on the calling
//            thread (sources are called on no other): first the object the
//            grid is built over (the base in the nearest mode, the target one
//            to one), then the other. The run's big arrays (both objects'
//            vertices, the grid's build room, the moves) are allocated at
//            the start; the page toucher (snappages) has the workers take
//            their first-touch faults while the first object is read.
//   build    the grid (snapgrid: columns of vertices sorted along the thinnest
//            axis, or a tree of boxes where columns would make queries long)
//            over the first object, on all threads (snapthreads).
//   query    nearest: every target asks the grid, shared out among the
//            workers. One to one: greedy in base order, choices worked out
//            ahead by the workers and walked in turn on the calling thread.
//            Where each target moves is kept per target vertex.
//   fall     where the index has spent more than the scan over every pair
//            (snapscan) would have on the queries it settled, and a margin
//            besides, the grid is dropped, its object read again and the
//            queries left (nearest: the targets not asked; one to one: the
//            base vertices not yet walked) finished by the scan.
//   hand over the moves, kept per target vertex, to the caller, who writes
//            them while the workers end.
//   release  the run's big arrays, freed by the ending workers.
// Between its steps and its jobs' pieces the calling thread reports the
// run's progress and looks for a stop (snapwatch). Nothing is handed over
// until all the memory was had (the scan's moves are had when it starts).
// When the fast way cannot get it, the lean way (snaplean) runs instead,
// with the same result.
#include "snapfast.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "snapfreeset.h"
#include "snapgrid.h"
#include "snaplookahead.h"
#include "snappages.h"
#include "snapscan.h"
#include "snapthreads.h"
#include "snaptuning.h"

namespace {

using FastMove = SnapFound::FastMove;

void beforeAllocation(const SnapWaySettings& settings) {
    if (settings.beforeAllocation) settings.beforeAllocation();
}

// A count of elements that no array can hold is a shortage like any other.
template <class T>
void needRoom(size_t count) {
    if (count > size_t(INT32_MAX) || count > std::numeric_limits<size_t>::max() / 2 / sizeof(T))
        throw std::bad_alloc();
}

// Room for every vertex of an object, not yet touched.
SnapPoints roomFor(size_t count, const SnapWaySettings& settings) {
    beforeAllocation(settings);
    needRoom<SnapPoint>(count);
    return SnapPoints(count);
}

// Reads each vertex of the room's size once, a batch at a time, and keeps
// the referenced ones; those with a non-finite coordinate are never within
// range, so they stay out of the grid. With `available` (room for the room's
// size), marks there which vertices are referenced: the others are never
// taken. Reports between batches.
void readVertices(const SnapSource& source, SnapPoints& vertices, PageToucher* toucher,
                  const SnapParallel& parallel, unsigned char* available = nullptr) {
    const size_t batch = snapTuning::readBatch;
    unsigned char referenced[batch];
    SnapPosition positions[batch];
    size_t kept = 0, count = vertices.size();
    for (size_t first = 0; first < count; first += batch) {
        parallel.at(double(first) / double(count), double(first) / double(count));
        parallel.tick();
        size_t n = std::min(batch, count - first);
        source.read(first, n, referenced, positions);
        if (available) std::copy(referenced, referenced + n, available + first);
        for (size_t k = 0; k < n; k++) {
            if (!referenced[k]) continue;
            const SnapPosition& p = positions[k];
            if (!isFinitePosition(p)) continue;
            if (toucher) toucher->ready(kept);
            vertices[kept++] = SnapPoint{p.x, p.y, p.z, int(first + k)};
        }
    }
    vertices.resize(kept);
}

// Where each target vertex moves, in vertex order; base vertex -1 for one
// that stays.
void markNoMoves(FastMove* moves, size_t count, const SnapParallel& parallel) {
    parallel.forEachPart(count, [moves](size_t begin, size_t end) {
        std::fill(moves + begin, moves + end, FastMove{SnapPosition{0, 0, 0}, -1});
    });
}

// The memory of a run but the moves: released by a worker as the workers end.
struct SnapRunMemory {
    std::unique_ptr<SnapGrid> grid;  // over the vertices read first
    SnapPoints second;               // the vertices read second
    SnapPoints scratch;              // for building the grid
};

// Reads both objects, `first` (the one the grid is built over; its
// referenced vertices marked in `available` when given) and then `second`,
// and builds the grid. The big arrays (the vertices, the build room, the
// moves) are allocated at the start and touched by the workers while the
// first object is read; then the grid is built, allocating its own columns
// or boxes, and the moves marked on all threads. Later phases allocate too:
// one to one, the rounds' lists and the tree's positions in index order
// (lookInIndexOrder); the fall, the scan's room and moves. `moves` has room for every target vertex.
std::shared_ptr<SnapRunMemory> readAndBuild(const SnapSource& first, size_t firstCount,
                                            const SnapSource& second, size_t secondCount,
                                            unsigned char* available, float squaredRange, bool removable,
                                            FastMove* moves, size_t targetCount, const SnapParallel& parallel,
                                            const SnapWaySettings& settings) {
    auto memory = std::make_shared<SnapRunMemory>();
    SnapPoints firstPoints = roomFor(firstCount, settings);
    memory->second = roomFor(secondCount, settings);
    memory->scratch = roomFor(firstCount, settings);
    {
        PageToucher toucher(parallel, firstPoints,
                            {{memory->second.data(), secondCount * sizeof(SnapPoint)},
                             {memory->scratch.data(), firstCount * sizeof(SnapPoint)},
                             {moves, targetCount * sizeof(FastMove)}});
        parallel.stretch(0, 0.15);
        readVertices(first, firstPoints, &toucher, parallel, available);
    }
    parallel.stretch(0.15, 0.3);
    readVertices(second, memory->second, nullptr, parallel);
    parallel.stretch(0.3, 0.4);
    memory->grid.reset(new SnapGrid(std::move(firstPoints), squaredRange, removable, parallel,
                                    &memory->scratch, settings.layout, &memory->second));
    markNoMoves(moves, targetCount, parallel);
    if (settings.inFastWay) settings.inFastWay();
    parallel.stretch(0.4, 1);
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

// `onto` at the position of base vertex `baseVertex` (of the copies of one
// position, a slot holds one index, not always the one chosen).
void moveOnto(FastMove* moves, int target, const SnapPoint& onto, int baseVertex) {
    moves[size_t(target)] = FastMove{SnapPosition{onto.x, onto.y, onto.z}, baseVertex};
}

// Where the index cannot prune (every candidate rounding to one distance, a
// range wider than the model), its walks cost more per pair than the scan
// over every pair. So the index may spend what the scan would have spent on
// the queries it has settled, and a margin besides; once it spends more,
// the run hands the queries left to the scan, and no input costs more than
// the scan and that margin. Work is counted in steps of the index, a step
// costing what snapTuning::scanPairsPerStep pairs of the scan do. The grid
// counts its queries' steps; what the run does besides (the lists'
// bookkeeping, the boxes counted afresh) is charged here, and so are the
// steps the calling thread takes alone while the workers wait: those cost
// the run as much as `threads` steps shared out, for the scan runs on all
// threads.
// One to one, the walk settles base vertices in base order on the calling
// thread, which sets the grid's limit between jobs as it goes (settle).
// Nearest, the workers settle queries in any order and ask overAt() with
// the count settled so far.
class IndexBudget {
public:
    IndexBudget(SnapGrid& grid, size_t queries, size_t candidates, unsigned threads,
                const SnapWaySettings& settings)
        : grid(grid), threads(std::max(threads, 1u)), countedFrom(settings.indexStepsCountedFrom) {
        double pairs = double(queries) * double(candidates);
        margin = stepsOf(settings.indexStepsPerScanPair * pairs);
        perQuery = double(candidates) / snapTuning::scanPairsPerStep;
        apply();
    }

    // Work the grid does not count, in steps shared out, or in the calling
    // thread's own steps.
    void charge(uint64_t steps) {
        charged = steps > UINT64_MAX - charged ? UINT64_MAX : charged + steps;
        apply();
    }
    void chargeAlone(uint64_t steps) { charge(times(steps, threads)); }

    // One to one: the base vertices before `position` in base order are
    // settled (between jobs).
    void settle(size_t position) {
        settled = position;
        apply();
    }
    // Whether the work ran out, the walk standing at `position`, the base
    // vertices before it settled. Once it has, it stays so (and the grid's
    // limit at nothing), the walk stopped where it stood then.
    // Between base vertices the limit is set afresh only when the grid
    // finds it passed (a look at its count otherwise); at a round's start
    // always, before the round's choices are worked out ahead: those stop
    // where the limit is passed, and the walk must then find it passed at
    // the round's first base vertex too.
    bool roundRunOut(size_t first) {
        if (stopped) return true;
        settle(first);
        return runOutAt(first);
    }
    bool runOutAt(size_t position) {
        if (stopped) return true;
        if (!grid.overWorkLimit()) return false;
        settle(position);
        if (!grid.overWorkLimit()) return false;
        stopped = true;
        stoppedAt = position;
        apply();
        return true;
    }
    bool ranOut() const { return stopped; }
    // Where the walk in base order stood when the work ran out: the choices
    // of the base vertices before it are final, and no other took a target.
    size_t settledBases() const { return stoppedAt; }

    // Nearest, on any thread: whether the work ran out with `answered`
    // queries settled.
    bool overAt(size_t answered) const { return grid.workCounted() > allowed(answered); }

    // From its making to its end, the grid's steps are the calling
    // thread's alone (jobs it shares out meanwhile count at the same
    // weight; they are a small part). Not nested.
    class Alone {
    public:
        explicit Alone(IndexBudget& budget) : budget(budget) {
            budget.aloneFrom = budget.grid.workCounted();
            budget.alone = true;
            budget.apply();
        }
        ~Alone() {
            uint64_t done = budget.grid.workCounted() - budget.aloneFrom;
            budget.alone = false;
            budget.charge(times(done, budget.threads - 1));
        }
        Alone(const Alone&) = delete;
        Alone& operator=(const Alone&) = delete;

    private:
        IndexBudget& budget;
    };

private:
    static uint64_t times(uint64_t steps, unsigned weight) {
        return weight != 0 && steps > UINT64_MAX / weight ? UINT64_MAX : steps * weight;
    }
    static uint64_t stepsOf(double steps) { return steps < 1.8e19 ? uint64_t(steps) : UINT64_MAX; }
    // The steps the grid may have counted with `answered` queries settled.
    uint64_t allowed(size_t answered) const {
        uint64_t credit = stepsOf(perQuery * double(answered));
        uint64_t all = credit > UINT64_MAX - margin ? UINT64_MAX : credit + margin;
        return all > charged ? all - charged : 0;
    }
    // Alone, what is left of the limit is so many times fewer steps.
    void apply() {
        uint64_t limit = stopped ? 0 : allowed(settled);
        if (alone) limit = limit > aloneFrom ? aloneFrom + (limit - aloneFrom) / threads : 0;
        grid.limitWork(limit, countedFrom);
    }

    SnapGrid& grid;
    unsigned threads;
    uint64_t countedFrom, margin = 0, charged = 0, aloneFrom = 0;
    double perQuery = 0;
    size_t settled = 0, stoppedAt = 0;
    bool alone = false, stopped = false;
};

// The tree's boxes counted afresh, charged as about a step for each box on
// the paths of the removals since: on the calling thread alone below the
// count from which the grid shares the recount out.
void refreshBoxes(SnapGrid& grid, IndexBudget& budget, const SnapParallel& parallel) {
    uint64_t depth = 1;
    for (size_t leaves = grid.size() / snapTuning::leafSlots; leaves > 1; leaves /= 2) depth++;
    uint64_t steps = uint64_t(grid.staleRemovals()) * depth;
    if (grid.staleRemovals() < snapTuning::staleSharedFrom)
        budget.chargeAlone(steps);
    else
        budget.charge(steps);
    grid.refreshBoxes(parallel);
}

// Finishes a run by the scan over every pair, from where the index left
// it: the object the grid was built over is read again from its source (the
// grid holds it sorted and merged) into `room`, and the scan takes the
// queries the index did not answer. Nearest, those are `others`, the
// targets not asked (in index order), against every base vertex. One to
// one, `others` are the base vertices still to walk, in base order, the
// targets' flags in `available` as the walk left them. The moves the index
// made stay; the scan's are added, in vertex order. Returns how many
// target vertices the scan moved. The share of the run left is the scan's.
size_t finishByScan(const SnapSource& gridSource, SnapPoints& room, const SnapPoint* others,
                    size_t otherCount, bool oneToOne, float squaredRange, unsigned char* available,
                    FastMove* moves, size_t targetCount, const SnapParallel& parallel,
                    const SnapWaySettings& settings) {
    room.resize(gridSource.count());
    parallel.stretch(0.4, 0.45);
    readVertices(gridSource, room, nullptr, parallel);
    std::unique_ptr<int32_t[]> scanMoves(new int32_t[targetCount]);
    parallel.forEachPart(
        targetCount, [&](size_t begin, size_t end) { std::fill(&scanMoves[begin], &scanMoves[end], -1); });
    const SnapPoint* targets = oneToOne ? room.data() : others;
    const SnapPoint* bases = oneToOne ? others : room.data();
    const size_t targetsListed = oneToOne ? room.size() : otherCount;
    const size_t basesListed = oneToOne ? otherCount : room.size();
    SnapScanInput in = {targets, targetsListed, bases, basesListed, targetCount};
    SnapScanControl control;
    control.stop = settings.stop;
    parallel.stretch(0.45, 1);
    control.progress = [&parallel](double done) { parallel.at(done, done); };
    SnapScanResult scanned =
        oneToOne ? snapScanOneToOne(in, squaredRange, available, scanMoves.get(), parallel, control)
                 : snapScanNearest(in, squaredRange, scanMoves.get(), parallel, control);
    if (scanned.status == SnapScanStatus::stopped) throw SnapStopped();
    if (scanned.status != SnapScanStatus::done) throw std::logic_error("the scan refused the run's arrays");
    // Base vertices lie in index order: each move's position is found by
    // its index.
    parallel.forEachPart(targetCount, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; i++) {
            if (scanMoves[i] < 0) continue;
            const SnapPoint* onto =
                std::lower_bound(bases, bases + basesListed, scanMoves[i],
                                 [](const SnapPoint& p, int32_t index) { return p.index < index; });
            moveOnto(moves, int(i), *onto, scanMoves[i]);
        }
    });
    return scanned.moved;
}

// The base vertex target t moves onto; slot -1 when it stays.
SnapChoice movingOnto(const SnapGrid& grid, const SnapPoint& t, uint64_t* steps = nullptr) {
    float best = 0;
    SnapChoice chosen = grid.choose(SnapPosition{t.x, t.y, t.z}, best, nullptr, steps);
    return chosen.slot >= 0 && best > 0 ? chosen : SnapChoice();
}

// Nearest, the queries the workers have settled, told to the budget: each
// worker counts its own and adds them to the shared count now and then.
// Once one finds the work run out, all stop.
class SettledQueries {
public:
    explicit SettledQueries(const IndexBudget& budget) : budget(budget) {}
    bool fell() const { return runOut.load(std::memory_order_relaxed); }

    // One worker's part of a job; asked before each query.
    class Counting {
    public:
        explicit Counting(SettledQueries& all) : all(all) {}
        ~Counting() { all.answered.fetch_add(mine - counted, std::memory_order_relaxed); }
        // The budget is asked at a part's first query and then every so
        // many: between, a look at the flag.
        bool runOut() {
            if (mine++ % told == 0) {
                all.answered.fetch_add(mine - counted, std::memory_order_relaxed);
                counted = mine;
                if (all.budget.overAt(all.answered.load(std::memory_order_relaxed)))
                    all.runOut.store(true, std::memory_order_relaxed);
            }
            return all.fell();
        }
        Counting(const Counting&) = delete;
        Counting& operator=(const Counting&) = delete;

    private:
        static const size_t told = 256;
        SettledQueries& all;
        size_t mine = 0, counted = 0;  // queries asked, and told
    };

private:
    const IndexBudget& budget;
    // Apart: every query reads the flag, the count is written now and then.
    alignas(64) std::atomic<size_t> answered{0};
    alignas(64) std::atomic<bool> runOut{false};
};

// Nearest, a target the index did not ask once its work ran out: marked in
// its move, which it has to itself, so that a worker needs no room of its
// own for it.
const int32_t unaskedMark = -2;
void markUnasked(FastMove* moves, const SnapPoint& t) { moves[size_t(t.index)].baseVertex = unaskedMark; }

// The targets marked so, in index order (as `targets` lie), their moves
// marked as staying again.
SnapPoints takeUnasked(const SnapPoints& targets, FastMove* moves, const SnapParallel& parallel) {
    SnapPoints unasked;
    for (size_t k = 0; k < targets.size(); k++) {
        if (k % snapTuning::stepsBetweenShares == 0) parallel.tick();
        FastMove& move = moves[size_t(targets[k].index)];
        if (move.baseVertex != unaskedMark) continue;
        move.baseVertex = -1;
        unasked.push_back(targets[k]);
    }
    return unasked;
}

// Nearest, the grid standing still: a query's answer follows from its
// position alone. Once a piece of queries meets a dear one (many targets
// at one spot, equidistant from many base vertices), it keeps the answers
// of its dear queries by the bits of their position, and a query at the
// same bits takes the answer kept. Cheap queries, the typical ones, never
// start it.
class DearAnswers {
public:
    SnapChoice answer(const SnapGrid& grid, const SnapPoint& t) {
        Entry* entry = nullptr;
        if (kept) {
            entry = &entries[placeOf(t)];
            if (entry->used && std::memcmp(entry->bits, &t.x, sizeof entry->bits) == 0) return entry->chosen;
        }
        uint64_t steps = 0;
        SnapChoice chosen = movingOnto(grid, t, &steps);
        if (steps < snapTuning::dearQuerySteps) return chosen;
        if (!kept) {
            for (Entry& e : entries) e.used = false;
            kept = true;
            entry = &entries[placeOf(t)];
        }
        std::memcpy(entry->bits, &t.x, sizeof entry->bits);
        entry->chosen = chosen;
        entry->used = true;
        return chosen;
    }

private:
    struct Entry {
        uint32_t bits[3];
        SnapChoice chosen;
        bool used;
    };
    size_t placeOf(const SnapPoint& t) const {
        uint32_t bits[3];
        std::memcpy(bits, &t.x, sizeof bits);
        uint32_t hash = (bits[0] * 2654435761u) ^ (bits[1] * 2246822519u) ^ (bits[2] * 3266489917u);
        return (hash >> 16) % snapTuning::dearAnswersKept;
    }
    Entry entries[snapTuning::dearAnswersKept];
    bool kept = false;
};

// Whether most vertices lie within snapTuning::rowReach ranges of the one
// before, as in meshes whose vertices come row by row.
bool followEachOtherClosely(const SnapPoints& points, double squaredRange, const SnapParallel& parallel) {
    const double reach = snapTuning::rowReach * snapTuning::rowReach * squaredRange;
    std::atomic<size_t> close{0};
    parallel.forEachPart(points.size(), [&](size_t begin, size_t end) {
        size_t here = 0;
        for (size_t j = std::max<size_t>(begin, 1); j < end; j++) {
            double dx = double(points[j].x) - points[j - 1].x, dy = double(points[j].y) - points[j - 1].y,
                   dz = double(points[j].z) - points[j - 1].z;
            if (dx * dx + dy * dy + dz * dz <= reach) here++;
        }
        close += here;
    });
    return snapTuning::mostShare * close.load() > points.size();
}

// The grid is built over the base vertices; then it is only read, so the
// queries are shared out among threads. Targets that do not come row by row
// are asked with the grid memory of the queries a little ahead fetched. The
// moves are handed over when the workers are already ending.
void nearestFast(const SnapSource& target, const SnapSource& base, float squaredRange, SnapWorkers& workers,
                 const SnapWaySettings& settings, SnapFound& result) {
    const SnapParallel parallel(workers);
    size_t count = target.count();
    size_t baseCount = base.count();
    beforeAllocation(settings);
    needRoom<FastMove>(count);
    std::unique_ptr<FastMove[]> moves(new FastMove[count]);
    std::shared_ptr<SnapRunMemory> memory = readAndBuild(
        base, baseCount, target, count, nullptr, squaredRange, false, moves.get(), count, parallel, settings);
    SnapGrid& grid = *memory->grid;
    const SnapPoints& targets = memory->second;
    result.targetCount = count;
    result.fastMoves = std::move(moves);
    if (grid.empty()) return;
    FastMove* const into = result.fastMoves.get();
    const bool inRows = followEachOtherClosely(targets, grid.nearby(), parallel);
    std::atomic<size_t> moved{0};
    IndexBudget budget(grid, targets.size(), grid.size(), parallel.partsFor(targets.size()), settings);
    SettledQueries settled(budget);
    parallel.at(0, 1);
    if (grid.usesTree() && !inRows) {
        // The tree's memory is not fetched ahead: the queries go box by box.
        SnapOrder order = grid.orderInRounds(targets, targets.size(), parallel);
        parallel.forEachPart(targets.size(), [&](size_t begin, size_t end) {
            size_t here = 0;
            DearAnswers dear;
            SettledQueries::Counting counting(settled);
            for (size_t k = begin; k < end; k++) {
                if (counting.runOut()) {
                    for (; k < end; k++) markUnasked(into, targets[order[k]]);
                    break;
                }
                const SnapPoint& t = targets[order[k]];
                SnapChoice chosen = dear.answer(grid, t);
                if (chosen.slot < 0) continue;
                moveOnto(into, t.index, grid.point(chosen.slot), chosen.index);
                here++;
            }
            moved += here;
        });
    } else {
        parallel.forEachPart(targets.size(), [&](size_t begin, size_t end) {
            size_t here = 0;
            DearAnswers dear;
            SettledQueries::Counting counting(settled);
            walkLookingAhead(
                begin, end,
                [&](size_t t) {
                    if (!inRows) grid.prefetchColumns(targets[t]);
                },
                [&](size_t t) {
                    if (!inRows) grid.prefetchCandidates(targets[t]);
                },
                [&](size_t t) {
                    if (counting.runOut()) {
                        for (; t < end; t++) markUnasked(into, targets[t]);
                        return false;
                    }
                    SnapChoice chosen = dear.answer(grid, targets[t]);
                    if (chosen.slot < 0) return true;
                    moveOnto(into, targets[t].index, grid.point(chosen.slot), chosen.index);
                    here++;
                    return true;
                });
            moved += here;
        });
    }
    result.moved = moved.load();
    if (settled.fell()) {
        memory->grid.reset();
        SnapPoints unasked = takeUnasked(targets, into, parallel);
        result.moved += finishByScan(base, memory->scratch, unasked.data(), unasked.size(), false,
                                     squaredRange, nullptr, into, count, parallel, settings);
    }
    finishReleasing(workers, std::move(memory));
}

// Greedy in base order: each base vertex takes the target vertex the plain
// search would pick among those still free, and that one leaves the grid.
// The grid memory of the queries a little ahead is fetched while the current
// one runs.
// Base vertices [first, last); returns how many target vertices they took.
size_t snapOneToOneInTurn(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases, size_t first,
                          size_t last, unsigned char* available, FastMove* moves,
                          const SnapParallel& parallel) {
    size_t taken = 0;
    IndexBudget::Alone alone(budget);
    walkLookingAhead(
        first, last, [&](size_t j) { grid.prefetchColumns(bases[j]); },
        [&](size_t j) { grid.prefetchCandidates(bases[j]); },
        [&](size_t j) {
            if (grid.empty() || budget.runOutAt(j)) return false;
            if (j % snapTuning::stepsBetweenShares == 0) parallel.at(double(j) / double(bases.size()), 0);
            parallel.tick();
            float best = 0;
            SnapChoice chosen = grid.choose(SnapPosition{bases[j].x, bases[j].y, bases[j].z}, best);
            if (chosen.slot < 0 || !(best > 0)) return true;
            available[chosen.index] = 0;
            moveOnto(moves, chosen.index, bases[j], bases[j].index);
            grid.remove(chosen);
            taken++;
            return true;
        });
    return taken;
}

// What base vertices [first, first + ahead.size()) would choose if no more
// target vertices were taken, worked out by several threads at once while
// the grid stands still; in the order given for the round (`order`, offsets
// from `first`), which keeps the search in neighbouring memory, fetching the
// grid memory of the queries a little ahead.
void chooseAhead(const SnapGrid& grid, const SnapPoints& bases, size_t first, std::vector<SnapAhead>& ahead,
                 const std::vector<uint32_t>& order, const SnapFilter* filter, const SnapParallel& parallel) {
    parallel.forEachPart(ahead.size(), [&](size_t begin, size_t end) {
        // In round order the base vertices themselves lie apart: each is
        // fetched a look-ahead before its columns are.
        walkLookingAhead(
            begin, end,
            [&](size_t t) {
                if (t + snapTuning::lookAhead < end)
                    __builtin_prefetch(&bases[first + order[t + snapTuning::lookAhead]]);
                grid.prefetchColumns(bases[first + order[t]]);
            },
            [&](size_t t) { grid.prefetchCandidates(bases[first + order[t]]); },
            [&](size_t t) {
                if (grid.overWorkLimit()) return false;
                const size_t k = order[t];
                const SnapPoint& q = bases[first + k];
                SnapAhead& choice = ahead[k];
                choice.chosen = grid.choose(SnapPosition{q.x, q.y, q.z}, choice.best, filter);
                return true;
            });
    });
}

// A taken set for each thread that may share a job, made before it starts:
// the work allocates nothing on a worker. A thread borrows one for a piece
// of the job.
class TakenSets {
public:
    TakenSets(unsigned threads, size_t most) : inUse(new std::atomic<bool>[threads]) {
        sets.reserve(threads);
        for (unsigned k = 0; k < threads; k++) {
            sets.emplace_back(most);
            inUse[k].store(false);
        }
    }

    // One set, borrowed for as long as it lives.
    struct Lent {
        explicit Lent(TakenSets& from) : from(from), at(from.borrow()), set(from.sets[at]) {}
        ~Lent() { from.inUse[at].store(false); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        TakenSets& from;
        size_t at;
        SnapTakenSet& set;
    };

private:
    // No more threads share a job than there are sets; should one more come
    // it waits for a set to be given back.
    size_t borrow() {
        for (;;) {
            for (size_t k = 0; k < sets.size(); k++)
                if (!inUse[k].load() && !inUse[k].exchange(true)) return k;
            std::this_thread::yield();
        }
    }

    std::vector<SnapTakenSet> sets;
    std::unique_ptr<std::atomic<bool>[]> inUse;
};

// Where base vertices that follow each other lie close together (meshes
// whose vertices come row by row), neighbours in base order compete for the
// same targets, and choices made each on its own are often lost. So there
// each worker walks whole blocks of base vertices in turn, passing over the
// targets its block has taken so far. Such a choice still holds when its
// target is free: the targets the block took ahead are all taken by then
// (by the same base vertex, or by another when that one's choice was lost),
// and taking still others does not change it.
void chooseAheadInBlocks(const SnapGrid& grid, const SnapPoints& bases, size_t first,
                         std::vector<SnapAhead>& ahead, const unsigned char* available,
                         const SnapParallel& parallel) {
    const size_t block = std::max<size_t>(parallel.settings().aheadBlock, 1);
    size_t blocks = (ahead.size() + block - 1) / block;
    TakenSets sets(parallel.partsFor(ahead.size()), block);
    parallel.forEachPart(
        blocks,
        [&](size_t firstBlock, size_t lastBlock) {
            TakenSets::Lent lent(sets);
            SnapTakenSet& takenAhead = lent.set;
            SnapFilter passTaken = {available, &takenAhead};
            for (size_t b = firstBlock; b < lastBlock; b++) {
                takenAhead.clear();
                for (size_t k = b * block; k < std::min(ahead.size(), (b + 1) * block); k++) {
                    // A block is long: the calling thread reports inside
                    // it, a worker leaves it for a stop (the job then ends
                    // stopped).
                    parallel.tickInJob();
                    if (parallel.stopRequested() || grid.overWorkLimit()) return;
                    const SnapPoint& q = bases[first + k];
                    SnapAhead& choice = ahead[k];
                    choice.chosen = grid.choose(SnapPosition{q.x, q.y, q.z}, choice.best, &passTaken);
                    if (choice.chosen.slot >= 0 && choice.best > 0) takenAhead.insert(choice.chosen.index);
                }
            }
        },
        ahead.size());
}

// Puts the moves of a round's first `walked` base vertices (their final
// choices in `ahead`) in vertex order, on all threads: the walk itself then
// touches only `available`.
void writeMovesOfRound(const std::vector<SnapAhead>& ahead, size_t walked, const SnapPoints& bases,
                       size_t first, FastMove* moves, const SnapParallel& parallel) {
    parallel.forEachPart(walked, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; k++)
            if (ahead[k].chosen.slot >= 0 && ahead[k].best > 0)
                moveOnto(moves, ahead[k].chosen.index, bases[first + k], bases[first + k].index);
    });
}

// The share of the run's queries a round of base vertices [first, first +
// count) of `total` stands for: its choices worked out ahead move it.
void shareOfRound(size_t first, size_t count, size_t total, const SnapParallel& parallel) {
    parallel.at(double(first) / double(total), double(first + count) / double(total));
}

// Whether the choices made ahead are mostly lost, judged once `judged` (a
// few thousand) base vertices of the round are walked: then asking the grid
// again for each costs more than working them out ahead.
bool mostLost(size_t lost, size_t walked, size_t judged) {
    return walked >= judged && snapTuning::mostShare * lost > walked;
}

// The first few candidates of base vertices [first, first + lists.size())
// in the rule's order, worked out by several threads at once while the tree
// stands still, in the order given for the round; a query of the tree costs
// some dozen of a column grid's, so even short rounds are shared out.
// With `inClass`, each list is first looked for among the free indices in
// index order, up to `looks` of them (SnapGrid::listInClass), and the tree
// asked only where that falls short; returns how many did.
size_t listAhead(const SnapGrid& grid, const SnapPoints& bases, size_t first,
                 std::vector<SnapShortList>& lists, const std::vector<uint32_t>& order, int most,
                 const SnapFreeSet* inClass, const unsigned char* available, int looks,
                 const SnapParallel& parallel) {
    const size_t weight = snapTuning::listAskWeight;
    std::atomic<size_t> fellShort{0};
    parallel.forEachPart(
        lists.size(),
        [&](size_t begin, size_t end) {
            size_t short_ = 0;
            for (size_t t = begin; t < end && !grid.overWorkLimit(); t++) {
                if (t + snapTuning::lookAhead < end)
                    __builtin_prefetch(&bases[first + order[t + snapTuning::lookAhead]]);
                size_t k = order[t];
                const SnapPoint& b = bases[first + k];
                const SnapPosition q = {b.x, b.y, b.z};
                if (inClass && grid.listInClass(q, most, *inClass, available, looks, lists[k])) continue;
                short_ += inClass != nullptr;
                grid.chooseSeveral(q, most, lists[k]);
            }
            fellShort += short_;
        },
        lists.size() * weight);
    return fellShort.load();
}

// Where each base vertex lies in the order of the tree's boxes, in so many
// places (the places far fewer than the vertices).
struct BoxPlaces {
    std::vector<uint32_t> placeOf;
    size_t places = 1;
};

BoxPlaces boxPlaces(const SnapGrid& grid, const SnapPoints& bases, const SnapParallel& parallel) {
    BoxPlaces boxes;
    SnapOrder order = grid.orderInRounds(bases, bases.size(), parallel);
    boxes.places = std::max<size_t>(1, std::min(bases.size(), snapTuning::roundPlaces));
    boxes.placeOf.resize(bases.size());
    const size_t n = bases.size();
    parallel.forEachPart(n, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; r++)
            boxes.placeOf[order[r]] = uint32_t(uint64_t(r) * boxes.places / n);
    });
    return boxes;
}

// Base vertices [first, first + count) in the order of their places (as
// offsets from `first`), counted and placed on the calling thread.
void orderRound(const BoxPlaces& boxes, size_t first, size_t count, std::vector<uint32_t>& counts,
                std::vector<uint32_t>& order) {
    counts.assign(boxes.places + 1, 0);
    for (size_t k = 0; k < count; k++) counts[boxes.placeOf[first + k] + 1]++;
    for (size_t p = 1; p <= boxes.places; p++) counts[p] += counts[p - 1];
    order.resize(count);
    for (size_t k = 0; k < count; k++) order[counts[boxes.placeOf[first + k]]++] = uint32_t(k);
}

// The targets taken leave the grid in the order they were taken, their
// slots fetched a little ahead: taking each out as it is chosen would wait
// for its slot's memory every time. Until then only `available` says they
// are taken, which is all the lists and the free indices look at; an ask
// of the grid comes after this.
void removeTaken(SnapGrid& grid, std::vector<SnapChoice>& leaving) {
    walkLookingAhead(
        0, leaving.size(), [&](size_t k) { grid.prefetchSlot(leaving[k]); }, [](size_t) {},
        [&](size_t k) { grid.removeLater(leaving[k]); });
    leaving.clear();
}

// A base vertex's choice from its list: of the first class with an entry
// still free, its lowest free index (the highest of a class lying below),
// when the rule lets it win (one that never lowered the starting best does
// not). An entry of copies stands for the slot's free copy at the end the
// rule takes first; that one may rank after the list's last entry, and then
// a candidate left out may come before it. `decided` false then, and when
// every entry was taken and the list does not hold all candidates.
SnapChoice chooseFromList(const SnapGrid& grid, const SnapShortList& list, const unsigned char* available,
                          float initialBest, float& best, bool& decided) {
    decided = true;
    for (int e = 0; e < list.count;) {
        const SnapShortList::Entry& head = list.entries[e];
        SnapShortList::Entry found = head;
        bool any = false;
        for (; e < list.count && list.entries[e].best == head.best && list.entries[e].below == head.below;
             e++) {
            const SnapShortList::Entry& entry = list.entries[e];
            int index = entry.copies             ? grid.freeCopy(entry.slot, entry.below, available)
                        : available[entry.index] ? entry.index
                                                 : -1;
            if (index < 0) continue;
            SnapShortList::Entry free = entry;
            free.index = index;
            if (!any || rankedBefore(free, found)) found = free;
            any = true;
            // Every entry after this one ranks after its first copy.
            if (index == entry.index) break;
        }
        if (!any) continue;
        if (!found.below && !(found.best < initialBest)) return SnapChoice();
        if (!list.complete && rankedBefore(list.entries[list.count - 1], found)) break;
        best = found.best;
        return SnapChoice{found.slot, found.index};
    }
    decided = list.complete;
    return SnapChoice();
}

// The greedy walk over the tree of boxes when base vertices come in no
// order: there a round's base vertices often want one target (late in a
// run, when few are left, most do), so each works out the first few
// candidates in the rule's order against the targets free at the start of
// the round. Targets are only taken meanwhile, so its choice is the first
// of them still free; only when all are taken is the tree asked again.
// Rounds shorten where lists run out and lengthen where they do not, and
// go in the order of the tree's boxes. The tree's boxes are counted afresh
// once a round, and before an ask of the tree when many targets were taken
// since (an ask passes over those one by one, and it asks just where they
// were taken; a box whose lowest or highest index is gone cannot be settled
// unopened); once most of its slots are empty, the tree is built afresh
// over those left. The moves are written once a round on all threads.
void snapOneToOneByLists(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases,
                         unsigned char* available, size_t targetCount, FastMove* moves, size_t targetsLeft,
                         const SnapParallel& parallel) {
    const SnapThreading& setup = parallel.settings();
    const int most = std::max(1, std::min(setup.aheadChoices, SnapShortList::most));
    const size_t shortest = std::max<size_t>(setup.shortestRound / snapTuning::roundShrinking, 1);
    size_t round =
        std::max(bases.size() / snapTuning::roundsPerRun, std::max<size_t>(setup.shortestRound, 1));
    const size_t longest = round * snapTuning::longestRoundGrowth;
    const float initialBest = grid.startingBest();
    const BoxPlaces boxes = boxPlaces(grid, bases, parallel);
    const SnapFilter passTaken = {available};
    SnapFreeSet free(available, targetCount);
    grid.lookInIndexOrder(targetCount, parallel);
    // Where most lists of a round end inside their first class, the next
    // round's are looked for in index order first, until most fall short.
    bool inClass = false;
    size_t treeRounds = 1, treeRoundsLeft = 0;
    // Looking at free indices one by one pays where the class holds a good
    // share of them: each time it does not, the next base vertex looks at
    // half as many.
    const int mostLooks = std::max(1, setup.classLooks);
    int looks = mostLooks;
    // A list that the base vertices before it in its round use up was made
    // for nothing: where most of a round's were, the next round's lists are
    // half as long (the walk goes on from a list's end, past the indices
    // taken meanwhile), and where few were, twice as long again.
    int listLength = most;
    std::vector<SnapShortList> lists;
    std::vector<int> taken;           // the target each base vertex of the round takes, -1 for none
    std::vector<SnapChoice> leaving;  // taken, still to leave the grid
    std::vector<uint32_t> order, counts;
    lists.reserve(std::min(longest, bases.size()));
    taken.reserve(lists.capacity());
    leaving.reserve(lists.capacity());
    order.reserve(lists.capacity());
    const size_t ahead = snapTuning::lookAhead;
    size_t stretch = std::max<size_t>(setup.shortestRound, 1);
    const size_t judged = std::min(snapTuning::judgedAfter, stretch);
    for (size_t first = 0; first < bases.size() && !grid.empty() && !budget.roundRunOut(first);) {
        // A round takes no more than a share of the targets left: else late
        // in a run its lists would mostly run out.
        size_t fitting = std::max(shortest, targetsLeft / snapTuning::roundShareOfTargets);
        lists.resize(std::min(std::min(round, fitting), bases.size() - first));
        taken.assign(lists.size(), -1);
        orderRound(boxes, first, lists.size(), counts, order);
        shareOfRound(first, lists.size(), bases.size(), parallel);
        size_t fellShort = listAhead(grid, bases, first, lists, order, listLength, inClass ? &free : nullptr,
                                     available, mostLooks, parallel);
        size_t lost = 0, walked = 0, crowded = 0, usedUp = 0;
        // The lists' entries looked at and the removals: a step each.
        uint64_t listed = 0;
        std::optional<IndexBudget::Alone> alone;
        alone.emplace(budget);
        for (; walked < lists.size() && !grid.empty() && !grid.overWorkLimit() &&
               !mostLost(lost, walked, judged);
             walked++) {
            const size_t k = walked;
            if (k + 2 * ahead < lists.size() && lists[k + 2 * ahead].count > 0)
                __builtin_prefetch(&available[lists[k + 2 * ahead].entries[0].index]);
            if (k + ahead < lists.size() && lists[k + ahead].count > 0)
                grid.prefetchSlot(SnapChoice{lists[k + ahead].entries[0].slot, 0});
            if (k % snapTuning::stepsBetweenShares == 0) {
                parallel.tick();
                budget.settle(first + k);
            }
            float best = 0;
            bool decided = true;
            SnapChoice chosen = chooseFromList(grid, lists[k], available, initialBest, best, decided);
            listed += uint64_t(lists[k].count);
            crowded += lists[k].crowded;
            if (!decided) {
                parallel.tick();
                const SnapPoint& b = bases[first + k];
                const SnapPosition q = {b.x, b.y, b.z};
                if (lists[k].crowded) {
                    usedUp++;
                    chosen = grid.chooseInClass(q, lists[k], free, available, looks, best);
                    looks = chosen.slot >= 0
                                ? std::min(2 * looks, mostLooks)
                                : std::max(looks / 2, std::min(mostLooks, snapTuning::fewestClassLooks));
                }
                if (chosen.slot < 0) {
                    lost++;
                    listed += leaving.size();
                    removeTaken(grid, leaving);
                    if (grid.staleRemovals() > snapTuning::staleBeforeAsk)
                        refreshBoxes(grid, budget, parallel);
                    chosen = grid.choose(q, best, &passTaken);
                }
            }
            if (chosen.slot < 0 || !(best > 0)) continue;
            available[chosen.index] = 0;
            free.take(size_t(chosen.index));
            taken[k] = chosen.index;
            targetsLeft -= targetsLeft > 0;
            // Copies leave their slot at once: the lists' entries of copies
            // find the free one at its end.
            if (grid.hasCopies())
                grid.removeLater(chosen);
            else
                leaving.push_back(chosen);
        }
        budget.runOutAt(first + walked);
        listed += leaving.size();
        removeTaken(grid, leaving);
        budget.chargeAlone(listed);
        alone.reset();
        refreshBoxes(grid, budget, parallel);
        grid.shrinkTree(parallel);
        parallel.forEachPart(walked, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; k++)
                if (taken[k] >= 0) moveOnto(moves, taken[k], bases[first + k], bases[first + k].index);
        });
        first += walked;
        if (snapTuning::mostShare * usedUp > walked)
            listLength = std::max(1, listLength / 2);
        else if (snapTuning::fewUsedShare * usedUp < walked)
            listLength = std::min(most, 2 * listLength);
        if (inClass && snapTuning::mostShare * fellShort > lists.size()) {
            // Crowded classes with few free indices in them: the tree
            // alone for twice as many rounds as the last time.
            inClass = false;
            treeRoundsLeft = treeRounds;
            treeRounds *= 2;
        } else if (treeRoundsLeft > 0) {
            treeRoundsLeft--;
        } else {
            inClass = snapTuning::mostShare * crowded > walked;
        }
        if (mostLost(lost, walked, judged)) {
            // Most base vertices want the targets just taken (ties that every
            // one of them breaks alike): a stretch, first as long as the
            // shortest round and twice as long each time in a row, is walked
            // in turn before lists are tried again.
            size_t last = std::min(bases.size(), first + stretch);
            targetsLeft -= std::min(targetsLeft, snapOneToOneInTurn(grid, budget, bases, first, last,
                                                                    available, moves, parallel));
            first = last;
            round = shortest;
            stretch *= 2;
            continue;
        }
        stretch = std::max<size_t>(setup.shortestRound, 1);
        if (snapTuning::shrinkingLoss * lost > walked) {
            round = std::max(shortest, round / 2);
        } else if (snapTuning::growingLoss * lost < walked) {
            round = std::min(longest, 2 * round);
        }
    }
}

// How a round's walk went: the base vertices walked, and how many of their
// choices made ahead were lost.
struct RoundWalked {
    size_t walked = 0, lost = 0;
};

// Walks a round's choices made ahead in base order. Taking target vertices
// only removes candidates, and the search ends on the highest index among
// the lowest one rounding to the smallest rounded distance and the later
// ones lying exactly below it; taking others changes neither that distance
// nor that index. So a choice made ahead holds when nothing was in range or
// its vertex is still free; otherwise the grid is asked again. The walk
// stops once `judged` base vertices or more show most choices lost.
// Without copies in a grid of columns (`filter` given), the vertices taken
// stay in it for a while, counted in `stillInGrid`: every ask passes over
// them, whether a choice holds is told by `available` alone, which is far
// smaller than the grid, and the moves are written after the walk. The tree
// of boxes, and a grid with copies, take each out at once instead.
RoundWalked walkRound(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases, size_t first,
                      std::vector<SnapAhead>& ahead, unsigned char* available, FastMove* moves,
                      const SnapFilter* filter, size_t judged, size_t& stillInGrid,
                      const SnapParallel& parallel) {
    const bool together = filter != nullptr;
    const size_t lookAhead = snapTuning::lookAhead;
    RoundWalked round;
    IndexBudget::Alone alone(budget);
    for (size_t& k = round.walked; k < ahead.size(); k++) {
        if (budget.runOutAt(first + k) || mostLost(round.lost, k, judged)) break;
        // A choice that holds costs a look at a flag: only those asked
        // again are steps of their own.
        if (k % snapTuning::stepsBetweenShares == 0) parallel.tick();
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
        bool stillHolds = chosen.slot < 0 || (together ? available[chosen.index] != 0 : grid.holds(chosen));
        if (!stillHolds) {
            round.lost++;
            parallel.tick();
            SnapPosition q = {bases[first + k].x, bases[first + k].y, bases[first + k].z};
            chosen = grid.choose(q, best, filter);
            ahead[k] = SnapAhead{chosen, best};
        }
        if (chosen.slot < 0 || !(best > 0)) continue;
        available[chosen.index] = 0;
        if (together) {
            stillInGrid++;
        } else {
            moveOnto(moves, chosen.index, bases[first + k], bases[first + k].index);
            grid.remove(chosen);
        }
    }
    return round;
}

// Where base vertices that follow each other lie close together, each
// worker works out whole blocks ahead (chooseAheadInBlocks). Choices are
// lost there mostly where blocks meet, not because the grid has changed
// since the round began: longer rounds, after a first one as short as the
// others' (it may show that most choices are lost, and then the rest is
// walked in turn).
void snapOneToOneInBlocks(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases,
                          unsigned char* available, FastMove* moves, const SnapFilter* filter,
                          const SnapParallel& parallel) {
    const size_t shortRound = std::max(bases.size() / snapTuning::roundsPerRun,
                                       std::max(parallel.settings().shortestRound, size_t(1)));
    const size_t round = std::max(bases.size() / snapTuning::roundsPerRunInBlocks, shortRound);
    std::vector<SnapAhead> ahead;
    size_t stillInGrid = 0;
    for (size_t first = 0; first < bases.size() && !grid.empty() && !budget.roundRunOut(first);
         first += ahead.size()) {
        ahead.resize(std::min(first == 0 ? shortRound : round, bases.size() - first));
        shareOfRound(first, ahead.size(), bases.size(), parallel);
        chooseAheadInBlocks(grid, bases, first, ahead, available, parallel);
        RoundWalked walked = walkRound(grid, budget, bases, first, ahead, available, moves, filter,
                                       snapTuning::judgedAfter, stillInGrid, parallel);
        if (filter) writeMovesOfRound(ahead, walked.walked, bases, first, moves, parallel);
        bool inTurnNext = mostLost(walked.lost, walked.walked, snapTuning::judgedAfter) ||
                          snapTuning::mostShare * walked.lost > ahead.size();
        if (filter &&
            (inTurnNext || double(stillInGrid) > snapTuning::mostTakenInGrid * double(grid.size()))) {
            grid.removeUnavailable(available, parallel);
            stillInGrid = 0;
        }
        if (inTurnNext) {
            snapOneToOneInTurn(grid, budget, bases, first + walked.walked, bases.size(), available, moves,
                               parallel);
            return;
        }
    }
}

// Base vertices in no order over a grid of columns: each round's choices
// are worked out in the order of the grid's strips. Short rounds keep the
// second asks few when the base order is shuffled; where base vertices
// crowd round few targets (copies of one base position in one round all
// want one target) most choices are lost, so the round halves, down to as
// many as judge it, and doubles back once few are lost. Where most are
// lost even then, a stretch, first as long as the shortest setting and
// twice as long each time in a row, is walked in turn. Rounds of the longest
// length that start where such a round would (all of them, where few
// choices are lost) take their order from one pass on all threads; others
// are ordered one by one on the calling thread.
void snapOneToOneInRounds(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases,
                          unsigned char* available, FastMove* moves, const SnapFilter* filter,
                          const SnapParallel& parallel) {
    const size_t shortestSetting = std::max(parallel.settings().shortestRound, size_t(1));
    const size_t longest = std::max(bases.size() / snapTuning::roundsPerRun, shortestSetting);
    const size_t shortest = std::min(shortestSetting, snapTuning::judgedAfter), judged = shortest;
    const SnapOrder inLongRounds = grid.orderInRounds(bases, longest, parallel);
    BoxPlaces places;  // made when a round first needs them
    std::vector<SnapAhead> ahead;
    std::vector<uint32_t> order, counts;
    size_t round = longest, stretch = shortestSetting, stillInGrid = 0;
    for (size_t first = 0; first < bases.size() && !grid.empty() && !budget.roundRunOut(first);) {
        ahead.resize(std::min(round, bases.size() - first));
        if (round == longest && first % longest == 0) {
            order.resize(ahead.size());
            for (size_t t = 0; t < order.size(); t++) order[t] = inLongRounds[first + t] - uint32_t(first);
        } else {
            if (places.placeOf.empty()) places = boxPlaces(grid, bases, parallel);
            orderRound(places, first, ahead.size(), counts, order);
        }
        shareOfRound(first, ahead.size(), bases.size(), parallel);
        chooseAhead(grid, bases, first, ahead, order, filter, parallel);
        RoundWalked walked = walkRound(grid, budget, bases, first, ahead, available, moves, filter, judged,
                                       stillInGrid, parallel);
        if (filter) writeMovesOfRound(ahead, walked.walked, bases, first, moves, parallel);
        first += walked.walked;
        const bool lostMost = mostLost(walked.lost, walked.walked, judged);
        const bool inTurnNext = lostMost && round == shortest;
        if (filter &&
            (inTurnNext || double(stillInGrid) > snapTuning::mostTakenInGrid * double(grid.size()))) {
            grid.removeUnavailable(available, parallel);
            stillInGrid = 0;
        }
        if (inTurnNext) {
            size_t last = std::min(bases.size(), first + stretch);
            snapOneToOneInTurn(grid, budget, bases, first, last, available, moves, parallel);
            first = last;
            stretch *= 2;
            continue;
        }
        stretch = shortestSetting;
        if (lostMost)
            round = std::max(shortest, round / 2);
        else if (snapTuning::shrinkingLoss * walked.lost < walked.walked)
            round = std::min(longest, 2 * round);
    }
}

// The greedy walk in base order with choices worked out ahead, a round of
// base vertices at a time, by the workers while the grid stands still.
void snapOneToOneAhead(SnapGrid& grid, IndexBudget& budget, const SnapPoints& bases, unsigned char* available,
                       size_t targetCount, FastMove* moves, size_t targetsLeft,
                       const SnapParallel& parallel) {
    const bool together = !grid.hasCopies() && !grid.usesTree();
    const SnapFilter passTaken = {available};
    const SnapFilter* filter = together ? &passTaken : nullptr;
    const bool inBlocks = !grid.hasCopies() && followEachOtherClosely(bases, grid.nearby(), parallel);
    if (inBlocks)
        snapOneToOneInBlocks(grid, budget, bases, available, moves, filter, parallel);
    else if (grid.usesTree())
        snapOneToOneByLists(grid, budget, bases, available, targetCount, moves, targetsLeft, parallel);
    else
        snapOneToOneInRounds(grid, budget, bases, available, moves, filter, parallel);
}

// How many of the flags are set.
size_t countAvailable(const unsigned char* available, size_t count, const SnapParallel& parallel) {
    std::atomic<size_t> set{0};
    parallel.forEachPart(count, [&](size_t begin, size_t end) {
        size_t here = 0;
        for (size_t i = begin; i < end; i++) here += available[i] != 0;
        set += here;
    });
    return set.load();
}

// The target vertices are read first and their grid built, so that the grid
// memory of the queries a little ahead can be fetched, or their choices
// worked out ahead by threads. Each target vertex is taken at most once, so
// the moves can be handed over at the end, when the workers are already
// ending; as many moved as flags were cleared.
void snapOneToOneThroughGrid(const SnapSource& target, const SnapSource& base, float squaredRange,
                             unsigned char* available, size_t count, SnapWorkers& workers,
                             const SnapWaySettings& settings, SnapFound& result) {
    const SnapParallel parallel(workers);
    size_t baseCount = base.count();
    beforeAllocation(settings);
    needRoom<FastMove>(count);
    std::unique_ptr<FastMove[]> moves(new FastMove[count]);
    std::shared_ptr<SnapRunMemory> memory =
        readAndBuild(target, count, base, baseCount, available, squaredRange, true, moves.get(), count,
                     parallel, settings);
    SnapGrid& grid = *memory->grid;
    const SnapPoints& bases = memory->second;
    result.targetCount = count;
    result.fastMoves = std::move(moves);
    if (grid.empty()) return;
    FastMove* const into = result.fastMoves.get();
    size_t availableBefore = countAvailable(available, count, parallel);
    IndexBudget budget(grid, bases.size(), grid.size(), parallel.partsFor(std::max(bases.size(), count)),
                       settings);
    if (parallel.partsFor(bases.size()) > 1)
        snapOneToOneAhead(grid, budget, bases, available, count, into, availableBefore, parallel);
    else
        snapOneToOneInTurn(grid, budget, bases, 0, bases.size(), available, into, parallel);
    if (budget.ranOut()) {
        const size_t from = std::min(budget.settledBases(), bases.size());
        memory->grid.reset();
        finishByScan(target, memory->scratch, bases.data() + from, bases.size() - from, true, squaredRange,
                     available, into, count, parallel, settings);
    }
    result.moved = availableBefore - countAvailable(available, count, parallel);
    finishReleasing(workers, std::move(memory));
}

// Which target vertices may still be taken: up to a few hundred in a fixed
// buffer, above that in an array of exactly one flag per target vertex.
void oneToOneFast(const SnapSource& target, const SnapSource& base, float squaredRange, SnapWorkers& workers,
                  const SnapWaySettings& settings, SnapFound& result) {
    size_t count = target.count();
    unsigned char fixed[snapTuning::fixedFlags];
    std::unique_ptr<unsigned char[]> allocated;
    if (count > sizeof fixed) {
        beforeAllocation(settings);
        needRoom<unsigned char>(count);
        allocated.reset(new unsigned char[count]);
    }
    unsigned char* available = allocated ? allocated.get() : fixed;
    snapOneToOneThroughGrid(target, base, squaredRange, available, count, workers, settings, result);
}

}  // namespace

SnapFound snapFast(const SnapSource& target, const SnapSource& base, float squaredRange, bool oneToOne,
                   const SnapWaySettings& settings, SnapWatch& watch) {
    SnapFound result;
    result.way = SnapWayTaken::fast;
    size_t baseCount = base.count();
    size_t targetCount = target.count();
    checkVertexCounts(targetCount, baseCount);
    result.ending.reset(new SnapWorkers(std::max(targetCount, baseCount), settings.threading, &watch));
    if (oneToOne)
        oneToOneFast(target, base, squaredRange, *result.ending, settings, result);
    else
        nearestFast(target, base, squaredRange, *result.ending, settings, result);
    return result;
}
