#include "platform/voronoi/Voronoi2D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <voro++.hh>

namespace voronoi {

namespace {

struct P {
  double x, y;
};

// Working in the rectangle's own frame, scaled so its larger side is 1, keeps
// voro++'s absolute tolerances meaningful for walls of any size.
constexpr double kSameSite = 1e-6;   // sites closer than this repeat each other
constexpr double kSamePoint = 1e-9;  // cell corners closer than this are one
constexpr double kMinArea = 1e-14;   // cells with less area are dropped
constexpr double kPadding = 0.01;    // the voro++ box reaches this far past the rectangle
// The slab's half thickness, in site spacings: voro++ searches as far as a
// cell's farthest corner, so a slab much thicker than the cells would make
// every cell look at every site.
constexpr double kHalfSlabSpacings = 0.05;
constexpr double kSitesPerBlock = 2.0;  // fastest for flat cells (voro++ suggests 5 in 3D)

struct Site {
  int source;  // index into the caller's list
  P p;
};

double Area2(const std::vector<P>& poly) {
  double a = 0.0;
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const P& p = poly[i];
    const P& q = poly[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

P CentroidOf(const std::vector<P>& poly) {
  const double a2 = Area2(poly);
  if (std::abs(a2) <= kMinArea) {
    P m{0.0, 0.0};
    for (const P& p : poly) m.x += p.x, m.y += p.y;
    const double n = static_cast<double>(std::max<size_t>(poly.size(), 1));
    return {m.x / n, m.y / n};
  }
  double cx = 0.0, cy = 0.0;
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const P& p = poly[i];
    const P& q = poly[(i + 1) % n];
    const double c = p.x * q.y - q.x * p.y;
    cx += (p.x + q.x) * c;
    cy += (p.y + q.y) * c;
  }
  return {cx / (3.0 * a2), cy / (3.0 * a2)};
}

// Keeps the part of a convex polygon where `inside` holds (one half-plane:
// coordinate `axis` on the `keepBelow` side of `limit`).
std::vector<P> ClipHalfPlane(const std::vector<P>& poly, int axis, double limit, bool keepBelow) {
  auto coord = [axis](const P& p) { return axis == 0 ? p.x : p.y; };
  auto inside = [&](const P& p) { return keepBelow ? coord(p) <= limit : coord(p) >= limit; };
  std::vector<P> out;
  out.reserve(poly.size() + 2);
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const P& a = poly[i];
    const P& b = poly[(i + 1) % n];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) {
      const double t = (limit - coord(a)) / (coord(b) - coord(a));
      P c{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      // Land exactly on the edge, so cells meet the rectangle without a gap.
      (axis == 0 ? c.x : c.y) = limit;
      out.push_back(c);
    }
  }
  return out;
}

std::vector<P> ClipToBox(std::vector<P> poly, double w, double h) {
  poly = ClipHalfPlane(poly, 0, 0.0, false);
  poly = ClipHalfPlane(poly, 0, w, true);
  poly = ClipHalfPlane(poly, 1, 0.0, false);
  poly = ClipHalfPlane(poly, 1, h, true);
  return poly;
}

void DropRepeatedPoints(std::vector<P>& poly) {
  std::vector<P> out;
  out.reserve(poly.size());
  for (const P& p : poly)
    if (out.empty() || std::hypot(p.x - out.back().x, p.y - out.back().y) > kSamePoint) out.push_back(p);
  while (out.size() > 1 && std::hypot(out.front().x - out.back().x, out.front().y - out.back().y) <= kSamePoint)
    out.pop_back();
  poly = std::move(out);
}

// The clipped cell of every site (empty where voro++ gave none), in site order.
std::vector<std::vector<P>> CellsOf(const std::vector<Site>& sites, double w, double h) {
  const double bx = w + 2.0 * kPadding, by = h + 2.0 * kPadding;
  const double blocks = std::max(1.0, static_cast<double>(sites.size()) / kSitesPerBlock);
  const int nx = std::clamp(static_cast<int>(std::ceil(std::sqrt(blocks * bx / by))), 1, 1024);
  const int ny = std::clamp(static_cast<int>(std::ceil(blocks / nx)), 1, 1024);
  const double halfSlab = kHalfSlabSpacings * std::sqrt(w * h / static_cast<double>(std::max<size_t>(sites.size(), 1)));
  voro::container con(-kPadding, w + kPadding, -kPadding, h + kPadding, -halfSlab, halfSlab, nx, ny, 1, false, false,
                      false, 8);
  for (size_t i = 0; i < sites.size(); ++i) con.put(static_cast<int>(i), sites[i].p.x, sites[i].p.y, 0.0);

  std::vector<std::vector<P>> cells(sites.size());
  voro::c_loop_all loop(con);
  voro::voronoicell_neighbor cell;
  std::vector<int> neighbours, faces;
  std::vector<double> corners;
  if (!loop.start()) return cells;
  do {
    if (!con.compute_cell(cell, loop)) continue;
    const int id = loop.pid();
    double px, py, pz;
    loop.pos(px, py, pz);
    cell.neighbors(neighbours);
    cell.face_vertices(faces);
    cell.vertices(px, py, pz, corners);
    // The face on the slab's upper wall (voro++ numbers it -6) is the 2D cell.
    size_t at = 0;
    for (size_t f = 0; f < neighbours.size() && at < faces.size(); ++f) {
      const int count = faces[at];
      if (neighbours[f] == -6) {
        std::vector<P> poly;
        poly.reserve(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
          const size_t v = static_cast<size_t>(faces[at + 1 + static_cast<size_t>(k)]);
          poly.push_back({corners[3 * v], corners[3 * v + 1]});
        }
        if (Area2(poly) < 0.0) std::reverse(poly.begin(), poly.end());
        poly = ClipToBox(std::move(poly), w, h);
        DropRepeatedPoints(poly);
        if (poly.size() >= 3 && Area2(poly) > 2.0 * kMinArea) cells[static_cast<size_t>(id)] = std::move(poly);
        break;
      }
      at += static_cast<size_t>(count) + 1;
    }
  } while (loop.inc());
  return cells;
}

// Sites inside the rectangle, in the scaled frame, without repeats; first occurrence wins.
std::vector<Site> UsableSites(std::span<const core::Vec2> sites, const Rect& r, double scale, double w, double h) {
  std::vector<Site> usable;
  usable.reserve(sites.size());
  for (size_t i = 0; i < sites.size(); ++i) {
    const double x = (static_cast<double>(sites[i].x) - r.x) / scale;
    const double y = (static_cast<double>(sites[i].y) - r.y) / scale;
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || x > w || y < 0.0 || y > h) continue;
    usable.push_back({static_cast<int>(i), {x, y}});
  }
  // Sorted by x, a repeat of a site lies within kSameSite of it in x.
  std::vector<size_t> order(usable.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return usable[a].p.x != usable[b].p.x ? usable[a].p.x < usable[b].p.x : a < b; });
  std::vector<bool> repeat(usable.size(), false);
  for (size_t i = 0; i < order.size(); ++i)
    for (size_t j = i + 1; j < order.size() && usable[order[j]].p.x - usable[order[i]].p.x <= kSameSite; ++j) {
      const Site& a = usable[order[i]];
      const Site& b = usable[order[j]];
      if (std::hypot(a.p.x - b.p.x, a.p.y - b.p.y) <= kSameSite) repeat[std::max(order[i], order[j])] = true;
    }
  std::vector<Site> out;
  out.reserve(usable.size());
  for (size_t i = 0; i < usable.size(); ++i)
    if (!repeat[i]) out.push_back(usable[i]);
  return out;
}

}  // namespace

double SignedArea(std::span<const core::Vec2> polygon) {
  double a = 0.0;
  for (size_t i = 0, n = polygon.size(); i < n; ++i) {
    const core::Vec2 p = polygon[i];
    const core::Vec2 q = polygon[(i + 1) % n];
    a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  return 0.5 * a;
}

core::Vec2 Centroid(std::span<const core::Vec2> polygon) {
  std::vector<P> poly;
  poly.reserve(polygon.size());
  for (const core::Vec2 p : polygon) poly.push_back({p.x, p.y});
  const P c = CentroidOf(poly);
  return {static_cast<float>(c.x), static_cast<float>(c.y)};
}

std::vector<Cell> ComputeCells(std::span<const core::Vec2> sites, const Rect& bounds, int lloydPasses) {
  if (lloydPasses < 0) throw std::invalid_argument("voronoi::ComputeCells: lloydPasses must not be negative");
  const double rw = bounds.width, rh = bounds.height;
  if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(rw) || !std::isfinite(rh) || !(rw > 0.0) ||
      !(rh > 0.0))
    return {};
  const double scale = std::max(rw, rh);
  const double w = rw / scale, h = rh / scale;

  std::vector<Site> work = UsableSites(sites, bounds, scale, w, h);
  std::vector<std::vector<P>> cells;
  for (int pass = 0;; ++pass) {
    cells = CellsOf(work, w, h);
    if (pass == lloydPasses) break;
    // Lloyd: every site moves to its cell's centroid; a site without a cell drops out.
    std::vector<Site> moved;
    moved.reserve(work.size());
    for (size_t i = 0; i < work.size(); ++i)
      if (!cells[i].empty()) moved.push_back({work[i].source, CentroidOf(cells[i])});
    work = std::move(moved);
  }

  std::vector<Cell> out;
  out.reserve(work.size());
  for (size_t i = 0; i < work.size(); ++i) {
    if (cells[i].empty()) continue;
    Cell c;
    c.site = work[i].source;
    c.center = {static_cast<float>(bounds.x + work[i].p.x * scale), static_cast<float>(bounds.y + work[i].p.y * scale)};
    c.points.reserve(cells[i].size());
    for (const P& p : cells[i]) {
      const core::Vec2 q{static_cast<float>(bounds.x + p.x * scale), static_cast<float>(bounds.y + p.y * scale)};
      // Float rounding may merge corners that were apart in double.
      if (c.points.empty() || !(c.points.back() == q)) c.points.push_back(q);
    }
    while (c.points.size() > 1 && c.points.front() == c.points.back()) c.points.pop_back();
    if (c.points.size() < 3) continue;
    const auto first = std::min_element(c.points.begin(), c.points.end(),
                                        [](core::Vec2 a, core::Vec2 b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::rotate(c.points.begin(), first, c.points.end());
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace voronoi
