# Blender's Cell Fracture add-on (object_fracture_cell) on one OBJ mesh and a list of points, headless:
#   blender -b --factory-startup --python cell_fracture.py -- MESH.obj POINTS.txt OUT.json
# The mesh is built from the OBJ's v and f lines as they stand (no axis conversion), the points
# are the vertices of a child object (source VERT_CHILD), margin 0 so that the fragments fill the
# mesh. OUT.json gets the operator's time and every fragment's world positions and triangles.
import json
import sys
import time

import addon_utils
import bmesh
import bpy

mesh_path, points_path, out_path = sys.argv[sys.argv.index("--") + 1:][:3]
addon_utils.enable("object_fracture_cell", default_set=True)
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)

verts, faces = [], []
with open(mesh_path) as f:
    for line in f:
        w = line.split()
        if not w:
            continue
        if w[0] == "v":
            verts.append(tuple(float(x) for x in w[1:4]))
        elif w[0] == "f":
            faces.append(tuple(int(x.split("/")[0]) - 1 for x in w[1:]))
mesh = bpy.data.meshes.new("Target")
mesh.from_pydata(verts, [], faces)
target = bpy.data.objects.new("Target", mesh)
bpy.context.collection.objects.link(target)

points = [tuple(float(x) for x in line.split()) for line in open(points_path) if line.strip()]
cloud = bpy.data.meshes.new("Points")
cloud.from_pydata(points, [], [])
source = bpy.data.objects.new("Points", cloud)
bpy.context.collection.objects.link(source)
source.parent = target

bpy.ops.object.select_all(action="DESELECT")
target.select_set(True)
bpy.context.view_layer.objects.active = target
before = set(bpy.data.objects)
start = time.perf_counter()
bpy.ops.object.add_fracture_cell_objects(
    source={"VERT_CHILD"}, source_limit=0, source_noise=0.0, recursion=0, margin=0.0,
    use_debug_redraw=False, use_remove_original=False, use_recenter=True)
ms = (time.perf_counter() - start) * 1e3

fragments = []
for obj in bpy.data.objects:
    if obj in before or obj.type != "MESH":
        continue
    bm = bmesh.new()
    bm.from_mesh(obj.data)
    bm.transform(obj.matrix_world)
    bmesh.ops.triangulate(bm, faces=bm.faces)
    bm.verts.index_update()
    fragments.append({"name": obj.name,
                      "positions": [c for v in bm.verts for c in v.co],
                      "triangles": [v.index for f in bm.faces for v in f.verts]})
    bm.free()
json.dump({"ms": ms, "points": len(points), "fragments": fragments}, open(out_path, "w"))
