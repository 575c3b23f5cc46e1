// The tuning values of the snap, each with why it has its value. None of
// them changes a result, only how fast a run is or how much memory it holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace snapTuning {

// Threads (snapthreads).
// More threads gain little on the few memory channels a desktop has.
const unsigned mostThreads = 8;
// Below this many items a job runs on the calling thread: sharing it costs more.
const size_t leastItemsShared = 20000;
// Blocks per thread of a job: enough that a thread that starts late or runs
// slowly leaves its share to the others.
const size_t blocksPerThread = 16;
// How long a worker looks for the next job before it sleeps: the jobs of a
// run follow each other within a few tens of milliseconds, and waking a
// sleeping thread can take longer than that on some systems.
const std::chrono::milliseconds lookingTime(20);
// Looks for a job between two reads of the clock while looking: a read
// costs some dozen looks.
const unsigned looksPerClockRead = 64;

// Progress: the longest stretch of work between two calls of a run's
// progress callback, short enough that a window pumped from it stays
// responsive and a stop is seen at once.
const std::chrono::milliseconds progressPeriod(50);
// Reports come at half that, so that a step of work after the clock was
// last read still ends within it.
const std::chrono::milliseconds reportEvery(25);
// The clock is read about this often between steps of work on the calling
// thread, and a job's piece is about this long: a stop is seen within it.
// Steps go unlooked at up to so many in a row: few, for a step (a query)
// may cost far more than the ones before it; a read of the clock costs
// about what the shortest query does.
const std::chrono::microseconds lookEvery(1000);
const unsigned mostStepsUnlooked = 16;
// Steps so cheap (a look at a flag) that only every so many is ticked, and
// a loop's share of the run told.
const size_t stepsBetweenShares = 1024;

// The vertices one worker has taken looking ahead (snapfilter): a hash set
// of at least so many slots and twice as many as it may hold, so that a
// probe mostly ends at its first slot.
const size_t leastTakenSlots = 16;
const size_t takenSlotsPerIndex = 2;

// Reading (snapfast).
// Vertices asked of a source at a time: its answers stay in the first-level
// cache until they are copied out.
const size_t readBatch = 1024;
// One flag per target vertex says whether it may still be taken, one to
// one: up to this many in a buffer on the stack, which needs no allocation.
const size_t fixedFlags = 500;

// Queries (snapfast, snaplean).
// Queries ahead whose grid memory is fetched: about what the memory's
// latency hides behind the queries in between.
const size_t lookAhead = 8;

// One to one, the choices worked out ahead (snapfast).
// Rounds are a sixteenth of the base vertices, at least this many: short
// enough that few choices are lost when the base order is shuffled, long
// enough to share out.
const size_t shortestRound = 65536;
const size_t roundsPerRun = 16;
// Where base vertices come row by row, rounds are a quarter: choices are
// lost where blocks meet, not because the grid changed since the round began.
const size_t roundsPerRunInBlocks = 4;
// Base vertices a worker walks in turn when looking ahead row by row:
// neighbours compete for the same targets, so they are best chosen together.
const size_t aheadBlock = 16384;
// Base vertices walked before a round's lost choices are judged: a few
// thousand tell the scene apart from chance.
const size_t judgedAfter = 4096;

// Over the tree of boxes with vertices in no order, each base vertex works
// out the first few candidates in the order the rule takes them: two base
// vertices of a round that want one target then mostly still find their
// choice among the rest, without asking again. Four: a longer list costs
// every search of the tree more than the asks it saves.
const int aheadChoices = 4;
// "Most", for the choices that follow a share of a round (lists used up,
// choices lost, lists that fell short of their class, crowded base
// vertices) and of a mesh's rows: more than one in this many.
const size_t mostShare = 2;
// A round's lists are halved when most of them were used up, and doubled
// when fewer than one in this many were.
const size_t fewUsedShare = 4;
// A list worked out ahead costs some dozen plain items of a shared job
// (an ask of the tree): it weighs as this many when the job is cut up.
const size_t listAskWeight = 16;
// Targets come row by row when most lie within this many ranges of the
// one before.
const double rowReach = 2;
// Where a list ends inside its first class (many candidates tie as the
// rule sees them), its base vertex looks at up to this many free indices
// from the end of the index order the rule prefers before asking the tree
// (an ask, its boxes counted afresh first, costs about as much); after each
// time it does not find its choice so, half as many, down to the fewest.
const int classLooks = 8192;
const int fewestClassLooks = 8;
// There a round's queries go in the order of the tree's boxes, in so many
// places; a round halves (down to a sixteenth of the shortest) when more
// than a sixteenth of its lists ran out and doubles (up to twice its first
// length: the lists take 72 bytes a base vertex) when fewer than a 64th
// did.
const size_t roundPlaces = 4096;
const size_t roundShrinking = 16;
const size_t shrinkingLoss = 16;
const size_t growingLoss = 64;
const size_t longestRoundGrowth = 2;
// A round has no more base vertices than a sixteenth of the targets left:
// late in a run, when they lie far apart, many base vertices want each.
const size_t roundShareOfTargets = 16;
// Removals whose boxes are counted afresh on all threads, from: fewer are
// counted along their paths on the calling thread (each path costs a few
// cache misses, so a few hundred already pay for waking the workers).
const size_t staleSharedFrom = 512;
// An ask of the tree within a round passes over up to this many taken
// targets its boxes still count; beyond, the boxes are counted afresh first.
// Counting a few hundred afresh takes about 0.2 ms, the time of some
// seventy asks; a thousand spread over the tree cost each ask only a few
// slots more.
const size_t staleBeforeAsk = 1024;

// The column grid (snapcolumns) and what chooses it (snapgrid).
// Strips of rows per thread when the grid is built: the more, the better
// they balance.
const size_t stripsPerThread = 32;
// Chunks of vertices per thread when they are copied out by strip.
const size_t chunksPerThread = 8;
// Where the full range spans no more than this many columns across each
// way, they are looked at in turn, a row's few as one stretch, rather than
// in rings around the query's column.
const int squareSide = 3;
// Up to this many candidates a column is looked at whole: cheaper than
// finding the window in it.
const size_t shortColumn = 8;
// The same for a few neighbouring columns of a row together.
const unsigned shortStretch = 24;
// Cells are never narrower than this many times the mean spacing of the
// vertices over the model's surface: a range larger than the model must not
// put everything into a few columns, nor a tiny one make empty cells.
const double narrowestCellSpacings = 2;
// Cells widen by this much more than the vertex count asks each time, so
// that rounding cannot keep the columns above the vertex count, for at most
// so many steps before one column holds all.
const double cellWidening = 1.01;
const int mostCellWidenings = 64;
// A column is closed up when more than this share of its slots are removed
// ones (one to one), which queries step over meanwhile.
const double mostDeadInColumn = 0.5;
// One to one without copies, taken vertices stay in the grid, passed over by
// the filter, until they are more than this share of it; then they leave it
// together on all threads.
const double mostTakenInGrid = 0.25;
// Columns serve a grid when a query at full range reaches no more than this
// many cell widths either side, no column holds more vertices than the
// longest, and a vertex's column holds no more than the crowding on average
// (sum of the squared column lengths per vertex, copies counted); else the
// tree of boxes serves. Typical meshes reach 1 to 2 cells and hold 1 to 30
// vertices a column.
const double widestColumnReach = 2.5;
const size_t longestColumn = 1024;
const uint64_t mostColumnCrowding = 64;

// The tree of boxes (snaptree).
// Slots a leaf holds at most (copies of one position aside): four cache
// lines of candidates per box looked at, read in a row, cost less than the
// extra level of boxes that leaves of 8 would take.
const uint32_t leafSlots = 16;
// Where the leaves' slots, copies merged, are fewer than the vertices by
// this factor, the tree is built again over one slot per position (a sort
// of the slots, worth it where stacks of copies were cut among leaves).
const size_t slotsForOnePerPosition = 2;
// A leaf, or the copies of one position, holding more than this share (a
// half) of the vertices is sorted and merged on all threads together (a box
// of one point: stacks of copies); the others each on one thread.
const size_t togetherFromShare = 2;
// A walk down the tree fetches, as it opens a box, the boxes this many
// levels below it: eight side by side, a few cache lines, in by the time
// the walk gets there.
const int boxLevelsFetched = 3;
// Removals whose boxes are counted afresh together mark groups of boxes at
// this level: a bit for some 16 vertices of a million, 8 KB.
const int staleGroupLevel = 16;
// Many such removals are counted afresh on all threads by the subtrees this
// many levels down (64 of them), the levels above joined after.
const int staleSharedLevel = 6;
// The tree is built afresh over the vertices left once fewer than this
// share (a half) of those it was built over are left: its boxes then hold
// more taken slots than vertices. The vertices left are counted and copied
// out in stretches of at least so many slots, blocksPerThread a thread.
const size_t shrinkLeftShare = 2;
const size_t leastShrinkStretch = 4096;
// Queries whose order does not matter are put in the order of the tree's
// boxes down to this level: 4,096 boxes, the 8,191 nodes down to it (48
// bytes each) about 384 KB, which a second-level cache holds.
const int deepestOrderLevel = 12;

// Both indexes (snapsearch): queries whose order does not matter are
// ordered by round and place (a strip of columns or a box), with no more
// keys than a quarter of the positions: counting them then costs no more
// than the positions.
const size_t positionsPerKey = 4;

// Falling to the scan over every pair (snapfast, snapscan).
// A query's steps (candidates and boxes looked at) are added to its grid's
// shared count only from this many: typical queries take a few dozen, so
// they never touch it, and those left out cost no more than the scan's
// look at the same few hundred base vertices.
const uint64_t workCountedFrom = 256;
// A step of the index (a candidate, a box, a free index looked at) costs
// about what so many pairs of the scan do, on all threads: measured at 100k
// on the crowded shapes of the adversarial table, 6 to 8 (the scan looks at
// four pairs to a register). Taken high, the index falls to the scan a
// little early rather than late.
const double scanPairsPerStep = 8;
// Beyond what the scan would have spent on the queries the index has
// settled, its queries may take this many steps per pair of the scan over
// the whole run before the run hands the rest to the scan: the most a run
// can cost beyond the scan, a tenth of it at 8 pairs a step.
const double stepsPerScanPair = 0.0125;

// Nearest, identical queries answered once: from a query of this many steps
// on, a piece of the queries keeps the answers of its dear ones by
// position, in so many places (a query at the centre of a sphere of base
// vertices looks at them all; its neighbours there often share its place).
const uint64_t dearQuerySteps = 256;
const size_t dearAnswersKept = 64;

// Fresh memory (snappages).
// Vertices whose page faults are taken together: 64 KB, a few pages at a
// time, few enough that the workers keep ahead of the reading.
const size_t touchChunkPoints = 4096;

// The lean way (snaplean).
// Vertices a tile holds at most: its array, 16 MB, and its build memory fit
// between the pieces a crowded 32-bit address space has left.
const size_t leanTileVertices = size_t(1) << 20;
// Bins along the longest axis that tiles are made of, at most: fine enough to
// cut tiles of even size, 256 KB of counts.
const size_t leanMostBins = size_t(1) << 16;
// Vertices of the object that is not stored read and asked at a time: 4 MB,
// enough to share out.
const size_t leanBatch = size_t(1) << 18;
// Entries of one block of the per-target moves: 1 MB.
const size_t leanMoveBlock = size_t(1) << 18;
// Base vertices read at a time to find the lowest copies of the positions
// moved onto: 64 KB of positions, in the cache while they are looked up.
const size_t copiesReadBlock = 4096;

// The scan over every pair (snapscan), where the index cannot prune.
// Points of one tile: 9 KB of coordinates.
const size_t tileSize = 256;
// Queries asked of each tile in turn, nearest mode: their bests stay in
// the first-level cache beside the tile.
const size_t queryTile = 64;
// Query tiles per thread in a slice of targets, nearest mode: enough for
// the threads to balance.
const size_t queryTilesPerThread = 4;
// Base vertices that share each tile of targets, one to one.
const size_t queryGroup = 8;
// Base vertices of one round, one to one: each works out ahead as many
// candidates as its place in the round, so rounds stay short.
const size_t scanRound = 128;
// Pairs per thread in one piece of work between two looks at the progress:
// a few milliseconds.
const double pairsPerPiece = double(1 << 23);
// Tiles a query may find empty after the look in floats said they might
// not be, before it stops taking that look first.
const int mostVainLooks = 8;

}  // namespace snapTuning
