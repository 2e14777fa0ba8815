#!/usr/bin/env bash
# Cuts the same closed meshes by the same planes with `ragslice cut` (exact caps), CGAL
# (PMP::clip with clip_volume, both sides) and Blender (bisect, triangle fill, triangulate, both
# sides) and prints one table: the cut alone as each tool times it, the whole process (load, cut,
# write both pieces) and its peak memory, and our lead over the faster peer.
#   bench/cutting/peers/compare.sh [BINARY]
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
[ -f "$work/meshes/torus.obj" ] || node "$here/make_meshes.js" "$work/meshes" "$root/build/tools/node_modules/bunny"

# Each tool runs twice per case; the faster run counts. Wall time and peak resident memory are
# those of the whole process.
python3 - "$ours" "$work" "$here" <<'PY'
import json, os, subprocess, sys, time

ours, work, here = sys.argv[1:4]
cases = [
    ("bunny", "0,4.8,0", "0.2,1,0.1"),
    ("bunny_s4", "0,4.8,0", "0.2,1,0.1"),
    ("bunny_s4", "0,8.2,0", "0,1,0"),
    ("icosphere", "0.1,0.05,0", "1,0.5,0.25"),
    ("torus", "0,0.02,0", "0,1,0"),
]

def run(command):
    best = None
    for _ in range(2):
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = child.communicate()
        wall = time.perf_counter() - start
        # The child's own peak: wait4's usage is that of the one process.
        peak_kib = child_peak.pop(child.pid, None)
        if child.returncode != 0:
            sys.exit(f"{command[0]} failed: {err[-2000:]}")
        line = [l for l in out.splitlines() if l.startswith("{")][-1]
        result = (json.loads(line)["cut_ms"], wall, peak_kib / 1024 if peak_kib else float("nan"))
        if best is None or result[1] < best[1]:
            best = result
    return best

# Popen reaps through waitpid; take the usage from wait4 instead.
child_peak = {}
_wait = subprocess.Popen._try_wait
def _try_wait(self, flags):
    pid, status, usage = os.wait4(self.pid, flags)
    if pid == self.pid:
        child_peak[pid] = usage.ru_maxrss
    return pid, status
subprocess.Popen._try_wait = _try_wait

print("| mesh | triangles | plane (point / normal) | ours cut ms | ours process s | ours peak MB | CGAL cut ms | "
      "CGAL process s | CGAL peak MB | Blender cut ms | Blender process s | Blender peak MB | cut: faster peer / ours | "
      "process: faster peer / ours | peak: ours / faster peer |")
print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for mesh, point, normal in cases:
    obj = f"{work}/meshes/{mesh}.obj"
    tag = f"{work}/out/{mesh}-{point.split(',')[1]}"
    p, n = point.split(","), normal.split(",")
    o = run([ours, *(["cut"] if os.path.basename(ours) == "ragslice" else []), obj, "--point", point, "--normal", normal, "--out", tag + ".glb", "--json"])
    c = run([f"{work}/cgal_clip", obj, *p, *n, tag + ".cgal"])
    b = run(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python", f"{here}/blender_cut.py",
             "--", obj, *p, *n, tag + ".blender.obj"])
    triangles = sum(1 for line in open(obj) if line.startswith("f "))
    faster = c if c[1] <= b[1] else b
    print(f"| {mesh} | {triangles:,} | {point} / {normal} | {o[0]:.1f} | {o[1]:.3f} | {o[2]:.0f} | {c[0]:.1f} | "
          f"{c[1]:.3f} | {c[2]:.0f} | {b[0]:.1f} | {b[1]:.3f} | {b[2]:.0f} | {min(c[0], b[0]) / o[0]:.1f}x | "
          f"{faster[1] / o[1]:.1f}x | {o[2] / faster[2]:.2f} |", flush=True)
PY
