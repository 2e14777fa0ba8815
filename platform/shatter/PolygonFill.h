#pragma once

#include <span>
#include <vector>

namespace shatter {

struct Point2 {
  double x = 0.0, y = 0.0;
};

/// Triangulates the region bounded by `loops` (indices into `points`): outer
/// boundaries counter-clockwise, holes clockwise, each hole inside an outer
/// boundary, no two loops crossing. Every loop vertex is used and no other
/// point, so neighbours sharing a boundary see no T-junction; a vertex that
/// lies on the line between its neighbours never becomes the corner of a
/// zero-area triangle. A region of n vertices and h holes gives n - 2 + 2h
/// triangles (three indices each, counter-clockwise), better-shaped ears
/// first. Loops of fewer than three vertices are skipped. Cost: O(n^2) for n
/// vertices in all loops. Pure.
std::vector<int> FillLoops(std::span<const Point2> points, const std::vector<std::vector<int>>& loops);

}  // namespace shatter
