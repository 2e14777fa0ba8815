#include "platform/shatter/VoronoiShatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <thread>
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
  std::map<std::tuple<float, float, float>, int32_t> ids;
  auto id = [&](Vec3 v) {
    return ids.try_emplace({v.x + 0.0f, v.y + 0.0f, v.z + 0.0f}, static_cast<int32_t>(ids.size())).first->second;
  };
  std::map<std::pair<int32_t, int32_t>, std::pair<int, int>> uses;  // (lower, higher) -> uses each way
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = mesh.GetTriangles(s);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
      const Vec3 p[3] = {mesh.vertices[static_cast<size_t>(t[i])], mesh.vertices[static_cast<size_t>(t[i + 1])],
                         mesh.vertices[static_cast<size_t>(t[i + 2])]};
      if (IsFlat(p[0], p[1], p[2])) ++out.zeroAreaTriangles;
      const int32_t c3[3] = {id(p[0]), id(p[1]), id(p[2])};
      for (int k = 0; k < 3; ++k) {
        const int32_t from = c3[k], to = c3[(k + 1) % 3];
        if (from == to) continue;
        auto& [forward, backward] = uses[{std::min(from, to), std::max(from, to)}];
        ++(from < to ? forward : backward);
      }
    }
  }
  for (const auto& [edge, count] : uses) {
    if (count.first != count.second) out.openEdges += std::abs(count.first - count.second);
    if (count.first + count.second > 2) ++out.nonManifoldEdges;
  }
  return out;
}

}  // namespace shatter
