"""The snap rules transcribed as plainly as possible, the search over every
pair, in Python: what the module's answers are compared with."""

import numpy as np


def _nearest(q, others, takes_part, rlim):
    """The index of `others` the search for q ends on, or -1: walking those
    that take part in index order, one within the squared range and nearer
    than the best so far (kept rounded to float32) becomes the best; none
    when q lies on it."""
    d = ((others[:, 0].astype(np.float64) - np.float64(q[0])) ** 2 +
         (others[:, 1].astype(np.float64) - np.float64(q[1])) ** 2) + \
        (others[:, 2].astype(np.float64) - np.float64(q[2])) ** 2
    with np.errstate(invalid="ignore"):
        candidates = np.nonzero(takes_part & (d <= np.float64(rlim)))[0]
    best, best_index = np.float32(2) * rlim, -1
    for k in candidates:
        if d[k] < best:
            best, best_index = np.float32(d[k]), int(k)
    return best_index if best > 0 else -1


def reference_moves(target, base, range, one_to_one, target_referenced=None, base_referenced=None):
    """Per target vertex the base vertex it moves onto, -1 where it stays."""
    target = np.asarray(target, dtype=np.float32)
    base = np.asarray(base, dtype=np.float32)
    with np.errstate(over="ignore"):
        rlim = np.float32(range) * np.float32(range)
    t_ref = np.ones(len(target), bool) if target_referenced is None else np.asarray(target_referenced) != 0
    b_ref = np.ones(len(base), bool) if base_referenced is None else np.asarray(base_referenced) != 0
    base_of = np.full(len(target), -1, dtype=np.int64)
    if not rlim > 0:
        return base_of
    with np.errstate(over="ignore", invalid="ignore"):
        if not one_to_one:
            for i in np.nonzero(t_ref)[0]:
                base_of[i] = _nearest(target[i], base, b_ref, rlim)
            return base_of
        available = t_ref.copy()
        for j in np.nonzero(b_ref)[0]:
            taken = _nearest(base[j], target, available, rlim)
            if taken >= 0:
                base_of[taken] = j
                available[taken] = False
    return base_of
