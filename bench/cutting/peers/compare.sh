#!/usr/bin/env bash
# Cuts the same closed meshes by the same planes with `ragslice cut` (exact caps), VTK
# (vtkClipClosedSurface, one pass per side), CGAL (PMP::clip with clip_volume, both sides) and
# Blender (bisect, triangle fill, triangulate, both sides) and prints two tables: the cut alone as
# each tool times it, the whole process (load, cut, write both pieces) and its peak memory, with
# our lead over VTK; and every tool's pieces checked alike (check_pieces.py: edges not used
# exactly twice, zero-area triangles, cap slivers under 1 degree, volumes).
#   bench/cutting/peers/compare.sh [BINARY]
# BEFORE=BINARY adds an earlier build of ours as one more tool ("before"). PEERS (default
# "vtk cgal blender") picks the peers, CASES (default all) the meshes by name, RUNS
# (default 3) the runs per tool and case, of which the fastest counts; CHECK_LIMIT (default 1200000)
# the largest mesh, in triangles, whose pieces are checked (the check is plain Python).
# BINARY is ragslice (run as `ragslice cut`) or ragslice-cut, the same command without the game's
# libraries to load (the default). Needs a Release build (build/rel); installs the peers (install.sh) and the
# npm bunny (scripts/tools.sh), builds the CGAL program and makes the meshes in build/peers.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
here="$root/bench/cutting/peers"
work="$root/build/peers"
ours=${1:-$root/build/rel/app/ragslice-cut}
[ -x "$ours" ] || { echo "compare.sh: no $ours (cmake --build build/rel --target ragslice-cut)" >&2; exit 1; }

"$here/install.sh"
"$root/scripts/tools.sh"
mkdir -p "$work/out"
if [ ! -x "$work/cgal_clip" ] || [ "$here/cgal_clip.cpp" -nt "$work/cgal_clip" ]; then
  g++ -O2 -DNDEBUG -std=c++17 "$here/cgal_clip.cpp" -o "$work/cgal_clip" -lgmp -lmpfr
fi
[ -f "$work/meshes/cubesphere.obj" ] || node "$here/make_meshes.js" "$work/meshes" "$root/build/tools/node_modules/bunny"

python3 - "$ours" "$work" "$here" <<'PY'
import json, os, subprocess, sys, time

ours, work, here = sys.argv[1:4]
before = os.environ.get("BEFORE")
peers = os.environ.get("PEERS", "vtk cgal blender").split()
wanted = os.environ.get("CASES", "").split()
runs = int(os.environ.get("RUNS", "3"))
check_limit = int(os.environ.get("CHECK_LIMIT", "1200000"))
cases = [
    ("bunny", "0,4.8,0", "0.2,1,0.1"),
    ("bunny_s4", "0,4.8,0", "0.2,1,0.1"),
    ("genus3", "0,0,0.01", "0,0,1"),
    ("genus3", "0.3,0.05,0", "0.3,1,0.2"),
    ("vessel", "0.01,0,0", "1,0,0"),
    ("vessel", "0,0.013,0", "0,1,0"),
    ("shells", "0,0.02,0", "0.1,1,0.05"),
    ("smallshells", "0.05,0.03,0", "0.02,1,0.01"),
    ("cubesphere", "0.1,0.2,0.05", "0.2,1,0.3"),
    ("icosphere", "0.1,0.05,0", "1,0.5,0.25"),
    ("torus", "0,0.02,0", "0,1,0"),
]
if wanted:
    cases = [c for c in cases if c[0] in wanted]

# Popen reaps through waitpid; take the child's own peak from wait4 instead.
child_peak = {}
_wait = subprocess.Popen._try_wait
def _try_wait(self, flags):
    pid, status, usage = os.wait4(self.pid, flags)
    if pid == self.pid:
        child_peak[pid] = usage.ru_maxrss
    return pid, status
subprocess.Popen._try_wait = _try_wait

def run(command):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = child.communicate()
        wall = time.perf_counter() - start
        peak_kib = child_peak.pop(child.pid, None)
        if child.returncode != 0:
            sys.exit(f"{command[0]} failed: {err[-2000:]}")
        line = [l for l in out.splitlines() if l.startswith("{")][-1]
        result = (json.loads(line)["cut_ms"], wall, peak_kib / 1024 if peak_kib else float("nan"))
        if best is None or result[0] < best[0]:
            best = (result[0], min(result[1], best[1]) if best else result[1], result[2])
        elif result[1] < best[1]:
            best = (best[0], result[1], best[2])
    return best

def checked(point, normal, files):
    if not do_check:
        return None
    out = subprocess.run(["python3", f"{here}/check_pieces.py", *point, *normal, *files], check=True,
                         capture_output=True, text=True).stdout
    pieces = json.loads(out)
    return {"bad_edges": sum(p["bad_edges"] for p in pieces), "zero_area": sum(p["zero_area"] for p in pieces),
            "cap_slivers": sum(p["cap_slivers"] for p in pieces), "volume": sum(p["volume"] for p in pieces),
            "pieces": len(pieces)}

names = ["ours"] + (["before"] if before else []) + peers
timing_rows, check_rows = [], []
for mesh, point, normal in cases:
    obj = f"{work}/meshes/{mesh}.obj"
    tag = f"{work}/out/{mesh}-{point.replace(',', '_')}"
    p, n = point.split(","), normal.split(",")
    results, checks = {}, {}
    triangles = sum(1 for line in open(obj) if line.startswith("f "))
    do_check = triangles <= check_limit
    # Interleaved: each tool in turn on the same case.
    results["ours"] = run([ours, *(["cut"] if os.path.basename(ours) == "ragslice" else []), obj, "--point", point,
                           "--normal", normal, "--out", tag + ".glb", "--json"])
    checks["ours"] = checked(p, n, [tag + ".glb"])
    if before:
        results["before"] = run([before, obj, "--point", point, "--normal", normal, "--out", tag + ".before.glb", "--json"])
        checks["before"] = checked(p, n, [tag + ".before.glb"])
    if "vtk" in peers:
        results["vtk"] = run(["/usr/bin/python3", f"{here}/vtk_clip.py", obj, *p, *n, tag + ".vtk.obj"])
        checks["vtk"] = checked(p, n, [tag + ".vtk.obj"])
    if "cgal" in peers:
        results["cgal"] = run([f"{work}/cgal_clip", obj, *p, *n, tag + ".cgal"])
        checks["cgal"] = checked(p, n, [tag + ".cgal0.off", tag + ".cgal1.off"])
    if "blender" in peers:
        results["blender"] = run(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                                  f"{here}/blender_cut.py", "--", obj, *p, *n, tag + ".blender.obj"])
        checks["blender"] = checked(p, n, [tag + ".blender.obj"])
    o = results["ours"]
    row = f"| {mesh} | {triangles:,} | {point} / {normal} |"
    for name in names:
        r = results[name]
        row += f" {r[0]:.1f} / {r[1]:.2f} / {r[2]:.0f} |"
    if "vtk" in results:
        v = results["vtk"]
        row += f" {v[0] / o[0]:.1f}x | {v[1] / o[1]:.1f}x | {o[2] / v[2]:.2f} |"
    print(row, flush=True)
    timing_rows.append(row)
    if do_check:
        crow = f"| {mesh} | {point} / {normal} |"
        for name in names:
            c = checks[name]
            crow += f" {c['pieces']} / {c['bad_edges']} / {c['zero_area']} / {c['cap_slivers']} / {c['volume']:.6g} |"
        print(crow, flush=True)
        check_rows.append(crow)

print()
print("| mesh | triangles | plane (point / normal) | " + " | ".join(f"{n} cut ms / process s / peak MB" for n in names) +
      (" | cut: VTK / ours | process: VTK / ours | peak: ours / VTK |" if "vtk" in peers else " |"))
print("|---|---:|---|" + "---:|" * (len(names) + (3 if "vtk" in peers else 0)))
print("\n".join(timing_rows))
print()
print("| mesh | plane | " + " | ".join(f"{n}: pieces / bad edges / zero-area / cap slivers < 1 deg / volume" for n in names) + " |")
print("|---|---|" + "---:|" * len(names))
print("\n".join(check_rows))
PY
