// The search over every pair, done well: the answer the rule's plain loop
// gives, from the arrays the fast way holds, on all threads. It is the
// engine's floor where no index can prune (every candidate rounds to one
// distance, a range wider than the model) and the benchmarks' yardstick.
//
//   SnapScanInput in = {targets, targetCount, bases, baseCount, targetVertices};
//   SnapScanResult r = snapScanNearest(in, squaredRange, moves, parallel);
//   SnapScanResult r = snapScanOneToOne(in, squaredRange, available, moves, parallel);
//
// Cost: every listed target against every listed base vertex. A tile of
// 256 points is first looked at in floats, four pairs to an SSE2 register
// (some 0.3 ns a pair on one thread where nothing comes near a query's best
// so far), then where that may find something in doubles, two pairs to a
// register, rounded as the rule rounds them (about 0.6 ns a pair), and only
// the pairs that beat the best are taken one by one: all of them where every
// candidate lies just below the best's float (all base vertices at one
// point), about 1 ns a pair, or where base vertices come nearer and nearer
// in index order (each a new best), about 3 ns. One to one, base vertices go in rounds of
// snapTuning::scanRound, each working out ahead, on all threads, as many candidates
// as the base vertices before it in the round can take (crowded ones, which
// keep many, about twice the cost of the nearest mode); the walk in base
// order then only picks. Memory: some 200 KB, had on the calling thread
// before the work (std::bad_alloc is thrown there if it cannot be had);
// nothing is allocated or thrown on a worker, and the stack holds 12 KB.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "snapmemory.h"

class SnapParallel;

// The vertices that take part, in strictly ascending vertex index, as the
// fast way reads them. Points with a coordinate that is not finite are
// passed over (never within range).
struct SnapScanInput {
    const SnapPoint* targets = nullptr;
    size_t targetCount = 0;
    const SnapPoint* bases = nullptr;
    size_t baseCount = 0;
    size_t targetVertices = 0;  // the target object's vertex count: every target index is below it
};

// How a scan may be watched and stopped: `progress` is called on the
// calling thread between pieces of a few milliseconds of work with the
// share done (0 to 1); setting `*stop` ends the scan within a piece.
struct SnapScanControl {
    const std::atomic<bool>* stop = nullptr;
    std::function<void(double done)> progress;
};

enum class SnapScanStatus {
    done,
    stopped,  // the moves written so far are partial: use none of them
    refused,  // a null array with a count, an index out of order or out of range: nothing written
};

struct SnapScanResult {
    SnapScanStatus status = SnapScanStatus::done;
    size_t moved = 0;  // target vertices that move
};

// Each listed target vertex onto its nearest base vertex within range:
// moves[target index] = base index for each one that moves; other entries
// are left as they are. `moves` has room for targetVertices entries.
SnapScanResult snapScanNearest(const SnapScanInput& in, float squaredRange, int32_t* moves,
                               const SnapParallel& parallel, const SnapScanControl& control = {});

// Base vertices in index order each take their nearest target vertex still
// available (available[target index] nonzero; targetVertices entries):
// its flag is cleared and moves[target index] = base index. Other entries
// of both are left as they are. So the engine can hand over a run half
// done: the base vertices still to walk, the flags as they stand.
SnapScanResult snapScanOneToOne(const SnapScanInput& in, float squaredRange, unsigned char* available,
                                int32_t* moves, const SnapParallel& parallel,
                                const SnapScanControl& control = {});
