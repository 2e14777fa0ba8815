# Checks the pieces a cut tool wrote, the same way for every tool: per piece the triangles, the
# edges not used exactly twice (once each way) after welding by exact position, zero-area
# triangles, cap triangles (those lying on the plane) with an angle under 1 degree, and the signed
# volume. Reads OBJ (one piece per `o`; polygons fanned), OFF (one piece per file) and our GLB
# (one piece per mesh). Usage: check_pieces.py px py pz nx ny nz FILE... ; prints one JSON object.
import json
import math
import struct
import sys
from collections import Counter


def read_obj(path):
    pieces, vertices, current = [], [], None
    for line in open(path):
        if line.startswith("v "):
            vertices.append(tuple(float(x) for x in line.split()[1:4]))
        elif line.startswith("o ") or line.startswith("g "):
            current = []
            pieces.append(current)
        elif line.startswith("f "):
            if current is None:
                current = []
                pieces.append(current)
            ids = [int(t.split("/")[0]) for t in line.split()[1:]]
            ids = [i - 1 if i > 0 else len(vertices) + i for i in ids]
            for k in range(1, len(ids) - 1):
                current.append((ids[0], ids[k], ids[k + 1]))
    return [(vertices, p) for p in pieces if p]


def read_off(path):
    words = open(path).read().split()
    assert words[0] == "OFF"
    nv, nf = int(words[1]), int(words[2])
    at = 4
    vertices = []
    for _ in range(nv):
        vertices.append(tuple(float(x) for x in words[at:at + 3]))
        at += 3
    tris = []
    for _ in range(nf):
        n = int(words[at])
        ids = [int(x) for x in words[at + 1:at + 1 + n]]
        at += 1 + n
        for k in range(1, n - 1):
            tris.append((ids[0], ids[k], ids[k + 1]))
    return [(vertices, tris)]


def read_glb(path):
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + length])
    binary = data[20 + length + 8:]
    sizes = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
    codes = {5121: "B", 5123: "H", 5125: "I", 5126: "f"}
    counts = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}

    def accessor(index):
        a = doc["accessors"][index]
        view = doc["bufferViews"][a["bufferView"]]
        width = counts[a["type"]]
        stride = view.get("byteStride", sizes[a["componentType"]] * width)
        start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
        fmt = "<" + codes[a["componentType"]] * width
        return [struct.unpack_from(fmt, binary, start + i * stride) for i in range(a["count"])]

    pieces = []
    for mesh in doc["meshes"]:
        vertices, tris = [], []
        for primitive in mesh["primitives"]:
            base = len(vertices)
            vertices += accessor(primitive["attributes"]["POSITION"])
            ids = [i[0] for i in accessor(primitive["indices"])]
            tris += [(base + ids[k], base + ids[k + 1], base + ids[k + 2]) for k in range(0, len(ids), 3)]
        pieces.append((vertices, tris))
    return pieces


def check(vertices, tris, point, normal):
    ids = {}
    weld = [ids.setdefault(v, len(ids)) for v in vertices]
    directed = Counter()
    zero = slivers = caps = 0
    volume = 0.0
    nl = math.sqrt(sum(c * c for c in normal))
    n = [c / nl for c in normal]
    for a, b, c in tris:
        p, q, r = vertices[a], vertices[b], vertices[c]
        e1 = [q[i] - p[i] for i in range(3)]
        e2 = [r[i] - p[i] for i in range(3)]
        e3 = [r[i] - q[i] for i in range(3)]
        cross = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
        twice = math.sqrt(sum(x * x for x in cross))
        longest = max(sum(x * x for x in e) for e in (e1, e2, e3))
        if twice <= 1e-7 * longest:
            zero += 1
        volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
                   p[2] * (q[0] * r[1] - q[1] * r[0])) / 6
        heights = [abs(sum((v[i] - point[i]) * n[i] for i in range(3))) for v in (p, q, r)]
        if max(heights) <= 1e-5:
            caps += 1
            lengths = [math.sqrt(sum(x * x for x in e)) for e in (e1, e2, e3)]
            if twice > 0 and min(lengths) > 0:
                # The smallest angle faces the shortest side: sin = twice / (product of the other two).
                s = sorted(lengths)
                smallest = math.degrees(math.asin(min(1.0, twice / (s[1] * s[2]))))
                if smallest < 1.0:
                    slivers += 1
            else:
                slivers += 1
        wa, wb, wc = weld[a], weld[b], weld[c]
        if wa == wb or wb == wc or wa == wc:
            continue
        directed[(wa, wb)] += 1
        directed[(wb, wc)] += 1
        directed[(wc, wa)] += 1
    bad = 0
    for (u, v), k in directed.items():
        back = directed.get((v, u), 0)
        if not (k == 1 and back == 1) and (u < v or back == 0):
            bad += 1
    return {"triangles": len(tris), "bad_edges": bad, "zero_area": zero, "cap_triangles": caps,
            "cap_slivers": slivers, "volume": volume}


def main():
    numbers = [float(a) for a in sys.argv[1:7]]
    point, normal = numbers[:3], numbers[3:]
    pieces = []
    for path in sys.argv[7:]:
        reader = read_glb if path.endswith(".glb") else read_off if path.endswith(".off") else read_obj
        pieces += reader(path)
    print(json.dumps([check(v, t, point, normal) for v, t in pieces]))


main()
