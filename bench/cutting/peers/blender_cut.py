# The Blender peer of the cut comparison: imports an OBJ, bisects a copy of the mesh to each side
# of the plane, fills the cut (triangle fill, holes included) and triangulates, exports both
# pieces as one .obj, and prints the time of the bisect, fill and triangulate as {"cut_ms": ...}.
# Usage: blender -b --factory-startup --python blender_cut.py -- IN.obj px py pz nx ny nz OUT.obj
import json
import sys
import time

import bmesh
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path, numbers, out = args[0], [float(a) for a in args[1:7]], args[7]
point, normal = numbers[:3], numbers[3:]

bpy.ops.wm.read_factory_settings(use_empty=True)
# Blender's OBJ importer turns Y-up files Z-up by default; the plane is given in the file's
# coordinates, so the axes stay as they are (and so on export).
bpy.ops.wm.obj_import(filepath=path, forward_axis='Y', up_axis='Z')
source = bpy.context.selected_objects[0]

start = time.perf_counter()
pieces = []
for sign in (1.0, -1.0):
    bm = bmesh.new()
    bm.from_mesh(source.data)
    n = [sign * c for c in normal]
    result = bmesh.ops.bisect_plane(bm, geom=bm.verts[:] + bm.edges[:] + bm.faces[:], dist=1e-6,
                                    plane_co=point, plane_no=n, clear_inner=True)
    cut = [e for e in result["geom_cut"] if isinstance(e, bmesh.types.BMEdge)]
    # The kept piece lies on the +n side: its cap faces -n, out of the piece.
    fill = bmesh.ops.triangle_fill(bm, use_beauty=True, use_dissolve=False, edges=cut,
                                   normal=[-c for c in n])
    for face in fill["geom"]:
        if isinstance(face, bmesh.types.BMFace) and face.normal.dot(n) > 0:
            face.normal_flip()
    bmesh.ops.triangulate(bm, faces=bm.faces[:])
    mesh = bpy.data.meshes.new(f"piece{len(pieces)}")
    bm.to_mesh(mesh)
    bm.free()
    pieces.append(mesh)
cut_ms = (time.perf_counter() - start) * 1e3

bpy.data.objects.remove(source)
for mesh in pieces:
    bpy.context.scene.collection.objects.link(bpy.data.objects.new(mesh.name, mesh))
# Its own OBJ writer: the glTF exporter would need numpy, and OBJ is the lighter file to write.
bpy.ops.wm.obj_export(filepath=out, export_materials=False, export_uv=False, export_normals=False,
                      forward_axis='Y', up_axis='Z')
print(json.dumps({"cut_ms": cut_ms, "faces": [len(m.polygons) for m in pieces]}))
