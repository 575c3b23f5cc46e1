"""The add-on inside Blender, headless: installed from its archive and
enabled as a user does, then its operator run on two meshes made in the
scene, in both modes, with transforms, selected vertices only and in Edit
mode; each result compared with the Python module's answer, the reference
and morvane-snap's on the same objects written as a document; undo, the
count the redo panel shows as the range changes, and the reports for what
cannot be snapped.

    blender -b --factory-startup --python test_addon.py -- ADDON.zip MORVANE-SNAP WORK
"""

import json
import math
import os
import subprocess
import sys
import traceback

import bpy
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
from mqodoc import read_document, write_document  # noqa: E402
from reference import reference_moves  # noqa: E402

ZIP, TOOL, WORK = sys.argv[sys.argv.index("--") + 1:][:3]
OPERATOR = "object.morvane_snap_to_base"
passed, failed = 0, 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", what)


def install_addon():
    bpy.ops.preferences.addon_install(filepath=ZIP, overwrite=True)
    bpy.ops.preferences.addon_enable(module="morvane_snap")
    import morvane_snap  # noqa: F401  the add-on, from the user's add-on folder
    check(os.path.dirname(os.path.dirname(morvane_snap.__file__)) == bpy.utils.user_resource("SCRIPTS", path="addons"),
          "the add-on is not in the user's add-on folder: " + morvane_snap.__file__)
    check(hasattr(bpy.ops.object, "morvane_snap_to_base"), "the operator is not registered")
    return morvane_snap.morvanesnap


def lattice(random, n, cell, extent):
    return (random.integers(0, int(extent / cell) + 1, size=(n, 3)) * cell).astype(np.float64)


def clear_scene():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for mesh in list(bpy.data.meshes):
        bpy.data.meshes.remove(mesh)


def make_mesh(name, positions, faces, matrix):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(positions.tolist(), [], faces)
    mesh.update()
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    obj.matrix_world = matrix
    return obj


def local(obj):
    co = np.empty(len(obj.data.vertices) * 3, dtype=np.float32)
    obj.data.vertices.foreach_get("co", co)
    return co.reshape(-1, 3)


def world(points, matrix):
    m = np.array(matrix, dtype=np.float64)
    return np.asarray(points, dtype=np.float64) @ m[:3, :3].T + m[:3, 3]


def used_by_faces(obj):
    used = np.zeros(len(obj.data.vertices), bool)
    for polygon in obj.data.polygons:
        used[list(polygon.vertices)] = True
    return used


def matrix(translation=(0, 0, 0), angle=0.0, axis="Z", scale=(1, 1, 1)):
    from mathutils import Matrix
    return (Matrix.Translation(translation) @ Matrix.Rotation(angle, 4, axis) @
            Matrix.Diagonal((scale[0], scale[1], scale[2], 1.0)))


def scene(seed, target_matrix, base_matrix):
    """A target of triangles over most of its vertices (the rest loose) and a
    base likewise, near each other in world space; the target active, both
    selected, every other target vertex selected."""
    clear_scene()
    random = np.random.default_rng(seed)
    t_world, b_world = lattice(random, 600, 0.05, 1.5), lattice(random, 500, 0.05, 1.5)
    # Local positions that land on the lattice in world space.
    t_local = world(t_world, np.linalg.inv(np.array(target_matrix)))
    b_local = world(b_world, np.linalg.inv(np.array(base_matrix)))
    target = make_mesh("Target", t_local, [[k, k + 1, k + 2] for k in range(0, 540, 3)], target_matrix)
    base = make_mesh("Base", b_local, [[k, k + 1, k + 2] for k in range(20, 500, 3)], base_matrix)
    select = np.zeros(len(target.data.vertices), bool)
    select[::2] = True
    target.data.vertices.foreach_set("select", select)
    # Edges and faces unselected, so that Edit mode selects no more vertices.
    target.data.edges.foreach_set("select", np.zeros(len(target.data.edges), bool))
    target.data.polygons.foreach_set("select", np.zeros(len(target.data.polygons), bool))
    for obj in (target, base):
        obj.select_set(True)
    bpy.context.view_layer.objects.active = target
    bpy.ops.ed.undo_push(message="meshes made")
    return target, base


def expected_after(module, target, base, range, one_to_one, selected_only):
    """The target's local positions after the snap, from the module over the
    two objects in world space; the module's answer and the reference's."""
    taking_part = used_by_faces(target)
    if selected_only:
        selected = np.empty(len(target.data.vertices), bool)
        target.data.vertices.foreach_get("select", selected)
        taking_part &= selected
    t_world, b_world = world(local(target), target.matrix_world), world(local(base), base.matrix_world)
    result = module.snap(t_world, b_world, range, one_to_one, target_referenced=taking_part,
                         base_referenced=used_by_faces(base))
    reference = reference_moves(t_world.astype(np.float32), b_world.astype(np.float32), range, one_to_one,
                                taking_part, used_by_faces(base))
    after = local(target).copy()
    moving = result.base_of >= 0
    after[moving] = world(b_world[result.base_of[moving]], np.linalg.inv(np.array(target.matrix_world)))
    return after, result, reference


def tool_moves(target, base, range, one_to_one, name):
    """morvane-snap over the two objects written as a document in world
    space: per target vertex, its world position after the snap."""
    path, out = os.path.join(WORK, name + ".mqo"), os.path.join(WORK, name + "-out.mqo")
    faces = lambda obj: [list(p.vertices) for p in obj.data.polygons]  # noqa: E731
    write_document(path, [("target", world(local(target), target.matrix_world), faces(target)),
                          ("base", world(local(base), base.matrix_world), faces(base))])
    args = [TOOL, "--target", "target", "--base", "base", "--range", repr(range), path, "-o", out, "--report",
            "json"] + (["--one-to-one"] if one_to_one else [])
    done = subprocess.run(args, capture_output=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if done.returncode != 0:
        raise RuntimeError("morvane-snap failed: " + done.stderr.decode())
    before = read_document(path)[0].positions
    after = read_document(out)[0].positions
    return before, after, json.loads(done.stdout)["moved"]


def run_operator(how="EXEC_DEFAULT", **properties):
    """As a button runs it: an undo step pushed, the operator kept for the
    redo panel, which is returned."""
    bpy.ops.object.morvane_snap_to_base(how, True, **properties)
    return bpy.context.window_manager.operators[-1]


CASES = [
    # name, target matrix, base matrix, range, mode, selected only, edit mode
    ("untransformed, nearest", matrix(), matrix(), 0.06, "NEAREST", False, False),
    ("untransformed, one to one", matrix(), matrix(), 0.06, "ONE_TO_ONE", False, False),
    ("both transformed, nearest", matrix((1, 2, 3), 0.7, "Z", (2, 2, 2)), matrix((-1, 0, 0.5), 1.1, "X", (0.5, 0.5, 0.5)),
     0.06, "NEAREST", False, False),
    ("both transformed, one to one", matrix((1, 2, 3), 0.7, "Z", (2, 3, 0.5)), matrix((0, 1, 0), -0.4, "Y"), 0.06,
     "ONE_TO_ONE", False, False),
    ("selected vertices only, nearest", matrix((0, 0, 1)), matrix(), 0.06, "NEAREST", True, False),
    ("selected vertices only, one to one", matrix(), matrix((0.5, 0, 0), 0.3), 0.06, "ONE_TO_ONE", True, False),
    ("edit mode, nearest", matrix((0.2, 0, 0), 0.5, "Z", (1.5, 1.5, 1.5)), matrix(), 0.06, "NEAREST", False, True),
    ("edit mode, selected only, one to one", matrix(), matrix(), 0.06, "ONE_TO_ONE", True, True),
]


def run_case(module, case, seed):
    name, t_matrix, b_matrix, range, mode, selected_only, edit = case
    target, base = scene(seed, t_matrix, b_matrix)
    original = local(target).copy()
    one_to_one = mode == "ONE_TO_ONE"
    expected, result, reference = expected_after(module, target, base, range, one_to_one, selected_only)
    check(result.base_of.tolist() == reference.tolist(), name + ": the module differs from the reference")
    check(result.moved > 10, name + ": too few moves (%d) to show anything" % result.moved)
    if not selected_only:
        before, after, tool_moved = tool_moves(target, base, range, one_to_one, "case%d" % seed)
    if edit:
        bpy.ops.object.mode_set(mode="EDIT")
        bpy.ops.ed.undo_push(message="edit mode")
    op = run_operator(base="Base", range=range, mode=mode, selected_only=selected_only)
    if edit:
        bpy.ops.object.mode_set(mode="OBJECT")
    got = local(target)
    check(got.tobytes() == expected.tobytes(), "%s: %d vertices differ from the module's answer" %
          (name, int((got != expected).any(axis=1).sum())))
    check(op.bl_idname == "OBJECT_OT_morvane_snap_to_base" and op.properties.moved == result.moved,
          "%s: the redo panel's count is %s, expected %d" % (name, op.properties.moved, result.moved))
    if not selected_only:
        snapped_world = world(expected, target.matrix_world)
        tool_moving = (before != after).any(axis=1)
        check(tool_moved == result.moved, "%s: morvane-snap moved %d, the add-on %d" % (name, tool_moved, result.moved))
        check(tool_moving.tolist() == (result.base_of >= 0).tolist(),
              name + ": morvane-snap moved other vertices than the add-on")
        # The add-on's vertices land where the tool's do, up to the rounding of
        # the target's transform undone.
        error = np.abs(snapped_world[tool_moving] - after[tool_moving]).max(initial=0)
        check(error <= 1e-5 * max(1.0, np.abs(after).max()), "%s: %g from morvane-snap's positions" % (name, error))
    # One undo step brings the mesh back as it was.
    if edit:
        bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.ed.undo()
    if edit:
        bpy.ops.object.mode_set(mode="OBJECT")
    target = bpy.data.objects["Target"]
    check(local(target).tobytes() == original.tobytes(), name + ": undo did not restore the mesh")


def test_redo_with_another_range(module):
    """The redo panel undoes the step and runs the operator again with the
    new range: the count it shows follows."""
    target, base = scene(99, matrix((0, 0, 0.3)), matrix())
    for range in (0.03, 0.06, 0.2, 0.01):
        expected, result, _ = expected_after(module, bpy.data.objects["Target"], bpy.data.objects["Base"], range,
                                             False, False)
        op = run_operator(base="Base", range=range, mode="NEAREST", selected_only=False)
        check(op.properties.moved == result.moved, "range %g: the panel shows %d, expected %d" %
              (range, op.properties.moved, result.moved))
        check(local(bpy.data.objects["Target"]).tobytes() == expected.tobytes(), "range %g: wrong moves" % range)
        bpy.ops.ed.undo()


def test_invoke_takes_the_other_selected_mesh(module):
    target, base = scene(5, matrix(), matrix())
    base.name = "Seam"
    expected, result, _ = expected_after(module, target, base, 0.06, False, False)
    op = run_operator("INVOKE_DEFAULT", range=0.06, mode="NEAREST", selected_only=False)
    check(op.properties.base == "Seam", "invoked, the base became %r, expected 'Seam'" % op.properties.base)
    check(local(bpy.data.objects["Target"]).tobytes() == expected.tobytes(), "invoked: wrong moves")


def test_reports(module):
    """What cannot be snapped is refused with a clear report, and nothing
    changes."""
    def not_a_mesh_base():
        empty = bpy.data.objects.new("Lamp post", None)
        bpy.context.scene.collection.objects.link(empty)
        return dict(base="Lamp post")

    def sculpt_mode():
        bpy.ops.object.mode_set(mode="SCULPT")
        return dict(base="Base")

    cases = [
        ("a base that is not a mesh", not_a_mesh_base, "is not a mesh but a empty"),
        ("a target in Sculpt mode", sculpt_mode, "is in Sculpt mode"),
        ("a base that does not exist", lambda: dict(base="Nowhere"), 'no object "Nowhere"'),
        ("the target as its own base", lambda: dict(base="Target"), "the same object"),
        ("a range of 0", lambda: dict(base="Base", range=0.0), "positive number"),
        ("a negative range", lambda: dict(base="Base", range=-1.0), "positive number"),
        ("a range that is not a number", lambda: dict(base="Base", range=math.nan), "positive number"),
    ]
    for name, prepare, said in cases:
        target, base = scene(3, matrix(), matrix())
        original = local(target).copy()
        properties = prepare()
        try:
            run_operator(**properties)
            check(False, name + ": no error was reported")
        except RuntimeError as error:
            check(said in str(error), "%s: reported %r, expected it to say %r" % (name, str(error), said))
        if bpy.context.object.mode != "OBJECT":
            bpy.ops.object.mode_set(mode="OBJECT")
        check(local(bpy.data.objects["Target"]).tobytes() == original.tobytes(), name + ": the mesh changed")


def main():
    module = install_addon()
    tests = [lambda m, c=c, s=s: run_case(m, c, s) for s, c in enumerate(CASES)]
    tests += [test_redo_with_another_range, test_invoke_takes_the_other_selected_mesh, test_reports]
    for test in tests:
        try:
            test(module)
        except Exception:
            check(False, "an exception:\n" + traceback.format_exc())
    print("%d passed, %d failed" % (passed, failed))
    sys.stdout.flush()
    os._exit(0 if failed == 0 and passed > 0 else 1)


main()
