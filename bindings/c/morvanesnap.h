/* The snap for other programs, in plain C: every target vertex within a range
 * of a base vertex moves onto one, each to its nearest base vertex, or one to
 * one with base vertices in index order each taking their nearest free target
 * vertex. Positions in, moves out; nothing of the caller is written but the
 * result, and only when the status is MORVANE_SNAP_DONE.
 *
 *   morvane_snap_points target = {positions, count, 3, NULL}, base = {...};
 *   int32_t* base_of = malloc(count * sizeof *base_of);
 *   size_t moved;
 *   morvane_snap_status status =
 *       morvane_snap(&target, &base, 0.5f, MORVANE_SNAP_NEAREST, NULL, base_of, &moved);
 *   // when status is MORVANE_SNAP_DONE, vertex i moves onto base vertex
 *   // base_of[i] unless that is -1
 */
#ifndef MORVANE_SNAP_H
#define MORVANE_SNAP_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(MORVANE_SNAP_BUILDING_DLL)
#define MORVANE_SNAP_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(MORVANE_SNAP_STATIC)
#define MORVANE_SNAP_API __declspec(dllimport)
#elif defined(__GNUC__)
#define MORVANE_SNAP_API __attribute__((visibility("default")))
#else
#define MORVANE_SNAP_API
#endif

#define MORVANE_SNAP_VERSION "1.0.0" /* morvane_snap_version() says the library's own */

#ifdef __cplusplus
extern "C" {
#endif

typedef enum morvane_snap_status {
    MORVANE_SNAP_DONE = 0,
    MORVANE_SNAP_MEMORY_SHORT = 1,       /* nothing moves */
    MORVANE_SNAP_THREADS_SHORT = 2,      /* no thread could be started: nothing moves */
    MORVANE_SNAP_STOPPED = 3,            /* *stop was set: nothing moves */
    MORVANE_SNAP_NULL_POINTER = 10,      /* a points, positions or result pointer is NULL */
    MORVANE_SNAP_SHORT_STRIDE = 11,      /* a stride below 3 floats */
    MORVANE_SNAP_BAD_RANGE = 12,         /* a range that is NaN, 0 or below */
    MORVANE_SNAP_BAD_MODE = 13,          /* a mode that is neither of the two */
    MORVANE_SNAP_TOO_MANY_VERTICES = 14, /* more than INT32_MAX, or an array beyond the address space */
    MORVANE_SNAP_INTERNAL_FAULT = 20     /* a fault of the library: nothing moves */
} morvane_snap_status;

typedef enum morvane_snap_mode { MORVANE_SNAP_NEAREST = 0, MORVANE_SNAP_ONE_TO_ONE = 1 } morvane_snap_mode;

/* One object's vertices: x, y, z of vertex i at positions[i * stride] (the
 * stride counts floats; no alignment is needed). `referenced` NULL: every
 * vertex takes part; else those whose byte is nonzero (a vertex no face uses
 * takes no part). A vertex with a coordinate that is not finite never does.
 * `positions` may be NULL when `count` is 0. */
typedef struct morvane_snap_points {
    const float* positions;
    size_t count;
    size_t stride;
    const unsigned char* referenced;
} morvane_snap_points;

/* Optional: NULL means all processors, no progress, no stop. */
typedef struct morvane_snap_options {
    unsigned threads; /* 0: as many as the processor has */
    /* Called on the calling thread, at least every 50 ms of work, with the
     * share done (0 to 1). */
    void (*progress)(double done, void* user);
    void* user;
    /* Nonzero (written from any thread, with an atomic or plain int store)
     * stops the run soon after with MORVANE_SNAP_STOPPED. */
    const volatile int* stop;
} morvane_snap_options;

/* `mode` is a morvane_snap_mode. `range` is not squared: a vertex moves when its squared distance is at most
 * range * range, that product rounded to a float. `base_of` holds
 * target->count entries (it may be NULL when that is 0): the base vertex each
 * target vertex moves onto, or -1. `moved` receives how many move. */
MORVANE_SNAP_API morvane_snap_status morvane_snap(const morvane_snap_points* target,
                                                  const morvane_snap_points* base, float range, int mode,
                                                  const morvane_snap_options* options, int32_t* base_of,
                                                  size_t* moved);

/* An English sentence for a status; "unknown status" for any other value. */
MORVANE_SNAP_API const char* morvane_snap_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH"; the soname carries MAJOR. */
MORVANE_SNAP_API const char* morvane_snap_version(void);

#ifdef __cplusplus
}
#endif

#endif
