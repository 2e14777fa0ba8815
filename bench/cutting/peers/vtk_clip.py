# The VTK peer of the cut comparison: reads a closed mesh (OBJ), clips it to each side of the plane
# with vtkClipClosedSurface (one pass per side: the plane's normal points to the side kept; the
# section is capped), writes both pieces as one OBJ (triangles; two objects), and prints the time
# of the two clips as {"cut_ms": ...}. Run with Debian's python3 (python3-vtk9).
# Usage: /usr/bin/python3 vtk_clip.py IN.obj px py pz nx ny nz OUT.obj
import json
import sys
import time

from vtkmodules.vtkCommonDataModel import vtkPlane, vtkPlaneCollection
from vtkmodules.vtkFiltersCore import vtkTriangleFilter
from vtkmodules.vtkFiltersGeneral import vtkClipClosedSurface
from vtkmodules.vtkIOGeometry import vtkOBJReader

path, numbers, out = sys.argv[1], [float(a) for a in sys.argv[2:8]], sys.argv[8]
point, normal = numbers[:3], numbers[3:]

reader = vtkOBJReader()
reader.SetFileName(path)
reader.Update()
surface = reader.GetOutput()

start = time.perf_counter()
pieces = []
for sign in (1.0, -1.0):
    plane = vtkPlane()
    plane.SetOrigin(*point)
    plane.SetNormal(*[sign * c for c in normal])
    planes = vtkPlaneCollection()
    planes.AddItem(plane)
    clip = vtkClipClosedSurface()
    clip.SetInputData(surface)
    clip.SetClippingPlanes(planes)
    clip.Update()
    pieces.append(clip.GetOutput())
cut_ms = (time.perf_counter() - start) * 1e3

with open(out, "w") as f:
    base = 1
    faces = []
    for k, piece in enumerate(pieces):
        triangles = vtkTriangleFilter()
        triangles.SetInputData(piece)
        triangles.Update()
        mesh = triangles.GetOutput()
        f.write(f"o piece{k}\n")
        points = mesh.GetPoints()
        for i in range(mesh.GetNumberOfPoints()):
            x, y, z = points.GetPoint(i)
            f.write(f"v {x:.9g} {y:.9g} {z:.9g}\n")
        polys = mesh.GetPolys()
        polys.InitTraversal()
        from vtkmodules.vtkCommonCore import vtkIdList
        ids = vtkIdList()
        count = 0
        while polys.GetNextCell(ids):
            f.write("f " + " ".join(str(base + ids.GetId(j)) for j in range(ids.GetNumberOfIds())) + "\n")
            count += 1
        faces.append(count)
        base += mesh.GetNumberOfPoints()
print(json.dumps({"cut_ms": cut_ms, "faces": faces}))
