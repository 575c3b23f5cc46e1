"""An operator that snaps the active mesh's vertices onto another mesh
object's: each vertex within the range of a base vertex moves onto it, to its
nearest (Nearest) or one to one, in world space, with the rule of the
plug-in (only vertices that faces use take part). The work is the snap
library's, through the morvanesnap module beside this file."""

bl_info = {
    "name": "Morvane Snap",
    "author": "Morvane",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Object (or Mesh) > Snap > Snap to Base Object's Vertices",
    "description": "Move the active mesh's vertices onto the nearby vertices of a base mesh object",
    "category": "Mesh",
}

import bmesh
import bpy
import numpy as np
from bpy.props import BoolProperty, EnumProperty, FloatProperty, IntProperty, StringProperty

from . import morvanesnap

EDITABLE_MODES = {"OBJECT", "EDIT"}


def world(points, matrix):
    """Local positions (N x 3) through an object's matrix, in float64."""
    m = np.array(matrix, dtype=np.float64)
    return points @ m[:3, :3].T + m[:3, 3]


class MeshVertices:
    """An object's vertex positions, which take part (used by a face) and
    which are selected, read from its mesh (in Edit mode the edit mesh is
    copied there first), and written back to where they live."""

    def __init__(self, obj):
        self.obj = obj
        mesh = obj.data
        self.bm = None
        if obj.mode == "EDIT":
            obj.update_from_editmode()
            self.bm = bmesh.from_edit_mesh(mesh)
            self.bm.verts.ensure_lookup_table()
        n = len(mesh.vertices)
        co = np.empty(n * 3, dtype=np.float32)
        mesh.vertices.foreach_get("co", co)
        self.positions = co.reshape(-1, 3).astype(np.float64)
        loops = np.empty(len(mesh.loops), dtype=np.int64)
        mesh.loops.foreach_get("vertex_index", loops)
        self.used = np.bincount(loops, minlength=n)[:n] > 0
        selected = np.empty(n, dtype=bool)
        mesh.vertices.foreach_get("select", selected)
        self.selected = selected

    def write(self, indices, positions):
        if self.bm is not None:
            for i, p in zip(indices.tolist(), positions.tolist()):
                self.bm.verts[i].co = p
            bmesh.update_edit_mesh(self.obj.data)
            return
        mesh = self.obj.data
        co = np.empty(len(mesh.vertices) * 3, dtype=np.float32)
        mesh.vertices.foreach_get("co", co)
        co = co.reshape(-1, 3)
        co[indices] = positions
        mesh.vertices.foreach_set("co", co.ravel())
        mesh.update()


def other_selected_mesh(context, target):
    for obj in context.selected_objects:
        if obj is not target and obj.type == "MESH":
            return obj
    return None


class MORVANE_OT_snap_to_base(bpy.types.Operator):
    """Move the active mesh's vertices that lie within the range of a base mesh object's vertices onto them"""

    bl_idname = "object.morvane_snap_to_base"
    bl_label = "Snap to Base Object's Vertices"
    bl_options = {"REGISTER", "UNDO"}

    # Not kept from one use to the next: each starts from the selection.
    base: StringProperty(name="Base", description="The mesh object whose vertices the active object's vertices "
                         "move onto (at first the other selected mesh)", options={"SKIP_SAVE"})
    range: FloatProperty(name="Range", description="How far a vertex may be from a base vertex and still move, "
                         "in world units", default=1.0, soft_min=0.0, soft_max=10.0, precision=4, step=1,
                         subtype="DISTANCE")
    mode: EnumProperty(name="Mode", items=[
        ("NEAREST", "Nearest", "Every vertex in range moves onto its nearest base vertex"),
        ("ONE_TO_ONE", "One to One", "Base vertices in index order each take their nearest free vertex, "
         "so that each takes at most one"),
    ], default="NEAREST")
    selected_only: BoolProperty(name="Selected Vertices Only", description="Only the target's selected vertices "
                                "may move", default=False)
    moved: IntProperty(name="Moved", description="How many vertices moved", options={"HIDDEN", "SKIP_SAVE"})

    def invoke(self, context, event):
        target = context.active_object
        if not self.base and target is not None:
            other = other_selected_mesh(context, target)
            if other is not None:
                self.base = other.name
        return self.execute(context)

    def fail(self, text):
        self.moved = 0
        self.report({"ERROR"}, text)
        return {"CANCELLED"}

    def execute(self, context):
        target = context.active_object
        if target is None or target.type != "MESH":
            return self.fail("The active object (the target) must be a mesh"
                             + ("" if target is None else ", not %s" % target.type.lower()))
        if target.mode not in EDITABLE_MODES:
            return self.fail("The target \"%s\" is in %s mode, where its vertices cannot be moved: use Object "
                             "or Edit mode" % (target.name, target.mode.replace("_", " ").title()))
        if target.library is not None or target.data.library is not None:
            return self.fail("The target \"%s\" is linked from a library and cannot be edited" % target.name)
        if not self.base:
            other = other_selected_mesh(context, target)
            if other is None:
                return self.fail("Name a base object, or select one with the target")
            self.base = other.name
        base = context.scene.objects.get(self.base)
        if base is None:
            return self.fail("There is no object \"%s\" in the scene" % self.base)
        if base.type != "MESH":
            return self.fail("The base \"%s\" is not a mesh but a %s" % (base.name, base.type.lower()))
        if base is target:
            return self.fail("The base and the target are the same object")
        if not self.range > 0:
            return self.fail("The range must be a positive number, not %g" % self.range)
        inverse = np.array(target.matrix_world, dtype=np.float64)
        if not abs(np.linalg.det(inverse[:3, :3])) > 0:
            return self.fail("The target's transform has a scale of 0, which cannot be undone")
        inverse = np.linalg.inv(inverse)

        targets, bases = MeshVertices(target), MeshVertices(base)
        taking_part = targets.used & targets.selected if self.selected_only else targets.used
        wm = context.window_manager
        wm.progress_begin(0, 1)
        try:
            result = morvanesnap.snap(world(targets.positions, target.matrix_world),
                                      world(bases.positions, base.matrix_world), self.range,
                                      self.mode == "ONE_TO_ONE", target_referenced=taking_part,
                                      base_referenced=bases.used, progress=wm.progress_update)
        except MemoryError:
            return self.fail("Not enough memory for the snap; nothing moved")
        except (morvanesnap.SnapError, morvanesnap.SnapStopped) as error:
            return self.fail("The snap could not run (%s); nothing moved" % error)
        finally:
            wm.progress_end()
        moving = np.nonzero(result.base_of >= 0)[0]
        if len(moving):
            onto = world(bases.positions, base.matrix_world)[result.base_of[moving]]
            targets.write(moving, world(onto, inverse))
        self.moved = result.moved
        self.report({"INFO"}, "%d vertices moved" % result.moved)
        return {"FINISHED"}

    def draw(self, context):
        layout = self.layout
        layout.prop_search(self, "base", context.scene, "objects")
        layout.prop(self, "range")
        layout.prop(self, "mode", expand=True)
        layout.prop(self, "selected_only")
        layout.label(text="%d vertices move" % self.moved if self.moved != 1 else "1 vertex moves")


def menu_entry(self, context):
    self.layout.operator(MORVANE_OT_snap_to_base.bl_idname)


def register():
    bpy.utils.register_class(MORVANE_OT_snap_to_base)
    bpy.types.VIEW3D_MT_snap.append(menu_entry)


def unregister():
    bpy.types.VIEW3D_MT_snap.remove(menu_entry)
    bpy.utils.unregister_class(MORVANE_OT_snap_to_base)
