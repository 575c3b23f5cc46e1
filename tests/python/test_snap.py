"""The Python module against the reference: rule cases and clouds in both
modes, every array layout, real documents against morvane-snap, progress
and stop, and every bad input refused with nothing changed."""

import json
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import morvanesnap
from mqodoc import find, read_document, write_document
from reference import reference_moves

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
NAN, INF = float("nan"), float("inf")


def lattice_cloud(random, n, cell, extent):
    # Coarse lattice coordinates: ties and coincident vertices are common.
    return (random.integers(0, int(extent / cell) + 1, size=(n, 3)) * cell).astype(np.float32)


def rule_cases():
    random = np.random.default_rng(36)
    cases = [
        ("no target vertices", np.zeros((0, 3)), [[0, 0, 0]], 1, None, None),
        ("no base vertices", [[0, 0, 0]], np.zeros((0, 3)), 1, None, None),
        ("exactly at the range moves, just beyond does not", [[1, 0, 0], [1.001, 0, 0]], [[0, 0, 0]], 1, None, None),
        ("a tie goes to the lower index", [[0, 0, 0]], [[9, 9, 9], [0.5, 0, 0], [-0.5, 0, 0]], 1, None, None),
        ("two targets onto one base vertex", [[0.1, 0, 0], [-0.2, 0, 0]], [[0, 0, 0]], 1, None, None),
        ("already on a base vertex, another near", [[0, 0, 0]], [[0, 0, 0], [0.1, 0, 0]], 1, None, None),
        ("unreferenced vertices take no part", [[0, 0, 0.1], [0, 0, 0.2]], [[0, 0, 0], [0, 0, 0.2]], 1,
         [False, True], [False, True]),
        ("a range whose square is 0 in float", [[1e-30, 0, 0]], [[0, 0, 0]], 1e-30, None, None),
        ("an infinite range", [[1e30, 0, 0], [-1e30, 0, 0]], [[0, 0, 0], [1, 0, 0]], INF, None, None),
        ("coordinates that are not finite", [[NAN, 0, 0], [INF, 0, 0], [0.5, 0, 0]],
         [[NAN, 0, 0], [0, 0, 0], [0, -INF, 0]], 1e20, None, None),
        ("huge coordinates", [[3e38, 3e38, 0], [-3e38, 0, 0]], [[3.1e38, 3e38, 0], [-3e38, 1e37, 0]], 1e38, None,
         None),
    ]
    for k in range(3):
        t, b = lattice_cloud(random, 300, 0.25, 4), lattice_cloud(random, 200, 0.25, 4)
        cases.append(("lattice cloud %d" % k, t, b, 0.3, random.random(300) > 0.2, random.random(200) > 0.1))
    return cases


@pytest.mark.parametrize("one_to_one", [False, True], ids=["nearest", "one-to-one"])
@pytest.mark.parametrize("case", rule_cases(), ids=lambda c: c[0])
def test_gives_the_reference_moves(case, one_to_one):
    name, target, base, range, t_ref, b_ref = case
    target = np.asarray(target, dtype=np.float32)
    base = np.asarray(base, dtype=np.float32)
    with np.errstate(over="ignore"):
        result = morvanesnap.snap(target, base, range, one_to_one, target_referenced=t_ref, base_referenced=b_ref)
    expected = reference_moves(target, base, range, one_to_one, t_ref, b_ref)
    assert result.base_of.dtype == np.int32
    assert result.base_of.tolist() == expected.tolist(), name
    assert result.moved == int((expected >= 0).sum())


def layouts(positions):
    """The same positions laid out in every way the module takes, and
    whether each is passed to the library as it is."""
    n = len(positions)
    wide = np.full((n, 7), 1e30, dtype=np.float32)
    wide[:, 2:5] = positions
    reversed_rows = np.ascontiguousarray(positions[::-1])[::-1]
    big_endian = positions.astype(">f4")
    return [
        ("float32 contiguous", positions, True),
        ("float32 rows of 7 floats", wide[:, 2:5], True),
        ("float32 every other row", np.repeat(positions, 2, axis=0)[::2], True),
        ("float32 read-only", np.frombuffer(positions.tobytes(), dtype=np.float32).reshape(n, 3), True),
        ("float32 column-major", np.asfortranarray(positions), False),
        ("float32 rows reversed", reversed_rows, False),
        ("float32 big-endian", big_endian, False),
        ("float64 contiguous", positions.astype(np.float64), False),
        ("float64 strided", np.repeat(positions.astype(np.float64), 3, axis=1)[:, ::3], False),
        ("nested lists", positions.tolist(), False),
    ]


@pytest.mark.parametrize("one_to_one", [False, True], ids=["nearest", "one-to-one"])
def test_every_layout_gives_the_same_moves(one_to_one):
    random = np.random.default_rng(5)
    target, base = lattice_cloud(random, 400, 0.1, 2), lattice_cloud(random, 300, 0.1, 2)
    expected = reference_moves(target, base, 0.12, one_to_one).tolist()
    for name, t, _ in layouts(target):
        for base_name, b, _ in layouts(base)[:3] + layouts(base)[-3:]:
            got = morvanesnap.snap(t, b, 0.12, one_to_one).base_of.tolist()
            assert got == expected, "target %s, base %s" % (name, base_name)


def test_only_layouts_the_library_cannot_read_are_copied():
    positions = lattice_cloud(np.random.default_rng(1), 50, 0.1, 1)
    for name, array, passed in layouts(positions):
        kept, stride = morvanesnap._positions("target", array)
        assert (kept is array) == passed, "%s: %s" % (name, "copied" if passed else "passed as it is")
        if passed:
            assert stride * 4 == array.strides[0], name


@pytest.mark.parametrize("threads", [1, 2, 0])
def test_any_thread_count_gives_the_same_moves(threads):
    random = np.random.default_rng(9)
    target, base = lattice_cloud(random, 3000, 0.05, 3), lattice_cloud(random, 3000, 0.05, 3)
    for one_to_one in (False, True):
        expected = reference_moves(target, base, 0.07, one_to_one).tolist()
        assert morvanesnap.snap(target, base, 0.07, one_to_one, threads=threads).base_of.tolist() == expected


def run_tool(*args):
    tool = os.environ.get("MORVANE_SNAP_TOOL")
    assert tool and os.access(tool, os.X_OK), "MORVANE_SNAP_TOOL must name the built morvane-snap"
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    done = subprocess.run([tool, *args], capture_output=True, env=env)
    assert done.returncode == 0, "morvane-snap %s: %s" % (" ".join(args), done.stderr.decode())
    return done.stdout.decode()


def compare_with_tool(path, target_name, base_name, range, one_to_one, tmp_path):
    """The module's moves on a document's two objects against what
    morvane-snap writes for the same document."""
    objects = read_document(path)
    target = find(objects, target_name.encode("cp932") if b"CodePage" not in open(path, "rb").read()
                  else target_name.encode())
    base = find(objects, base_name.encode("cp932") if b"CodePage" not in open(path, "rb").read()
                else base_name.encode())
    result = morvanesnap.snap(target.positions, base.positions, range, one_to_one,
                              target_referenced=target.referenced(), base_referenced=base.referenced())
    out = str(tmp_path / "out.mqo")
    flags = ["--one-to-one"] if one_to_one else []
    report = json.loads(run_tool("--target", target_name, "--base", base_name, "--range", repr(range), *flags,
                                 path, "-o", out, "--report", "json"))
    assert report["moved"] == result.moved
    snapped = find(read_document(out), target.name).positions
    moving = result.base_of >= 0
    expected = target.positions.copy()
    expected[moving] = base.positions[result.base_of[moving]]
    assert snapped.tobytes() == expected.tobytes(), "moved positions differ from morvane-snap's"
    return result


@pytest.mark.parametrize("one_to_one", [False, True], ids=["nearest", "one-to-one"])
def test_the_sample_document_as_morvane_snap_snaps_it(one_to_one, tmp_path):
    result = compare_with_tool(os.path.join(REPO, "host", "samples", "sample.mqo"), "対象", "基準", 0.5, one_to_one,
                               tmp_path)
    assert result.moved > 0


@pytest.mark.parametrize("one_to_one", [False, True], ids=["nearest", "one-to-one"])
def test_a_larger_document_as_morvane_snap_snaps_it(one_to_one, tmp_path):
    random = np.random.default_rng(12)
    target, base = lattice_cloud(random, 2000, 0.02, 1), lattice_cloud(random, 1500, 0.02, 1)
    # Triangles over most vertices; the rest are named by no face.
    faces_t = [list(range(k, k + 3)) for k in range(0, 1800, 3)]
    faces_b = [list(range(k, k + 3)) for k in range(30, 1500, 3)]
    path = str(tmp_path / "doc.mqo")
    write_document(path, [("target", target, faces_t), ("base", base, faces_b)])
    result = compare_with_tool(path, "target", "base", 0.03, one_to_one, tmp_path)
    assert result.moved > 100


def sizeable():
    random = np.random.default_rng(3)
    return lattice_cloud(random, 20000, 0.001, 2), lattice_cloud(random, 20000, 0.001, 2)


def test_reports_progress_from_none_to_all():
    target, base = sizeable()
    shares = []
    morvanesnap.snap(target, base, 0.002, True, progress=shares.append)
    assert shares[0] == 0 and shares[-1] == 1
    assert shares == sorted(shares)


def test_stops_when_asked():
    target, base = sizeable()
    stop = threading.Event()
    stop.set()
    with pytest.raises(morvanesnap.SnapStopped):
        morvanesnap.snap(target, base, 0.002, stop=stop)
    # Set from within the run: the first progress report sets it.
    stop = threading.Event()
    with pytest.raises(morvanesnap.SnapStopped):
        morvanesnap.snap(target, base, 0.002, progress=lambda done: stop.set(), stop=stop)


def test_an_exception_in_progress_stops_the_run_and_passes_on():
    target, base = sizeable()

    def fail(done):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        morvanesnap.snap(target, base, 0.002, progress=fail)


GOOD = np.array([[0, 0, 0], [1, 0, 0]], dtype=np.float32)
BAD_INPUTS = [
    (TypeError, "float32 or float64", dict(target=np.zeros((2, 3), dtype=np.int32))),
    (TypeError, "float32 or float64", dict(base=[["a", "b", "c"]])),
    (TypeError, "float32 or float64", dict(target=np.zeros((2, 3), dtype=np.complex64))),
    (ValueError, "N x 3", dict(target=np.zeros((2, 2), dtype=np.float32))),
    (ValueError, "N x 3", dict(base=np.zeros(3, dtype=np.float32))),
    (ValueError, "N x 3", dict(base=np.zeros((2, 3, 1), dtype=np.float32))),
    (TypeError, "a number", dict(range="1")),
    (TypeError, "a number", dict(range=None)),
    (TypeError, "a number", dict(range=True)),
    (ValueError, "positive", dict(range=0)),
    (ValueError, "positive", dict(range=-1.5)),
    (ValueError, "positive", dict(range=NAN)),
    (ValueError, "positive", dict(range=-INF)),
    (ValueError, "one entry per vertex", dict(target_referenced=[True])),
    (ValueError, "one entry per vertex", dict(base_referenced=np.ones((2, 1), bool))),
    (TypeError, "booleans or integers", dict(base_referenced=[0.5, 1.0])),
    (ValueError, "threads", dict(threads=-1)),
    (ValueError, "threads", dict(threads=2**40)),
    (TypeError, "progress", dict(progress=3)),
    (TypeError, "stop", dict(stop=True)),
]


@pytest.mark.parametrize("error,said,spoil", BAD_INPUTS, ids=lambda v: str(v) if isinstance(v, dict) else None)
def test_bad_input_is_refused_and_changes_nothing(error, said, spoil):
    args = dict(target=GOOD.copy(), base=GOOD.copy() + 0.1, range=1.0)
    args.update(spoil)
    kept = {k: np.array(v, copy=True) if isinstance(v, np.ndarray) else v for k, v in args.items()}
    target, base, range = args.pop("target"), args.pop("base"), args.pop("range")
    with pytest.raises(error, match=said):
        morvanesnap.snap(target, base, range, **args)
    for name, array in (("target", target), ("base", base)):
        if isinstance(array, np.ndarray):
            assert np.array_equal(array, kept[name], equal_nan=array.dtype.kind == "f"), name + " changed"


def test_an_overflowing_range_is_unbounded():
    far = np.array([[1e30, 0, 0]], dtype=np.float32)
    assert morvanesnap.snap(far, GOOD, 10**400).base_of.tolist() == [1]


def test_the_library_is_the_one_beside_the_module():
    here = os.path.dirname(morvanesnap.__file__)
    assert os.path.dirname(morvanesnap._lib._name) == here
    assert morvanesnap.library_version() == "1.0.0"
