#include "platform/shatter/VoronoiShatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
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
// far less than the tolerance. The points lie near a plane with normal
// `normal`; they are swept along the axis that plane slants least against,
// where they spread most. Cost: a sort of the chosen points and a sweep that
// compares only points within `tolerance` along that axis.
void WeldClose(std::vector<Vec3>& points, const std::vector<uint32_t>& chosen, float tolerance, Vec3 normal) {
  if (chosen.size() < 2) return;
  const float ax = std::abs(normal.x), ay = std::abs(normal.y), az = std::abs(normal.z);
  const int axis = ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2);
  // Sorted by the sweep axis, then by position, then by index: copies of one
  // position (one per triangle corner) end up side by side.
  std::vector<uint32_t> order = chosen;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const Vec3 &pa = points[a], &pb = points[b];
    if (pa[axis] != pb[axis]) return pa[axis] < pb[axis];
    if (pa.x != pb.x) return pa.x < pb.x;
    if (pa.y != pb.y) return pa.y < pb.y;
    if (pa.z != pb.z) return pa.z < pb.z;
    return a < b;
  });
  // Distinct positions, each with the first index that has it.
  std::vector<Vec3> unique;
  std::vector<uint32_t> first, uniqueOf(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const Vec3 p = points[order[i]];
    if (unique.empty() || !(unique.back() == p)) {
      unique.push_back(p);
      first.push_back(order[i]);
    } else {
      first.back() = std::min(first.back(), order[i]);
    }
    uniqueOf[i] = static_cast<uint32_t>(unique.size() - 1);
  }
  // Union-find over the distinct positions; a cluster takes the position
  // that comes first in the mesh, so the result does not depend on the sort.
  std::vector<uint32_t> parent(unique.size());
  for (size_t i = 0; i < unique.size(); ++i) parent[i] = static_cast<uint32_t>(i);
  auto find = [&](uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const float limit = tolerance * tolerance;
  bool any = false;
  for (size_t i = 0; i < unique.size(); ++i)
    for (size_t j = i + 1; j < unique.size(); ++j) {
      if (unique[j][axis] - unique[i][axis] > tolerance) break;
      if ((unique[j] - unique[i]).SqrMagnitude() > limit) continue;
      const uint32_t a = find(static_cast<uint32_t>(i)), b = find(static_cast<uint32_t>(j));
      if (a == b) continue;
      if (first[a] < first[b])
        parent[b] = a;
      else
        parent[a] = b;
      any = true;
    }
  if (!any) return;
  for (size_t i = 0; i < order.size(); ++i) points[order[i]] = unique[find(uniqueOf[i])];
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

// The piece of `base` inside `cell`: cut by every face plane that reaches
// it, closed along each cut. Empty when the cell misses the mesh. Pure: any
// thread may run it for any cell.
static std::optional<CutterMesh> CutCell(const CutterMesh& base, const VoronoiCell& cell, size_t inside,
                                         float tolerance, float band, const MeshCutter::MeshCut& cutter) {
  CutterMesh piece = base;
  bool missed = false;
  std::vector<const CellPlane*> remaining;
  for (const CellPlane& face : cell.planes) remaining.push_back(&face);
  while (!remaining.empty()) {
    // The plane that cuts away the most corners goes first, so later
    // cuts work on the smallest pieces. A plane that only grazes the
    // piece (every corner on one side within `tolerance`) would cut a
    // sliver thinner than a cap can close: it is dropped, which costs at
    // most the sliver's volume, and a piece inside it stays inside.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t best = kNone, bestOutside = 0;
    for (size_t k = 0; k < remaining.size();) {
      const CellPlane& face = *remaining[k];
      float nearest = INFINITY, farthest = -INFINITY;
      size_t outside = 0;
      for (const Vec3& v : piece.Vertices) {
        const float d = Vec3::Dot(v - face.point, face.normal);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
        outside += d > 0.0f;
      }
      if (farthest <= tolerance) {
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (nearest >= -tolerance) {
        missed = true;
        break;
      }
      if (outside > bestOutside) {
        best = k;
        bestOutside = outside;
      }
      ++k;
    }
    if (missed || best == kNone) break;
    const CellPlane& face = *remaining[best];
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));

    // The kept side is the one away from the neighbour.
    auto blade = std::make_shared<const MeshCutter::CutterPlane>(face.point, face.normal);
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
    WeldClose(kept.Vertices, NearPlane(kept.Vertices, face, band), tolerance, face.normal);
    piece = WithoutCap(kept, inside);
    CloseAlongPlane(piece, inside, face, band);
  }
  if (missed) return std::nullopt;
  return piece;
}

std::vector<ShatterFragment> ShatterMesh(const core::MeshData& mesh, std::span<const Vec3> sites, int threads) {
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

  // Cells are independent: workers take them in turn, and everything a cell
  // yields (its piece, its failure, its log lines) is kept in its slot, so
  // the result and the log come out in cell order whatever the threads did.
  struct Slot {
    std::optional<CutterMesh> piece;
    std::exception_ptr error;
    std::vector<core::LogHold::Line> notable;
  };
  std::vector<Slot> slots(cells.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < cells.size(); i = next++) {
      Slot& slot = slots[i];
      // The slicer logs a line per cut; a shatter makes hundreds of cuts,
      // so only their warnings and errors reach the log.
      core::LogHold hold;
      try {
        slot.piece = CutCell(base, cells[i], inside, tolerance, band, cutter);
      } catch (...) {
        slot.error = std::current_exception();
      }
      for (core::LogHold::Line& line : hold.Take())
        if (line.level != core::LogLevel::Info) slot.notable.push_back(std::move(line));
    }
  };
  if (threads <= 0) threads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  const size_t helpers = std::min(cells.size(), static_cast<size_t>(threads)) - (cells.empty() ? 0 : 1);
  std::vector<std::thread> pool;
  for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  for (size_t i = 0; i < cells.size(); ++i) {
    Slot& slot = slots[i];
    core::LogHold::WriteAll(slot.notable);
    if (slot.error) std::rethrow_exception(slot.error);
    if (!slot.piece) continue;
    ShatterFragment fragment;
    fragment.site = cells[i].site;
    fragment.mesh = ToMeshData(*slot.piece, mesh.name + " Fragment " + std::to_string(cells[i].site));
    if (fragment.mesh.TriangleCount() == 0) continue;
    fragments.push_back(std::move(fragment));
  }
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
