#!/usr/bin/env bash
# Shatters the same 5,000-triangle UV sphere at the same Voronoi points with `ragslice shatter` and
# Blender's Cell Fracture add-on (headless, margin 0) and prints one table: the shatter alone as
# each tool times it, the whole process, and whether every fragment is closed (each edge used
# once each way after welding by position), the zero-area triangles and the volume error, all by
# one check run on both tools' fragments here.
#   bench/platform/shatter/peers/compare.sh [RAGSLICE] [RUNS]
# RAGSLICE defaults to build/release/app/ragslice (a Release build); RUNS (default 3) runs per case,
# the fastest counts. Installs Blender (bench/cutting/peers/install.sh) when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
here="$root/bench/platform/shatter/peers"
ours=${1:-$root/build/release/app/ragslice}
runs=${2:-3}
work="$root/build/peers/shatter"
[ -x "$ours" ] || { echo "compare.sh: no $ours (cmake --build build/release --target ragslice)" >&2; exit 1; }
"$root/bench/cutting/peers/install.sh"
mkdir -p "$work"

python3 - "$ours" "$here" "$work" "$runs" <<'PY'
import json, math, struct, subprocess, sys, time

ours, here, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

# The sphere: 50 segments around y, 51 rings, poles shared: 2 * 50 * 50 triangles.
mesh = f"{work}/sphere5000.obj"
with open(mesh, "w") as f:
    seg, rings = 50, 51
    f.write("o Sphere\nv 0 1 0\n")
    for i in range(1, rings):
        th = math.pi * i / rings
        for j in range(seg):
            ph = 2 * math.pi * j / seg
            f.write("v %.7f %.7f %.7f\n" % (math.sin(th) * math.cos(ph), math.cos(th), math.sin(th) * math.sin(ph)))
    f.write("v 0 -1 0\n")
    row = lambda i, j: 2 + (i - 1) * seg + j % seg
    bottom = 2 + (rings - 1) * seg
    for j in range(seg):
        f.write("f 1 %d %d\n" % (row(1, j + 1), row(1, j)))
        f.write("f %d %d %d\n" % (bottom, row(rings - 1, j), row(rings - 1, j + 1)))
    for i in range(1, rings - 1):
        for j in range(seg):
            a, b, c, d = row(i, j), row(i, j + 1), row(i + 1, j), row(i + 1, j + 1)
            f.write("f %d %d %d\nf %d %d %d\n" % (a, b, d, a, d, c))

def check(pieces):
    """pieces: (positions as flat floats, triangle corner indices) per fragment."""
    closed, flat, volume, triangles = 0, 0, 0.0, 0
    for positions, tris in pieces:
        ids, weld = {}, []
        for k in range(0, len(positions), 3):
            weld.append(ids.setdefault((positions[k], positions[k + 1], positions[k + 2]), len(ids)))
        p = [positions[3 * i:3 * i + 3] for i in range(len(positions) // 3)]
        edges = {}
        for t in range(0, len(tris), 3):
            a, b, c = (p[tris[t + k]] for k in range(3))
            ab = [b[i] - a[i] for i in range(3)]
            ac = [c[i] - a[i] for i in range(3)]
            bc = [c[i] - b[i] for i in range(3)]
            cr = [ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]]
            longest = max(sum(x * x for x in e) for e in (ab, ac, bc))
            if not math.sqrt(sum(x * x for x in cr)) > 1e-6 * longest:
                flat += 1
            volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2])
                       + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0
            w = [weld[tris[t + k]] for k in range(3)]
            for k in range(3):
                u, v = w[k], w[(k + 1) % 3]
                if u != v:
                    edges[(u, v)] = edges.get((u, v), 0) + 1
        triangles += len(tris) // 3
        if all(n == 1 and edges.get((v, u)) == 1 for (u, v), n in edges.items()):
            closed += 1
    return closed, flat, volume, triangles

def glb_pieces(path):
    data = open(path, "rb").read()
    n = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + n])
    binary = data[20 + n + 8:]
    def accessor(i):
        a = doc["accessors"][i]
        view = doc["bufferViews"][a["bufferView"]]
        start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
        size = {"SCALAR": 1, "VEC3": 3}[a["type"]] * a["count"]
        code = {5126: "f", 5125: "I", 5123: "H"}[a["componentType"]]
        return list(struct.unpack_from("<%d%s" % (size, code), binary, start))
    out = []
    for node in doc["nodes"]:
        if "mesh" not in node:
            continue
        positions, tris = [], []
        for prim in doc["meshes"][node["mesh"]]["primitives"]:
            base = len(positions) // 3
            positions += accessor(prim["attributes"]["POSITION"])
            tris += [base + i for i in accessor(prim["indices"])]
        out.append((positions, tris))
    return out

whole = check([([c for line in open(mesh) if line.startswith("v ") for c in map(float, line.split()[1:4])],
                [int(x) - 1 for line in open(mesh) if line.startswith("f ") for x in line.split()[1:4]])])[2]

def ragslice(points, seed):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run([ours, "shatter", mesh, "--pieces", str(points), "--seed", str(seed), "--json",
                              "--out", f"{work}/ours.glb"], check=True, capture_output=True, text=True).stdout
        wall = time.perf_counter() - start
        doc = json.loads(out)
        if best is None or doc["shatter_ms"] < best[0]:
            best = (doc["shatter_ms"], wall, doc["meshes"][0]["sites"])
    return best

def cell_fracture(sites):
    with open(f"{work}/points.txt", "w") as f:
        for s in sites:
            f.write("%r %r %r\n" % tuple(s))
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["blender", "-b", "--factory-startup", "--python", f"{here}/cell_fracture.py", "--", mesh,
                        f"{work}/points.txt", f"{work}/theirs.json"], check=True, capture_output=True)
        wall = time.perf_counter() - start
        doc = json.load(open(f"{work}/theirs.json"))
        if best is None or doc["ms"] < best[0]:
            best = (doc["ms"], wall, [(f["positions"], f["triangles"]) for f in doc["fragments"]])
    return best

print("| points | seed | tool | fragments | closed | zero-area | volume error | shatter ms | process s | lead |")
print("|---|---|---|---|---|---|---|---|---|---|")
for points in (50, 200):
    for seed in (1, 2, 3):
        ms, wall, sites = ragslice(points, seed)
        closed, flat, volume, _ = check(glb_pieces(f"{work}/ours.glb"))
        fragments = len(glb_pieces(f"{work}/ours.glb"))
        their_ms, their_wall, pieces = cell_fracture(sites)
        their_closed, their_flat, their_volume, _ = check(pieces)
        print(f"| {points} | {seed} | ragslice | {fragments} | {closed}/{fragments} | {flat} | "
              f"{abs(volume - whole) / whole:.1e} | {ms:.1f} | {wall:.2f} | {their_ms / ms:.0f}x |")
        print(f"| {points} | {seed} | Cell Fracture | {len(pieces)} | {their_closed}/{len(pieces)} | {their_flat} | "
              f"{abs(their_volume - whole) / whole:.1e} | {their_ms:.0f} | {their_wall:.2f} | |")
        sys.stdout.flush()
PY
