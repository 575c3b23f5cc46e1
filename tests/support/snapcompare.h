// Runs one snap case through the engine (over in-memory sources) and through
// the reference rules, and says how the two differ.
#pragma once

#include <string>
#include <vector>

#include "memhost.h"
#include "snap.h"
#include "snapengine.h"
#include "snaporacle.h"
#include "snapshapes.h"
#include "snaptesthooks.h"

struct SnapCase {
    MemObject target;
    MemObject base;
    float rlim = 0;
    bool one2one = false;
};

// A lattice of the shape table as a case at the squared range and mode.
inline SnapCase latticeSnapCase(const LatticeWithCopies& shape, int count, float squaredRange, bool one2one,
                                unsigned seed) {
    SnapCase snapCase;
    makeLattice(shape, count, seed, snapCase.base, snapCase.target);
    snapCase.rlim = squaredRange;
    snapCase.one2one = one2one;
    return snapCase;
}

// How the engine is run: its settings (threads, progress, stop; the range
// and the mode come from the case) and the test hooks. The usual way (fast,
// falling back to lean), the fast way alone, the lean way alone with tiles
// of at most `tileVertices` vertices.
struct SnapWay : SnapSettings, SnapTestHooks {};
SnapWay usualWay();
SnapWay fastWay();
SnapWay leanWay(size_t tileVertices);
// The same with the work shared out among `threads` threads, however small.
SnapWay onThreads(SnapWay way, unsigned threads);
// The same watched (reporting at every look at the clock) and giving its
// index up for the scan over every pair at its first look at its budget
// (one to one, the first base vertex; nearest, within the first few hundred
// queries).
SnapWay byTheScan(SnapWay way);

// A way with the name a failure gives it.
struct NamedSnapWay {
    std::string name;
    SnapWay run;
};
// Every index a test can force, with its name.
struct NamedSnapLayout {
    const char* name;
    SnapLayout layout;
};
const NamedSnapLayout snapLayouts[] = {
    {"suited", SnapLayout::suited}, {"columns", SnapLayout::columns}, {"tree", SnapLayout::tree}};

// A case of two objects whose every vertex is referenced.
SnapCase referencedCase(std::vector<MQPoint> target, std::vector<MQPoint> base, float squaredRange,
                        bool one2one);

// What the engine made of a case: the target moved as it says, and each
// move as it gave it.
struct EngineOutcome {
    SnapStatus status = SnapStatus::done;
    SnapWayTaken way = SnapWayTaken::none;
    size_t moved = 0;
    MemObject target;
    std::vector<int> baseOf;  // per target vertex, -1 for one that stays
    std::string faults;       // moves out of order, onto positions that are not their base vertex's
};
EngineOutcome runEngine(const SnapCase& snapCase, const SnapWay& way = usualWay());
// The engine's entry with the way's hooks over any two sources, the range
// and the mode given.
SnapResult runWay(const SnapSource& target, const SnapSource& base, float squaredRange, bool one2one,
                  const SnapWay& way, const SnapSink& sink);
// The same as the plug-in calls it (snapVertices, runSnap).
SnapEntry entryOf(const SnapWay& way);

// Empty when the engine and the reference agree on every target position
// (bit for bit), on the base vertex each moves onto and on the count;
// otherwise what differs.
std::string compareWithOracle(const SnapCase& snapCase, const SnapWay& way = usualWay());
// The same against the reference's moves worked out once (oracleMoves), for
// a case run many ways.
std::string compareWithMoves(const SnapCase& snapCase, const std::vector<int>& expectedBase,
                             const SnapWay& way);
std::string compareWithOracleOnThreads(const SnapCase& snapCase, unsigned threads);

// Runs the plug-in's snapVertices on the case over in-memory objects behind
// the host functions; the target as the host saw it written.
MemObject snapThroughMemoryHost(const SnapCase& snapCase);

// Decodes arbitrary bytes into a small case (used by the fuzzer and its
// corpus replay).
SnapCase decodeSnapCase(const unsigned char* data, size_t size);
