#include "platform/shatter/VoronoiShatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <voro++.hh>

#include "core/log/Log.h"
#include "core/math/Random.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"
#include "cutting/MeshCut.h"

namespace shatter {
namespace {

using core::Vec3;
using MeshCutter::CutterMesh;

// The cutting engine's input: every attribute array full, the input's
// submeshes and an empty one that collects the caps.
CutterMesh BaseMesh(const core::MeshData& mesh) {
  CutterMesh base;
  base.Vertices = mesh.vertices;
  if (mesh.normals.size() == mesh.vertices.size()) {
    base.Normals = mesh.normals;
  } else {
    core::MeshData copy = mesh;
    copy.RecalculateNormals();
    base.Normals = copy.normals;
  }
  if (mesh.uv.size() == mesh.vertices.size())
    base.UVs = mesh.uv;
  else
    base.UVs.assign(mesh.vertices.size(), core::Vec2(0.0f, 0.0f));
  std::vector<std::vector<int32_t>> lists;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) lists.push_back(mesh.GetTriangles(s));
  lists.emplace_back();
  base.SetIndices(std::move(lists));
  return base;
}

struct PositionHash {
  size_t operator()(const Vec3& v) const {
    uint32_t b[3];
    std::memcpy(b, &v, sizeof b);
    return (size_t{b[0]} * 73856093) ^ (size_t{b[1]} * 19349663) ^ (size_t{b[2]} * 83492791);
  }
};

// Where a cell's planes meet (its edges and corners) a new plane passes
// through corners of the earlier cuts, so the slicer makes points a float
// rounding apart. Every cluster of the points `chosen` closer than
// `tolerance` (chains included) is welded to its first point; points move by
// far less than the tolerance. Cost: two hashes per chosen point.
void WeldClose(std::vector<Vec3>& points, const std::vector<uint32_t>& chosen, float tolerance) {
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
    }
  };
  auto cellOf = [&](Vec3 p) {
    return Key{static_cast<int64_t>(std::floor(p.x / tolerance)), static_cast<int64_t>(std::floor(p.y / tolerance)),
               static_cast<int64_t>(std::floor(p.z / tolerance))};
  };
  // Distinct positions first: each comes once per triangle corner.
  std::vector<Vec3> unique;
  std::vector<int32_t> uniqueOf(chosen.size());
  {
    std::unordered_map<Vec3, int32_t, PositionHash> index;
    index.reserve(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
      auto [it, inserted] = index.try_emplace(points[chosen[i]], static_cast<int32_t>(unique.size()));
      if (inserted) unique.push_back(points[chosen[i]]);
      uniqueOf[i] = it->second;
    }
  }
  std::vector<int32_t> parent(unique.size());
  for (size_t i = 0; i < unique.size(); ++i) parent[i] = static_cast<int32_t>(i);
  auto find = [&](int32_t i) {
    while (parent[static_cast<size_t>(i)] != i) {
      parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
      i = parent[static_cast<size_t>(i)];
    }
    return i;
  };
  std::unordered_map<Key, std::vector<int32_t>, KeyHash> grid;
  const float limit = tolerance * tolerance;
  bool any = false;
  for (size_t i = 0; i < unique.size(); ++i) {
    const Key c = cellOf(unique[i]);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto it = grid.find(Key{c.x + dx, c.y + dy, c.z + dz});
          if (it == grid.end()) continue;
          for (int32_t j : it->second)
            if ((unique[static_cast<size_t>(j)] - unique[i]).SqrMagnitude() <= limit) {
              const int32_t a = find(static_cast<int32_t>(i)), b = find(j);
              if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
              any = true;
            }
        }
    grid[c].push_back(static_cast<int32_t>(i));
  }
  if (!any) return;
  for (size_t i = 0; i < chosen.size(); ++i) points[chosen[i]] = unique[static_cast<size_t>(find(uniqueOf[i]))];
}

// The indices of the points within `band` of the plane.
std::vector<uint32_t> NearPlane(const std::vector<Vec3>& points, const CellPlane& face, float band) {
  std::vector<uint32_t> near;
  for (size_t i = 0; i < points.size(); ++i)
    if (std::abs(Vec3::Dot(points[i] - face.point, face.normal)) <= band) near.push_back(static_cast<uint32_t>(i));
  return near;
}

// The kept piece of one cut, tidied: the input's submeshes and the inside
// submesh (index `inside`) without the slicer's cap (the last submesh), and
// without the triangles with a repeated corner that the slicer keeps (two per
// split, one of them often of zero area).
CutterMesh WithoutCap(const CutterMesh& piece, size_t inside) {
  CutterMesh out;
  const size_t count = std::min(static_cast<size_t>(piece.SubMeshCount()), inside + 1);
  std::vector<std::vector<int32_t>> lists(count);
  out.Vertices.reserve(piece.Vertices.size());
  out.Normals.reserve(piece.Vertices.size());
  out.UVs.reserve(piece.Vertices.size());
  for (size_t s = 0; s < count; ++s) {
    const std::vector<int32_t>& indices = piece.GetIndices(static_cast<int>(s));
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const auto a = static_cast<size_t>(indices[t]), b = static_cast<size_t>(indices[t + 1]),
                 c = static_cast<size_t>(indices[t + 2]);
      const Vec3 &pa = piece.Vertices[a], &pb = piece.Vertices[b], &pc = piece.Vertices[c];
      if (pa == pb || pb == pc || pc == pa) continue;
      for (size_t k : {a, b, c}) {
        lists[s].push_back(static_cast<int32_t>(out.Vertices.size()));
        out.Vertices.push_back(piece.Vertices[k]);
        out.Normals.push_back(piece.Normals[k]);
        out.UVs.push_back(piece.UVs[k]);
      }
    }
  }
  out.SetIndices(std::move(lists));
  return out;
}

// Closes the piece along the plane of its last cut. The cap is made from the
// open edges of the piece itself, which all lie in the plane: each open edge
// a -> b gets the triangle (b, a, centre), so every edge of the cap pairs with
// an edge of the piece and the piece is closed whatever the outline's shape
// or the order of its points (the signed area is exact for any loops; the
// fan is a plain triangulation for a convex outline, as every section of a
// convex piece is). Faces point along the plane's normal, out of the cell;
// uvs are projected on the plane around the centre as the slicer's caps do.
// Cost: a pass over the vertices and a hash per corner near the plane.
void CloseAlongPlane(CutterMesh& piece, size_t inside, const CellPlane& face, float band) {
  const std::vector<uint32_t> near = NearPlane(piece.Vertices, face, band);
  if (near.empty()) return;
  std::vector<uint8_t> isNear(piece.Vertices.size(), 0);
  for (uint32_t i : near) isNear[i] = 1;
  std::unordered_map<Vec3, int32_t, PositionHash> idOf;
  std::vector<Vec3> position;
  auto id = [&](size_t v) {
    auto [it, inserted] = idOf.try_emplace(piece.Vertices[v], static_cast<int32_t>(position.size()));
    if (inserted) position.push_back(piece.Vertices[v]);
    return it->second;
  };
  struct PairHash {
    size_t operator()(const std::pair<int32_t, int32_t>& e) const {
      return (static_cast<size_t>(static_cast<uint32_t>(e.first)) << 32) ^ static_cast<uint32_t>(e.second);
    }
  };
  // Edges lying in the plane, counted +1 one way and -1 the other, kept in
  // the order they were first met so the cap comes out the same every time.
  std::unordered_map<std::pair<int32_t, int32_t>, int, PairHash> balance;
  std::vector<std::pair<int32_t, int32_t>> order;
  for (int s = 0; s < piece.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = piece.GetIndices(s);
    for (size_t i = 0; i + 2 < t.size(); i += 3)
      for (size_t k = 0; k < 3; ++k) {
        const auto a = static_cast<size_t>(t[i + k]), b = static_cast<size_t>(t[i + (k + 1) % 3]);
        if (!isNear[a] || !isNear[b]) continue;
        const int32_t ia = id(a), ib = id(b);
        const bool forward = ia < ib;
        const std::pair<int32_t, int32_t> key = forward ? std::pair{ia, ib} : std::pair{ib, ia};
        auto [it, inserted] = balance.try_emplace(key, 0);
        if (inserted) order.push_back(key);
        it->second += forward ? 1 : -1;
      }
  }
  std::vector<std::pair<int32_t, int32_t>> open;  // a -> b as the piece has it
  for (const auto& key : order) {
    const int n = balance[key];
    for (int k = 0; k < n; ++k) open.push_back(key);
    for (int k = 0; k < -n; ++k) open.emplace_back(key.second, key.first);
  }
  if (open.empty()) return;

  double cx = 0, cy = 0, cz = 0;
  for (const auto& [a, b] : open) {
    cx += position[static_cast<size_t>(a)].x;
    cy += position[static_cast<size_t>(a)].y;
    cz += position[static_cast<size_t>(a)].z;
  }
  const double n = static_cast<double>(open.size());
  const Vec3 centre(static_cast<float>(cx / n), static_cast<float>(cy / n), static_cast<float>(cz / n));
  const Vec3 normal = face.normal;
  const Vec3 u = Vec3::Cross(normal, std::abs(normal.x) < 0.9f ? Vec3::Right() : Vec3::Up()).Normalized();
  const Vec3 w = Vec3::Cross(normal, u);
  auto uv = [&](Vec3 p) {
    const Vec3 d = p - centre;
    return core::Vec2(0.5f + Vec3::Dot(d, u), 0.5f + Vec3::Dot(d, w));
  };
  std::vector<std::vector<int32_t>> lists;
  for (int s = 0; s < piece.SubMeshCount(); ++s) lists.push_back(piece.GetIndices(s));
  lists.resize(std::max(lists.size(), inside + 1));
  std::vector<int32_t>& cap = lists[inside];
  for (const auto& [a, b] : open) {
    for (const Vec3& p : {position[static_cast<size_t>(b)], position[static_cast<size_t>(a)], centre}) {
      cap.push_back(static_cast<int32_t>(piece.Vertices.size()));
      piece.Vertices.push_back(p);
      piece.Normals.push_back(normal);
      piece.UVs.push_back(uv(p));
    }
  }
  piece.SetIndices(std::move(lists));
}

// Whether any triangle corner of `piece` lies on the kept (right) side.
bool AnyTriangleInside(const CutterMesh& piece, const MeshCutter::CutterPlane& plane) {
  for (int s = 0; s < piece.SubMeshCount(); ++s)
    for (int32_t i : piece.GetIndices(s))
      if (!plane.GetSide(piece.Vertices[static_cast<size_t>(i)])) return true;
  return false;
}

core::MeshData ToMeshData(const CutterMesh& piece, const std::string& name) {
  core::MeshData out(name);
  out.SetSubMeshCount(piece.SubMeshCount());
  for (int s = 0; s < piece.SubMeshCount(); ++s) {
    std::vector<int32_t> kept;
    const std::vector<int32_t>& indices = piece.GetIndices(s);
    kept.reserve(indices.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const auto a = static_cast<size_t>(indices[t]), b = static_cast<size_t>(indices[t + 1]),
                 c = static_cast<size_t>(indices[t + 2]);
      const Vec3 &pa = piece.Vertices[a], &pb = piece.Vertices[b], &pc = piece.Vertices[c];
      // The slicer keeps zero-area triangles with a repeated corner so that
      // each split adds two per side; they enclose nothing.
      if (pa == pb || pb == pc || pc == pa) continue;
      for (size_t k : {a, b, c}) {
        kept.push_back(static_cast<int32_t>(out.vertices.size()));
        out.vertices.push_back(piece.Vertices[k]);
        out.normals.push_back(piece.Normals[k]);
        out.uv.push_back(piece.UVs[k]);
      }
    }
    out.SetTriangles(std::move(kept), s);
  }
  out.RecalculateBounds();
  return out;
}

// Box around the corners of the triangles (unused vertices do not count).
core::Bounds UsedBounds(const core::MeshData& mesh) {
  Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  for (int s = 0; s < mesh.SubMeshCount(); ++s)
    for (int32_t i : mesh.GetTriangles(s)) {
      lo = Vec3::Min(lo, mesh.vertices[static_cast<size_t>(i)]);
      hi = Vec3::Max(hi, mesh.vertices[static_cast<size_t>(i)]);
    }
  return core::Bounds::FromMinMax(lo, hi);
}

}  // namespace

std::vector<Vec3> RandomSites(const core::Bounds& bounds, int count) {
  std::vector<Vec3> sites;
  if (count <= 0) return sites;
  sites.reserve(static_cast<size_t>(count));
  const Vec3 lo = bounds.Min(), hi = bounds.Max();
  for (int i = 0; i < count; ++i) {
    const float x = core::Random::Range(lo.x, hi.x);
    const float y = core::Random::Range(lo.y, hi.y);
    const float z = core::Random::Range(lo.z, hi.z);
    sites.emplace_back(x, y, z);
  }
  return sites;
}

std::vector<VoronoiCell> ComputeCells(std::span<const Vec3> sites, const core::Bounds& box) {
  std::vector<VoronoiCell> cells;
  if (sites.empty()) return cells;
  const Vec3 lo = box.Min(), hi = box.Max();
  // About eight sites per block keeps voro++'s search short.
  const int blocks = std::max(1, static_cast<int>(std::cbrt(static_cast<double>(sites.size()) / 8.0)));
  voro::container con(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z, blocks, blocks, blocks, false, false, false, 8);
  for (size_t i = 0; i < sites.size(); ++i) {
    const Vec3 s = sites[i];
    if (!box.Contains(s) || !std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) continue;
    con.put(static_cast<int>(i), s.x, s.y, s.z);
  }

  voro::c_loop_all loop(con);
  voro::voronoicell_neighbor cell;
  std::vector<int> neighbours;
  if (loop.start()) do {
      if (!con.compute_cell(cell, loop)) continue;
      VoronoiCell out;
      out.site = loop.pid();
      cell.neighbors(neighbours);
      const Vec3 si = sites[static_cast<size_t>(out.site)];
      for (int j : neighbours) {
        if (j < 0) continue;  // a wall of the box
        const Vec3 sj = sites[static_cast<size_t>(j)];
        // From the two sites only: the cell across the face computes the
        // same midpoint and the exactly negated normal.
        const Vec3 normal = (sj - si).Normalized();
        if (normal == Vec3::Zero()) continue;
        out.planes.push_back({(si + sj) * 0.5f, normal, j});
      }
      // The nearest faces first: they cut away the most, so later cuts work
      // on smaller pieces.
      std::stable_sort(out.planes.begin(), out.planes.end(), [&](const CellPlane& a, const CellPlane& b) {
        return (a.point - si).SqrMagnitude() < (b.point - si).SqrMagnitude();
      });
      cells.push_back(std::move(out));
    } while (loop.inc());
  std::sort(cells.begin(), cells.end(), [](const VoronoiCell& a, const VoronoiCell& b) { return a.site < b.site; });
  return cells;
}

std::vector<ShatterFragment> ShatterMesh(const core::MeshData& mesh, std::span<const Vec3> sites) {
  mesh.Validate();
  std::vector<ShatterFragment> fragments;
  if (mesh.TriangleCount() == 0) return fragments;

  core::Bounds box = UsedBounds(mesh);
  // The walls must stay clear of the mesh (and a flat mesh needs a box with
  // volume), so the box is the mesh's bounds grown on every side.
  const float margin = std::max(1e-3f, 0.01f * box.Size().Magnitude());
  box = core::Bounds(box.center, box.Size() + Vec3(2 * margin, 2 * margin, 2 * margin));
  const std::vector<VoronoiCell> cells = ComputeCells(sites, box);

  // Above the fan caps' 1e-5 and above float rounding at the mesh's size.
  const float tolerance = std::max(2e-5f, 4e-7f * box.Size().Magnitude());
  // Cut points and the corners they weld to lie within this of the plane.
  const float band = 4.0f * tolerance;
  const CutterMesh base = BaseMesh(mesh);
  const auto inside = static_cast<size_t>(mesh.SubMeshCount());
  const MeshCutter::MeshCut cutter;
  // The slicer logs a line per cut; a shatter makes hundreds of cuts, so only
  // their warnings and errors reach the log.
  std::vector<core::LogHold::Line> notable;
  {
    core::LogHold hold;
    for (const VoronoiCell& cell : cells) {
      CutterMesh piece = base;
      bool missed = false;
      for (const CellPlane& face : cell.planes) {
        // The kept side is the one away from the neighbour.
        auto blade = std::make_shared<const MeshCutter::CutterPlane>(face.point, face.normal);
        // A plane that only grazes the piece (every corner on one side within
        // `tolerance`) would cut a sliver thinner than the caps can close;
        // leaving it costs at most the sliver's volume.
        float nearest = INFINITY, farthest = -INFINITY;
        for (const Vec3& v : piece.Vertices) {
          const float d = Vec3::Dot(v - face.point, face.normal);
          nearest = std::min(nearest, d);
          farthest = std::max(farthest, d);
        }
        if (farthest <= tolerance) continue;
        if (nearest >= -tolerance) {
          missed = true;
          break;
        }
        MeshCutter::CutterObject victim(std::move(piece));
        MeshCutter::CutResult result = cutter.Cut(victim, blade);
        if (!result) {
          // Vertices on both sides, but every triangle on one: unused vertices.
          piece = std::move(victim.CutterMesh);
          if (!AnyTriangleInside(piece, *blade)) {
            missed = true;
            break;
          }
          continue;
        }
        // The cut is closed here rather than by the slicer's fan caps: those
        // join cut points within 1e-5 as one and leave the others open, and at
        // the corners of a cell every cut meets such points.
        CutterMesh& kept = (*result)[1];
        WeldClose(kept.Vertices, NearPlane(kept.Vertices, face, band), tolerance);
        piece = WithoutCap(kept, inside);
        CloseAlongPlane(piece, inside, face, band);
      }
      if (missed) continue;
      ShatterFragment fragment;
      fragment.site = cell.site;
      fragment.mesh = ToMeshData(piece, mesh.name + " Fragment " + std::to_string(cell.site));
      if (fragment.mesh.TriangleCount() == 0) continue;
      fragments.push_back(std::move(fragment));
    }
    for (core::LogHold::Line& line : hold.Take())
      if (line.level != core::LogLevel::Info) notable.push_back(std::move(line));
  }
  core::LogHold::WriteAll(notable);
  return fragments;
}

double SignedVolume(const core::MeshData& mesh) {
  double volume = 0.0;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = mesh.GetTriangles(s);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const Vec3 a = mesh.vertices[static_cast<size_t>(t[i])];
      const Vec3 b = mesh.vertices[static_cast<size_t>(t[i + 1])];
      const Vec3 c = mesh.vertices[static_cast<size_t>(t[i + 2])];
      // In double: the volumes of many small pieces are compared to 1e-4.
      const double bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
      volume += a.x * (by * cz - bz * cy) + a.y * (bz * cx - bx * cz) + a.z * (bx * cy - by * cx);
    }
  }
  return volume / 6.0;
}

}  // namespace shatter
