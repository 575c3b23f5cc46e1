// The snap engine: which target vertices lie within range of a base vertex,
// and which base vertex each moves onto, exactly as a look at every pair
// decides it (ties and rounding included). Positions come in through two
// sources, moves go out through a sink; nothing is written to a source.
//
//   SnapArraySource target(targetXyz, targetCount), base(baseXyz, baseCount);
//   SnapSettings settings;
//   settings.squaredRange = range * range;
//   SnapResult result = snapRun(target, base, settings, [&](const SnapMove& move) { ... });
//   if (result.status != SnapStatus::done) ...  // nothing was given to the sink
//
// The rule: a vertex takes part when it is referenced and its position is
// finite. A search for a vertex walks the other object's vertices in index
// order; one within the squared range (its squared distance worked out in
// double) and nearer than the best so far (kept rounded to a float) becomes
// the best, so among copies of one position a later one can win. Nearest:
// each target vertex searches the base. One to one: base vertices in index
// order each search the target vertices not yet taken, and take the best.
// A search whose best lies at a distance that rounds to 0 finds nothing: the
// vertex on it stays (one to one, it is not taken).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

struct SnapPosition {
    float x, y, z;
};

// One object as the caller holds it, asked on the calling thread only.
class SnapSource {
public:
    virtual ~SnapSource() = default;
    virtual size_t count() const = 0;
    virtual bool referenced(size_t vertex) const = 0;
    virtual SnapPosition position(size_t vertex) const = 0;  // asked only of referenced vertices
    // Vertices [first, first + n): referenced[k] and, where it is set,
    // positions[k]. Override it where a batch reads faster.
    virtual void read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const;
};

// Positions already in floats: x, y, z at the start of each of `count`
// records of `stride` floats, and optionally whether each vertex is
// referenced (a byte or a count per vertex, 0: it takes no part; neither:
// every vertex is). Nothing is copied: the arrays must outlive the run.
class SnapArraySource : public SnapSource {
public:
    SnapArraySource(const float* xyz, size_t count, size_t stride = 3, const unsigned char* used = nullptr);
    SnapArraySource(const float* xyz, size_t count, size_t stride, const int* useCounts);
    size_t count() const override { return vertices; }
    bool referenced(size_t vertex) const override;
    SnapPosition position(size_t vertex) const override;
    void read(size_t first, size_t n, unsigned char* referenced, SnapPosition* positions) const override;

private:
    const float* xyz;
    size_t vertices, stride;
    const unsigned char* used = nullptr;
    const int* useCounts = nullptr;
};

// The most vertices an object may have: the engine's indices are 32 bits.
constexpr size_t snapMostVertices = INT32_MAX;

enum class SnapMode { nearest, oneToOne };

struct SnapSettings {
    float squaredRange = 0;  // 0, below or not a number: nothing is in range
    SnapMode mode = SnapMode::nearest;
    unsigned threads = 0;  // at most, 0 for as many as the processor has; the engine caps both
    // Called on the calling thread now and then with the share done (0 to 1);
    // it may pump the caller's messages. Setting *stop, from any thread, ends
    // the run soon after with SnapStatus::stopped.
    std::function<void(double done)> progress;
    const std::atomic<bool>* stop = nullptr;
    // Fill SnapMove::lowestCopy, at the cost of reading the base once more.
    bool findLowestCopies = false;
};

struct SnapMove {
    size_t vertex;      // the target vertex that moves
    size_t baseVertex;  // the base vertex it moves onto
    // The lowest-numbered referenced base vertex at baseVertex's position,
    // bit for bit, when findLowestCopies is set; else baseVertex.
    size_t lowestCopy;
    SnapPosition onto;  // baseVertex's position
};
// Called once per moving target vertex, in vertex order, on the calling
// thread, once the run is done; what it throws passes to the caller. An
// empty sink: the run only counts.
using SnapSink = std::function<void(const SnapMove& move)>;

enum class SnapStatus {
    done,
    memoryShort,      // nothing moved
    threadsShort,     // never given: a run whose workers cannot start goes on with fewer
    stopped,          // *stop was set; nothing moved
    tooManyVertices,  // an object holds more than snapMostVertices; nothing moved
};
// fast: all in arrays; lean: in tiles of a bounded size, when the fast
// way's memory could not be had.
enum class SnapWayTaken { none, fast, lean };

struct SnapResult {
    SnapStatus status = SnapStatus::done;
    SnapWayTaken way = SnapWayTaken::none;  // none: nothing could be in range, or not done
    size_t moved = 0;                       // target vertices that move
};

// Shortage of memory is a status. Anything else thrown before the first move
// (a source's failure, the progress callback's own, a fault of the engine)
// passes to the caller with nothing given to the sink; what the sink throws
// passes too.
SnapResult snapRun(const SnapSource& target, const SnapSource& base, const SnapSettings& settings,
                   const SnapSink& sink);
