#include "platform/shatter/VoronoiShatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <thread>
#include <tuple>
#include <voro++.hh>

#include "core/math/Random.h"
#include "platform/shatter/CellClip.h"

namespace shatter {
namespace {

using core::Vec3;

// Height under a millionth of the longest edge: flat at float precision.
bool IsFlat(Vec3 pa, Vec3 pb, Vec3 pc) {
  const double ab[3] = {double{pb.x} - pa.x, double{pb.y} - pa.y, double{pb.z} - pa.z};
  const double ac[3] = {double{pc.x} - pa.x, double{pc.y} - pa.y, double{pc.z} - pa.z};
  const double bc[3] = {ac[0] - ab[0], ac[1] - ab[1], ac[2] - ab[2]};
  const double cross[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
  auto sqr = [](const double* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; };
  return !(std::sqrt(sqr(cross)) > 1e-6 * std::max({sqr(ab), sqr(ac), sqr(bc)}));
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

  // Well above float rounding at the mesh's size: a corner this near a plane
  // lies on it, so no cut makes a sliver thinner than this.
  const double tolerance = std::max(1e-9, 1e-6 * static_cast<double>(box.Size().Magnitude()));
  const ClipSolid solid(mesh, tolerance);

  // Cells are independent: workers take them in turn and keep what a cell
  // yields (its piece or its failure) in its slot, so the result comes out
  // in cell order whatever the threads did.
  struct Slot {
    std::optional<core::MeshData> piece;
    std::exception_ptr error;
  };
  std::vector<Slot> slots(cells.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    ClipScratch scratch;
    for (size_t i = next++; i < cells.size(); i = next++) {
      Slot& slot = slots[i];
      try {
        slot.piece = ClipToCell(solid, cells[i], scratch, mesh.name + " Fragment " + std::to_string(cells[i].site));
      } catch (...) {
        slot.error = std::current_exception();
      }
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
    if (slot.error) std::rethrow_exception(slot.error);
    if (!slot.piece || slot.piece->TriangleCount() == 0) continue;
    fragments.push_back({cells[i].site, std::move(*slot.piece)});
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
      // In double: the volumes of many small pieces are compared to 1e-6.
      const double bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
      volume += a.x * (by * cz - bz * cy) + a.y * (bz * cx - bx * cz) + a.z * (bx * cy - by * cx);
    }
  }
  return volume / 6.0;
}

MeshSoundness CheckSoundness(const core::MeshData& mesh) {
  MeshSoundness out;
  // Weld by exact position: sort the vertices by it and number the runs.
  std::vector<uint32_t> order(mesh.vertices.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto position = [&](uint32_t i) {
    const Vec3 v = mesh.vertices[i];
    return std::tuple(v.x + 0.0f, v.y + 0.0f, v.z + 0.0f);
  };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return position(a) < position(b); });
  std::vector<uint32_t> id(mesh.vertices.size());
  for (size_t k = 0, run = 0; k < order.size(); ++k) {
    if (k > 0 && position(order[k]) != position(order[k - 1])) ++run;
    id[order[k]] = static_cast<uint32_t>(run);
  }
  // Every directed edge as (lower, higher, way); sorted, each edge's uses sit together.
  std::vector<uint64_t> edges;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = mesh.GetTriangles(s);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const auto a = static_cast<uint32_t>(t[i]), b = static_cast<uint32_t>(t[i + 1]),
                 c = static_cast<uint32_t>(t[i + 2]);
      if (IsFlat(mesh.vertices[a], mesh.vertices[b], mesh.vertices[c])) ++out.zeroAreaTriangles;
      const uint32_t corner[3] = {id[a], id[b], id[c]};
      for (int k = 0; k < 3; ++k) {
        const uint32_t from = corner[k], to = corner[(k + 1) % 3];
        if (from == to) continue;
        edges.push_back((uint64_t{std::min(from, to)} << 33) | (uint64_t{std::max(from, to)} << 1) | (from > to));
      }
    }
  }
  std::sort(edges.begin(), edges.end());
  for (size_t k = 0; k < edges.size();) {
    size_t end = k;
    int forward = 0, backward = 0;
    for (; end < edges.size() && (edges[end] >> 1) == (edges[k] >> 1); ++end) ++((edges[end] & 1) ? backward : forward);
    out.openEdges += std::abs(forward - backward);
    if (forward + backward > 2) ++out.nonManifoldEdges;
    k = end;
  }
  return out;
}

}  // namespace shatter
