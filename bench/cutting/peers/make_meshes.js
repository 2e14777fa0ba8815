// Writes the closed meshes of the cut comparison as OBJ (positions and triangles only) into the
// folder given as the first argument:
//   bunny_s4.obj   the npm "bunny" mesh (3,674 triangles) Loop-subdivided four times (940,544)
//   bunny.obj      the bunny as it is (the small case)
//   icosphere.obj  an icosahedron split seven times onto the unit sphere (327,680)
//   torus.obj      a torus, major radius 1, minor 0.35, 512 x 256 quads (262,144)
//   genus3.obj     three tori in a row, 1024 x 320 quads each (1,966,080; genus 3 in all)
//   vessel.obj     a thin-walled ball: radius 1 outside, 0.97 inside, UV spheres of 1000 x 350 (1,394,000)
//   shells.obj     five nested balls, radii 1 ... 0.2, solid and hollow by turns (5 x 163,840)
//   smallshells.obj 2,500 small balls on a 50 x 50 grid (320 triangles each; 800,000)
//   cubesphere.obj a cube of 500 x 500 quads per face pushed onto the unit sphere (3,000,000)
// Usage: node make_meshes.js OUTDIR BUNNY_MODULE_DIR
'use strict';
const fs = require('fs');
const path = require('path');

function writeObj(file, positions, cells) {
  const parts = [];
  for (const p of positions) parts.push(`v ${p[0]} ${p[1]} ${p[2]}`);
  for (const c of cells) parts.push(`f ${c[0] + 1} ${c[1] + 1} ${c[2] + 1}`);
  fs.writeFileSync(file, parts.join('\n') + '\n');
}

// One step of Loop subdivision on a closed triangle mesh.
function loop(positions, cells) {
  const n = positions.length;
  const edgeVertex = new Map();
  const opposite = new Map();  // edge -> the corners facing it
  const key = (a, b) => (a < b ? a * n + b : b * n + a);
  const neighbours = Array.from({length: n}, () => new Set());
  for (const [a, b, c] of cells) {
    for (const [u, v, w] of [[a, b, c], [b, c, a], [c, a, b]]) {
      const k = key(u, v);
      if (!opposite.has(k)) opposite.set(k, []);
      opposite.get(k).push(w);
      neighbours[u].add(v);
      neighbours[v].add(u);
    }
  }
  const out = [];
  for (let v = 0; v < n; ++v) {
    const ring = [...neighbours[v]];
    const k = ring.length;
    const beta = k === 3 ? 3 / 16 : 3 / (8 * k);
    const p = positions[v].map((x) => x * (1 - k * beta));
    for (const r of ring) for (let i = 0; i < 3; ++i) p[i] += beta * positions[r][i];
    out.push(p);
  }
  const edgePoint = (a, b) => {
    const k = key(a, b);
    let index = edgeVertex.get(k);
    if (index !== undefined) return index;
    const far = opposite.get(k);
    const p = [0, 0, 0];
    for (let i = 0; i < 3; ++i) {
      p[i] = 0.375 * (positions[a][i] + positions[b][i]);
      if (far.length === 2) p[i] += 0.125 * (positions[far[0]][i] + positions[far[1]][i]);
      else p[i] = 0.5 * (positions[a][i] + positions[b][i]);
    }
    index = out.length;
    out.push(p);
    edgeVertex.set(k, index);
    return index;
  };
  const faces = [];
  for (const [a, b, c] of cells) {
    const ab = edgePoint(a, b), bc = edgePoint(b, c), ca = edgePoint(c, a);
    faces.push([a, ab, ca], [b, bc, ab], [c, ca, bc], [ab, bc, ca]);
  }
  return [out, faces];
}

function icosphere(levels) {
  const t = (1 + Math.sqrt(5)) / 2;
  let positions = [[-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0], [0, -1, t], [0, 1, t], [0, -1, -t], [0, 1, -t],
                   [t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1]];
  let cells = [[0, 11, 5], [0, 5, 1], [0, 1, 7], [0, 7, 10], [0, 10, 11], [1, 5, 9], [5, 11, 4], [11, 10, 2],
               [10, 7, 6], [7, 1, 8], [3, 9, 4], [3, 4, 2], [3, 2, 6], [3, 6, 8], [3, 8, 9], [4, 9, 5], [2, 4, 11],
               [6, 2, 10], [8, 6, 7], [9, 8, 1]];
  const unit = (p) => { const l = Math.hypot(p[0], p[1], p[2]); return [p[0] / l, p[1] / l, p[2] / l]; };
  positions = positions.map(unit);
  for (let level = 0; level < levels; ++level) {
    const mid = new Map();
    const n = positions.length;
    const middle = (a, b) => {
      const k = a < b ? a * 4194304 + b : b * 4194304 + a;
      let index = mid.get(k);
      if (index === undefined) {
        index = positions.length;
        positions.push(unit([(positions[a][0] + positions[b][0]) / 2, (positions[a][1] + positions[b][1]) / 2,
                             (positions[a][2] + positions[b][2]) / 2]));
        mid.set(k, index);
      }
      return index;
    };
    const next = [];
    for (const [a, b, c] of cells) {
      const ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      next.push([a, ab, ca], [b, bc, ab], [c, ca, bc], [ab, bc, ca]);
    }
    cells = next;
    void n;
  }
  return [positions, cells];
}

function torus(R, r, major, minor) {
  const positions = [], cells = [];
  for (let i = 0; i < major; ++i) {
    const u = (2 * Math.PI * i) / major;
    for (let j = 0; j < minor; ++j) {
      const v = (2 * Math.PI * j) / minor;
      const ring = R + r * Math.cos(v);
      positions.push([ring * Math.cos(u), r * Math.sin(v), ring * Math.sin(u)]);
    }
  }
  const at = (i, j) => (i % major) * minor + (j % minor);
  for (let i = 0; i < major; ++i)
    for (let j = 0; j < minor; ++j) {
      const a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
      cells.push([a, b, c], [b, d, c]);
    }
  return [positions, cells];
}

// UV sphere with a single vertex at each pole (no degenerate triangles),
// wound counter-clockwise seen from outside, or inwards when `inward`.
function uvSphere(radius, segments, rings, inward) {
  const positions = [[0, radius, 0]], cells = [];
  for (let r = 1; r < rings; ++r) {
    const phi = (Math.PI * r) / rings;
    for (let s = 0; s < segments; ++s) {
      const theta = (2 * Math.PI * s) / segments;
      positions.push([radius * Math.sin(phi) * Math.cos(theta), radius * Math.cos(phi),
                      -radius * Math.sin(phi) * Math.sin(theta)]);
    }
  }
  positions.push([0, -radius, 0]);
  const at = (r, s) => 1 + (r - 1) * segments + (s % segments);
  const bottom = positions.length - 1;
  const add = (a, b, c) => cells.push(inward ? [a, c, b] : [a, b, c]);
  for (let s = 0; s < segments; ++s) add(0, at(1, s), at(1, s + 1));
  for (let r = 1; r + 1 < rings; ++r)
    for (let s = 0; s < segments; ++s) {
      const a = at(r, s), b = at(r, s + 1), c = at(r + 1, s), d = at(r + 1, s + 1);
      add(a, c, b);
      add(b, c, d);
    }
  for (let s = 0; s < segments; ++s) add(bottom, at(rings - 1, s + 1), at(rings - 1, s));
  return [positions, cells];
}

function merge(parts) {
  const positions = [], cells = [];
  for (const [p, c, offset, flip] of parts) {
    const base = positions.length;
    for (const q of p) positions.push([q[0] + offset[0], q[1] + offset[1], q[2] + offset[2]]);
    for (const t of c) cells.push(flip ? [t[0] + base, t[2] + base, t[1] + base] : [t[0] + base, t[1] + base, t[2] + base]);
  }
  return [positions, cells];
}

function cubeSphere(divisions) {
  const positions = [], cells = [];
  const ids = new Map();
  const vertex = (x, y, z) => {
    const k = `${x},${y},${z}`;
    let index = ids.get(k);
    if (index === undefined) {
      const u = [2 * x / divisions - 1, 2 * y / divisions - 1, 2 * z / divisions - 1];
      const l = Math.hypot(u[0], u[1], u[2]);
      index = positions.length;
      positions.push([u[0] / l, u[1] / l, u[2] / l]);
      ids.set(k, index);
    }
    return index;
  };
  // Faces by axis and side, with u x v pointing out of each.
  const faces = [[0, 1, 2, 1], [0, 2, 1, 0], [1, 2, 0, 1], [1, 0, 2, 0], [2, 0, 1, 1], [2, 1, 0, 0]];
  for (const [axis, u, v, positive] of faces)
    for (let j = 0; j < divisions; ++j)
      for (let i = 0; i < divisions; ++i) {
        const corner = (di, dj) => {
          const c = [0, 0, 0];
          c[axis] = positive ? divisions : 0;
          c[u] = i + di;
          c[v] = j + dj;
          return vertex(c[0], c[1], c[2]);
        };
        const a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
        cells.push([a, b, d], [a, d, c]);
      }
  return [positions, cells];
}

const outDir = process.argv[2];
const bunny = require(path.resolve(process.argv[3]));
fs.mkdirSync(outDir, {recursive: true});
writeObj(path.join(outDir, 'bunny.obj'), bunny.positions, bunny.cells);
let [p, c] = [bunny.positions, bunny.cells];
for (let i = 0; i < 4; ++i) [p, c] = loop(p, c);
writeObj(path.join(outDir, 'bunny_s4.obj'), p, c);
writeObj(path.join(outDir, 'icosphere.obj'), ...icosphere(7));
writeObj(path.join(outDir, 'torus.obj'), ...torus(1, 0.35, 512, 256));
const ring = torus(1, 0.35, 1024, 320);
writeObj(path.join(outDir, 'genus3.obj'),
         ...merge([[...ring, [-2.5, 0, 0], false], [...ring, [0, 0, 0], false], [...ring, [2.5, 0, 0], false]]));
writeObj(path.join(outDir, 'vessel.obj'), ...merge([[...uvSphere(1, 1000, 350, false), [0, 0, 0], false],
                                                   [...uvSphere(0.97, 1000, 350, true), [0, 0, 0], false]]));
const [ip, ic] = icosphere(5);
writeObj(path.join(outDir, 'shells.obj'),
         ...merge([1, 0.8, 0.6, 0.4, 0.2].map((r, k) => [ip.map((q) => q.map((x) => x * r)), ic, [0, 0, 0], k % 2 === 1])));
const [sp, sc] = icosphere(2);
const small = [];
for (let i = 0; i < 50; ++i)
  for (let j = 0; j < 50; ++j) small.push([sp.map((q) => q.map((x) => x * 0.4)), sc, [i - 24.5, 0, j - 24.5], false]);
writeObj(path.join(outDir, 'smallshells.obj'), ...merge(small));
writeObj(path.join(outDir, 'cubesphere.obj'), ...cubeSphere(500));
