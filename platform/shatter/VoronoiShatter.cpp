#include "platform/shatter/VoronoiShatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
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

// The kept piece of one cut: the input's submeshes and the inside submesh
// (index `inside`), which takes the new cap (the last submesh), without the
// triangles with a repeated corner that the slicer keeps (two per split, one
// of them often of zero area).
CutterMesh MergeCap(const CutterMesh& piece, size_t inside) {
  CutterMesh out;
  const size_t count = static_cast<size_t>(piece.SubMeshCount());
  std::vector<std::vector<int32_t>> lists(inside + 1);
  out.Vertices.reserve(piece.Vertices.size());
  out.Normals.reserve(piece.Vertices.size());
  out.UVs.reserve(piece.Vertices.size());
  for (size_t s = 0; s < count; ++s) {
    std::vector<int32_t>& list = lists[std::min(s, inside)];
    const std::vector<int32_t>& indices = piece.GetIndices(static_cast<int>(s));
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const auto a = static_cast<size_t>(indices[t]), b = static_cast<size_t>(indices[t + 1]),
                 c = static_cast<size_t>(indices[t + 2]);
      const Vec3 &pa = piece.Vertices[a], &pb = piece.Vertices[b], &pc = piece.Vertices[c];
      if (pa == pb || pb == pc || pc == pa) continue;
      for (size_t k : {a, b, c}) {
        list.push_back(static_cast<int32_t>(out.Vertices.size()));
        out.Vertices.push_back(piece.Vertices[k]);
        out.Normals.push_back(piece.Normals[k]);
        out.UVs.push_back(piece.UVs[k]);
      }
    }
  }
  out.SetIndices(std::move(lists));
  return out;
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
// it, closed along each cut by the slicer's exact caps (which close every
// section of a closed piece, the corners of earlier cuts included). Empty
// when the cell misses the mesh. Pure: any thread may run it for any cell.
static std::optional<CutterMesh> CutCell(const CutterMesh& base, const VoronoiCell& cell, size_t inside,
                                         float tolerance, const MeshCutter::MeshCut& cutter) {
  CutterMesh piece = base;
  bool missed = false;
  std::vector<const CellPlane*> remaining;
  for (const CellPlane& face : cell.planes) remaining.push_back(&face);
  while (!remaining.empty()) {
    // The plane that cuts away the most corners goes first, so later
    // cuts work on the smallest pieces. A plane that only grazes the
    // piece (every corner on one side within `tolerance`) would cut off a
    // sliver of next to no volume made of near-degenerate triangles: it is
    // dropped, which costs at most the sliver's volume, and a piece inside
    // it stays inside.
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
    MeshCutter::CutResult result = cutter.Cut(victim, blade, MeshCutter::CapMode::Exact);
    if (!result) {
      // Vertices on both sides, but every triangle on one: unused vertices.
      piece = std::move(victim.CutterMesh);
      if (!AnyTriangleInside(piece, *blade)) {
        missed = true;
        break;
      }
      continue;
    }
    CutterMesh& kept = (*result)[1];
    piece = MergeCap(kept, inside);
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

  // Well above float rounding at the mesh's size: a plane within this of
  // every corner only grazes the piece.
  const float tolerance = std::max(2e-5f, 4e-7f * box.Size().Magnitude());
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
        slot.piece = CutCell(base, cells[i], inside, tolerance, cutter);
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
