"""The snap over NumPy arrays: every target vertex within a range of a base
vertex moves onto one, each to its nearest base vertex (nearest mode), or one
to one, base vertices in index order each taking their nearest free target
vertex. Positions are N x 3 arrays; the answer is, per target vertex, the
base vertex it moves onto (-1 where it stays) and how many move.

    import numpy as np, morvanesnap
    target = np.array([[0.1, 0, 0], [5, 5, 5]], dtype=np.float32)
    base = np.array([[0, 0, 0]], dtype=np.float32)
    result = morvanesnap.snap(target, base, 0.5)
    moving = result.base_of >= 0
    target[moving] = base[result.base_of[moving]]

The work is the C library's (libmorvanesnap), loaded through ctypes from
beside this file, else from the system.
"""

import ctypes
import os
import sys
from typing import NamedTuple

import numpy as np

__all__ = ["snap", "Snap", "SnapStopped", "SnapError", "NEAREST", "ONE_TO_ONE", "library_version"]

NEAREST = 0
ONE_TO_ONE = 1
_MAJOR = "1"

# The library's statuses (morvanesnap.h).
_DONE, _MEMORY_SHORT, _THREADS_SHORT, _STOPPED = 0, 1, 2, 3


class SnapStopped(Exception):
    """The run was stopped (by `stop`, or by a progress callback that
    raised); nothing moved."""


class SnapError(RuntimeError):
    """The library could not do the run (no thread could be started, or a
    fault of its own); nothing moved."""


class Snap(NamedTuple):
    base_of: np.ndarray  # int32, one entry per target vertex: the base vertex, or -1
    moved: int


class _Points(ctypes.Structure):
    _fields_ = [
        ("positions", ctypes.c_void_p),
        ("count", ctypes.c_size_t),
        ("stride", ctypes.c_size_t),
        ("referenced", ctypes.c_void_p),
    ]


_PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_double, ctypes.c_void_p)


class _Options(ctypes.Structure):
    _fields_ = [
        ("threads", ctypes.c_uint),
        ("progress", _PROGRESS),
        ("user", ctypes.c_void_p),
        ("stop", ctypes.POINTER(ctypes.c_int)),
    ]


def _library_names():
    here = os.path.dirname(os.path.abspath(__file__))
    if sys.platform == "win32":
        return [os.path.join(here, "morvanesnap.dll")]
    return [os.path.join(here, "libmorvanesnap.so." + _MAJOR), "libmorvanesnap.so." + _MAJOR]


def _load():
    tried = []
    for name in _library_names():
        if os.path.isabs(name) and not os.path.exists(name):
            tried.append(name + " (not there)")
            continue
        try:
            lib = ctypes.CDLL(name)
        except OSError as error:
            tried.append("%s (%s)" % (name, error))
            continue
        lib.morvane_snap.restype = ctypes.c_int
        lib.morvane_snap.argtypes = [ctypes.POINTER(_Points), ctypes.POINTER(_Points), ctypes.c_float, ctypes.c_int,
                                     ctypes.POINTER(_Options), ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]
        lib.morvane_snap_status_text.restype = ctypes.c_char_p
        lib.morvane_snap_status_text.argtypes = [ctypes.c_int]
        lib.morvane_snap_version.restype = ctypes.c_char_p
        lib.morvane_snap_version.argtypes = []
        version = lib.morvane_snap_version().decode()
        if version.split(".")[0] != _MAJOR:
            tried.append("%s (version %s, not %s.x)" % (name, version, _MAJOR))
            continue
        return lib
    raise ImportError("morvanesnap: the snap library could not be loaded: " + "; ".join(tried))


_lib = _load()


def library_version():
    """The loaded C library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.morvane_snap_version().decode()


def _positions(name, array):
    """The array as the library reads it: float32 rows of 3 at a stride of
    whole floats, passed as they are where they already are so; copied (and
    rounded to float32) otherwise. Returns the array kept alive and its
    stride in floats."""
    if not isinstance(array, np.ndarray):
        try:
            array = np.asarray(array)
        except Exception as error:
            raise TypeError("%s: not an array of positions (%s)" % (name, error)) from None
    if array.dtype.newbyteorder("=") not in (np.float32, np.float64):  # of either byte order
        raise TypeError("%s: positions must be float32 or float64, not %s" % (name, array.dtype))
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError("%s: positions must be an N x 3 array, not of shape %s" % (name, array.shape))
    item = np.dtype(np.float32).itemsize
    row, column = array.strides
    if (array.dtype == np.float32 and column == item
            and (array.shape[0] <= 1 or (row > 0 and row % item == 0 and row >= 3 * item))):
        return array, (row // item if array.shape[0] > 1 else 3)
    return np.ascontiguousarray(array, dtype=np.float32), 3


def _mask(name, mask, count):
    """None, or the mask as one byte per vertex, nonzero for those that take
    part."""
    if mask is None:
        return None
    mask = np.asarray(mask)
    if mask.dtype != np.bool_ and not np.issubdtype(mask.dtype, np.integer):
        raise TypeError("%s: a mask must be of booleans or integers, not %s" % (name, mask.dtype))
    if mask.shape != (count,):
        raise ValueError("%s: the mask must have one entry per vertex (%d), not shape %s" % (name, count, mask.shape))
    if mask.dtype == np.bool_ and mask.flags.c_contiguous:
        return mask
    return np.ascontiguousarray(mask != 0, dtype=np.uint8)


def _points(array, stride, mask):
    return _Points(array.ctypes.data if array.shape[0] else None, array.shape[0], stride,
                   mask.ctypes.data if mask is not None else None)


def snap(target, base, range, one_to_one=False, *, target_referenced=None, base_referenced=None, threads=0,
         progress=None, stop=None):
    """Which base vertex each target vertex moves onto.

    target, base: N x 3 arrays of float32 or float64 (any layout; float64 is
        rounded to float32, as the library works in float).
    range: a positive number, not squared: a vertex moves when its squared
        distance is at most range * range, both rounded to float32.
    one_to_one: False for the nearest mode, True for one to one.
    target_referenced, base_referenced: None (every vertex takes part) or one
        boolean per vertex; vertices that no face uses should be False.
    threads: how many threads at most, 0 for all processors.
    progress: None, or called with the share done (0 to 1) on this thread,
        at least every 50 ms of work; if it raises, the run stops and the
        exception passes on.
    stop: None, or an object with is_set() (a threading.Event): once set,
        the run ends soon after with SnapStopped.

    Returns Snap(base_of, moved). Raises TypeError or ValueError for bad
    input, MemoryError, SnapStopped or SnapError, moving nothing.
    """
    if isinstance(range, (bool, np.bool_)) or not isinstance(range, (int, float, np.integer, np.floating)):
        raise TypeError("range: a number is needed, not %r" % (range,))
    if not range > 0:
        raise ValueError("range: a positive number is needed, not %r" % (range,))
    try:
        wide = float(range)
    except OverflowError:  # an int beyond any float: the range is unbounded
        wide = float("inf")
    with np.errstate(over="ignore"):
        range32 = np.float32(wide)  # as the library takes it; beyond float's range, infinite
    if not isinstance(threads, (int, np.integer)) or isinstance(threads, bool) or not 0 <= threads < 2**32:
        raise ValueError("threads: a count from 0 up is needed, not %r" % (threads,))
    if progress is not None and not callable(progress):
        raise TypeError("progress: a callable is needed, not %r" % (progress,))
    if stop is not None and not callable(getattr(stop, "is_set", None)):
        raise TypeError("stop: an object with is_set() (a threading.Event) is needed, not %r" % (stop,))

    target_array, target_stride = _positions("target", target)
    base_array, base_stride = _positions("base", base)
    target_mask = _mask("target_referenced", target_referenced, target_array.shape[0])
    base_mask = _mask("base_referenced", base_referenced, base_array.shape[0])
    t = _points(target_array, target_stride, target_mask)
    b = _points(base_array, base_stride, base_mask)

    # The flag the library looks at; set from the callback, which is called
    # on this thread, when `stop` is set or the caller's progress raised.
    flag = ctypes.c_int(0)
    raised = []

    def on_progress(done, _user):
        if raised:
            return
        try:
            if progress is not None:
                progress(done)
            if stop is not None and stop.is_set():
                flag.value = 1
        except BaseException as error:  # passed on once the library returns
            raised.append(error)
            flag.value = 1

    callback = _PROGRESS(on_progress) if (progress is not None or stop is not None) else _PROGRESS()
    options = _Options(threads, callback, None, ctypes.pointer(flag))
    if stop is not None and stop.is_set():
        raise SnapStopped("stopped before the run; nothing moved")

    base_of = np.empty(target_array.shape[0], dtype=np.int32)
    moved = ctypes.c_size_t(0)
    status = _lib.morvane_snap(ctypes.byref(t), ctypes.byref(b), ctypes.c_float(float(range32)),
                               ONE_TO_ONE if one_to_one else NEAREST, ctypes.byref(options),
                               base_of.ctypes.data if base_of.shape[0] else None, ctypes.byref(moved))
    if raised:
        raise raised[0]
    if status == _DONE:
        return Snap(base_of, moved.value)
    text = _lib.morvane_snap_status_text(status).decode()
    if status == _MEMORY_SHORT:
        raise MemoryError("morvanesnap: " + text)
    if status == _STOPPED:
        raise SnapStopped(text)
    if status == _THREADS_SHORT:
        raise SnapError(text)
    # What is checked above cannot reach the library's argument checks; any
    # status left is a fault.
    raise SnapError("%s (status %d)" % (text, status))
