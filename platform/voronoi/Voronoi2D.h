#pragma once

#include <span>
#include <vector>

#include "core/math/Vec2.h"

namespace voronoi {

/// An axis-aligned rectangle: x, y is the corner with the smallest
/// coordinates (y grows upwards), width and height its extent.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

/// One cell of a diagram clipped to its rectangle.
struct Cell {
  /// Index into the caller's site list of the site this cell grew from.
  int site = -1;
  /// The site's position after relaxation: the point the cell was computed for
  /// (equal to the caller's site when no pass was asked for).
  core::Vec2 center;
  /// The corners, counter-clockwise seen with x to the right and y up, starting
  /// at the corner with the smallest y (then the smallest x). At least three,
  /// no two equal, the polygon convex and inside the rectangle.
  std::vector<core::Vec2> points;
};

/// The Voronoi diagram of `sites` clipped to `bounds`, after `lloydPasses`
/// passes of Lloyd relaxation (each pass moves every site to the centroid of
/// its clipped cell, then the diagram is computed again).
///
/// Returns one cell per distinct site, in the order of the sites' first
/// occurrence; the cells tile the rectangle. Sites on the rectangle's edge
/// count as inside. Sites outside the rectangle or not finite give no cell;
/// a site closer to an earlier one than 1e-6 of the rectangle's larger side
/// repeats it and gives no cell either. No sites, or a rectangle without area
/// (zero, negative or not finite extent), give no cells.
///
/// Throws std::invalid_argument when lloydPasses is negative. Pure and
/// thread-safe. Cost: about n log n per pass for n sites (voro++ on a thin
/// slab, one block per few sites).
std::vector<Cell> ComputeCells(std::span<const core::Vec2> sites, const Rect& bounds, int lloydPasses);

/// Signed area of a polygon (positive when counter-clockwise).
double SignedArea(std::span<const core::Vec2> polygon);
/// Area centroid of a polygon; the mean of its points when its area is zero.
core::Vec2 Centroid(std::span<const core::Vec2> polygon);

}  // namespace voronoi
