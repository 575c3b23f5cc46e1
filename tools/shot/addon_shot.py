"""Run by tools/screenshot-addon in Blender with a window: installs the
add-on from its archive, makes a sphere (the target) and a coarser sphere
(the base, drawn as wire), runs the operator from the Snap menu's place as
a user does, opens its redo panel and saves a screenshot of the window.

    blender --factory-startup START.blend --python addon_shot.py -- ADDON.zip OUT.png

(A document opened at the start keeps the splash screen away.)
"""

import sys

import bpy

ZIP, OUT = sys.argv[sys.argv.index("--") + 1:][:2]


def view3d():
    window = bpy.context.window_manager.windows[0]
    for area in window.screen.areas:
        if area.type == "VIEW_3D":
            region = next(r for r in area.regions if r.type == "WINDOW")
            return dict(window=window, area=area, region=region)
    raise RuntimeError("no 3D view")


def make_scene():
    bpy.ops.preferences.addon_install(filepath=ZIP, overwrite=True)
    bpy.ops.preferences.addon_enable(module="morvane_snap")
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    bpy.ops.mesh.primitive_uv_sphere_add(segments=64, ring_count=32, radius=1.0)
    target = bpy.context.active_object
    target.name = "Target"
    bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2, radius=1.04, location=(0.05, 0, 0))
    base = bpy.context.active_object
    base.name = "Base"
    base.display_type = "WIRE"
    base.show_in_front = True
    base.rotation_euler = (0.3, 0.2, 0.0)
    for obj in (target, base):
        obj.select_set(True)
    bpy.context.view_layer.objects.active = target


def snap():
    where = view3d()
    with bpy.context.temp_override(**where):
        space = where["area"].spaces.active
        space.overlay.show_floor = False
        space.shading.type = "SOLID"
        space.region_3d.view_rotation = (0.82, 0.42, 0.18, 0.35)
        space.region_3d.view_location = (0.4, 0, 0)
        space.region_3d.view_distance = 4.2
        space.region_3d.view_perspective = "PERSP"
        bpy.ops.object.morvane_snap_to_base("INVOKE_DEFAULT", True, range=0.12, mode="NEAREST")
    bpy.app.timers.register(panel, first_interval=1.0)


def panel():
    with bpy.context.temp_override(**view3d()):
        bpy.ops.screen.redo_last("INVOKE_DEFAULT")
    bpy.app.timers.register(shoot, first_interval=2.0)


def shoot():
    where = view3d()
    with bpy.context.temp_override(window=where["window"]):
        bpy.ops.screen.screenshot(filepath=OUT)
    bpy.ops.wm.quit_blender()


def guarded(step):
    """A step that fails ends Blender, so that the script's caller sees no
    picture rather than waiting."""
    def run():
        try:
            return step()
        except Exception:
            import traceback
            traceback.print_exc()
            bpy.ops.wm.quit_blender()
    return run


snap, panel, shoot = guarded(snap), guarded(panel), guarded(shoot)
try:
    make_scene()
except Exception:
    import traceback
    traceback.print_exc()
    bpy.ops.wm.quit_blender()
bpy.app.timers.register(snap, first_interval=2.0)
