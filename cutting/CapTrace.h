#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math/Vec3.h"

namespace MeshCutter {

/// Cap polygons traced from cut points: polygon p is
/// points[starts[p]] ... points[starts[p + 1] - 1], each entry an index into
/// the cut points, in tracing order.
struct CapPolygons {
  std::vector<int32_t> points;
  std::vector<int32_t> starts{0};

  int Count() const { return static_cast<int>(starts.size()) - 1; }
  std::span<const int32_t> Polygon(int p) const {
    const auto b = static_cast<size_t>(starts[static_cast<size_t>(p)]);
    const auto e = static_cast<size_t>(starts[static_cast<size_t>(p) + 1]);
    return std::span<const int32_t>(points).subspan(b, e - b);
  }
};

/// Links cut segments into polygons. Points 2m and 2m + 1 are the two ends of
/// segment m; a trailing unpaired point belongs to no segment.
///
/// For i = 0, 1, 2, ...: a point whose value (exact component equality) is
/// already tracked is skipped, and so is a last point with no successor (it
/// forms no polygon); otherwise a polygon starts with points i and i + 1 (for
/// an odd i two ends of different segments) and both values are tracked. The
/// polygon then grows from its last point L in passes over the segments in
/// order, L re-read after every append: segment m continues it if its first
/// end is approximately equal to L (squared distance below 9.99999944e-11)
/// and its second end's value is untracked (the second end is appended and
/// tracked), or else if its second end is approximately equal to L and its
/// first end's value is untracked (the first end is appended). A pass that
/// appended something is followed by another from segment 0; the first pass
/// that appends nothing ends the polygon.
///
/// Finds the candidates of each step through a hash grid of segment ends and
/// tracks values by exact-value ids, so the cost is about linear in the
/// number of points (points far closer together than 1.2e-4, or many
/// segments meeting in one point, cost more). Any input is safe: duplicate,
/// near-duplicate, NaN, infinite or huge points included.
CapPolygons TraceCapPolygons(std::span<const core::Vec3> cutPoints);

}  // namespace MeshCutter
