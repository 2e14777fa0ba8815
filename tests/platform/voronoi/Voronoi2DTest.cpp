/*
 * Checks 2D Voronoi diagrams of a rectangle by the properties they must have, not by stored
 * results. Seeded random sites or hand-picked awkward ones go through ComputeCells with a number
 * of relaxation passes, and ExpectSoundDiagram then examines the cells for order, shape,
 * containment, nearest centre and total area. Its tolerances grow with the rectangle, so the same
 * checks serve one 0.01 wide and one 1000 wide. Separate tests cover the evening effect of
 * relaxation, rejected input, and the area and centroid functions that the other tests rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/voronoi/Voronoi2D.h"

using core::Vec2;
using voronoi::Cell;
using voronoi::Rect;

namespace {

// Uses a generator of its own, so a given seed repeats the same sites regardless of which tests
// ran before.
std::vector<Vec2> RandomSites(int count, const Rect& r, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<Vec2> sites;
  for (int i = 0; i < count; ++i) sites.emplace_back(r.x + u(rng) * r.width, r.y + u(rng) * r.height);
  return sites;
}

// Twice the signed area of the triangle o, a, b: positive for a left turn, zero for points in
// line. For (0,0), (1,0), (0,1) it is 1. Coordinates are widened to double before the subtraction,
// so small differences between large floats are not rounded again.
double Cross(Vec2 o, Vec2 a, Vec2 b) {
  return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
         (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

// Inside or on the edge of a counter-clockwise convex polygon, within `tol` (a length).
bool Contains(const std::vector<Vec2>& poly, Vec2 p, double tol) {
  for (size_t i = 0; i < poly.size(); ++i) {
    const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
    // The cross product is the distance of p from the edge line times the edge length, so the
    // tolerance is scaled by that length. For the edge (0,0) to (2,0), p = (1,-0.1) gives -0.2;
    // with tol 0.05 the limit is -0.1 and p counts as outside.
    if (Cross(a, b, p) < -tol * Vec2::Distance(a, b)) return false;
  }
  return true;
}

// What every diagram must satisfy: the cells tile the rectangle, each is a
// convex counter-clockwise polygon inside it that starts at its lowest corner,
// contains its centre, and its corners are no closer to another centre than
// to its own (the Voronoi property).
void ExpectSoundDiagram(const std::vector<Cell>& cells, const Rect& r, const std::string& what) {
  const double size = std::max(r.width, r.height);
  // A width of 1000 allows 0.1, a width of 0.01 allows 1e-6. A fixed tolerance would be too strict
  // for the first or meaningless for the second.
  const double tol = 1e-4 * size;
  double area = 0.0;
  // Starts below the first valid index so that site 0 passes. The strict comparison also rules out
  // two cells for one site.
  int lastSite = -1;
  for (const Cell& c : cells) {
    SCOPED_TRACE(what + ", site " + std::to_string(c.site));
    EXPECT_GT(c.site, lastSite) << "cells in site order";
    lastSite = c.site;
    // Leaves only this function when it fails, not the calling test. The corner checks below need
    // a real polygon.
    ASSERT_GE(c.points.size(), 3u);
    const double a = voronoi::SignedArea(c.points);
    EXPECT_GT(a, 0.0) << "counter-clockwise";
    area += a;
    for (size_t i = 0; i < c.points.size(); ++i) {
      const Vec2 p = c.points[i];
      EXPECT_FALSE(p == c.points[(i + 1) % c.points.size()]) << "repeated corner";
      // Corners in line give about zero and are accepted; the small negative limit, scaled as an
      // area, leaves room for rounding.
      EXPECT_GE(Cross(p, c.points[(i + 1) % c.points.size()], c.points[(i + 2) % c.points.size()]), -1e-6 * size * size)
          << "convex at corner " << i;
      // No tolerance here: a corner on the border must not exceed it even by a rounding error.
      EXPECT_TRUE(p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height) << p.ToString();
      if (i > 0) {
        // Among corners of equal height the leftmost comes first, which makes the starting corner
        // unique.
        EXPECT_TRUE(p.y > c.points[0].y || (p.y == c.points[0].y && p.x > c.points[0].x)) << "lowest first";
      }
      for (const Cell& other : cells)
        EXPECT_LE(Vec2::Distance(p, c.center), Vec2::Distance(p, other.center) + tol) << "corner " << i;
    }
    EXPECT_TRUE(Contains(c.points, c.center, tol)) << c.center.ToString();
  }
  // Together with the nearest-centre check this shows tiling: gaps would lower the sum and
  // overlaps would raise it. For 1000 x 800 the allowed error is 80 out of 800000.
  EXPECT_NEAR(area, static_cast<double>(r.width) * r.height, 1e-4 * r.width * r.height) << what;
}

}  // namespace

// Random sites over rectangles of several sizes and shapes, without and with
// relaxation: the cells tile the rectangle, one per site, and one pass moves
// every site to the centroid of its unrelaxed cell.
TEST(Voronoi2D, CellsTileTheRectangleAndOnePassMovesSitesToCentroids) {
  const struct {
    Rect rect;
    int sites;
  } cases[] = {
      {{-2.0f, -1.0f, 4.0f, 2.0f}, 5},  {{0.0f, 0.0f, 1.0f, 1.0f}, 1},          {{0.0f, 0.0f, 1.0f, 1.0f}, 2},
      {{-3.0f, -1.5f, 6.0f, 3.0f}, 30}, {{0.001f, -0.002f, 0.01f, 0.004f}, 40}, {{-500.0f, 0.0f, 1000.0f, 800.0f}, 200},
      {{0.0f, 0.0f, 20.0f, 0.2f}, 25},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    const std::vector<Vec2> sites = RandomSites(c.sites, c.rect, seed++);
    const std::string what =
        std::to_string(c.sites) + " sites in " + std::to_string(c.rect.width) + " x " + std::to_string(c.rect.height);
    // Without a pass the centres must be the given sites, unchanged to the last bit, which the
    // loop below compares exactly.
    const std::vector<Cell> plain = voronoi::ComputeCells(sites, c.rect, 0);
    ExpectSoundDiagram(plain, c.rect, what + ", no pass");
    // Stops the test before the loop reads both lists by the same index.
    ASSERT_EQ(plain.size(), sites.size()) << what;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i].site, static_cast<int>(i));
      EXPECT_EQ(plain[i].center, sites[i]);
    }

    const std::vector<Cell> relaxed = voronoi::ComputeCells(sites, c.rect, 1);
    ExpectSoundDiagram(relaxed, c.rect, what + ", one pass");
    ASSERT_EQ(relaxed.size(), sites.size()) << what;
    for (size_t i = 0; i < relaxed.size(); ++i) {
      // The expected centre comes from the unrelaxed cell, since a pass computes the cells, moves
      // each site to its centroid and then computes the cells anew.
      const Vec2 centroid = voronoi::Centroid(plain[i].points);
      EXPECT_LT(Vec2::Distance(relaxed[i].center, centroid), 1e-5f * std::max(c.rect.width, c.rect.height)) << what;
    }
  }
}

// Relaxation evens the cells out: the spread of their areas shrinks.
TEST(Voronoi2D, MorePassesEvenTheCells) {
  const Rect r{0.0f, 0.0f, 2.0f, 1.0f};
  const std::vector<Vec2> sites = RandomSites(40, r, 7);
  auto variance = [&](int passes) {
    const std::vector<Cell> cells = voronoi::ComputeCells(sites, r, passes);
    // The cells tile a rectangle of area 2, so the mean follows from their number alone: 0.05 for
    // 40 cells.
    const double mean = 2.0 / static_cast<double>(cells.size());
    double sum = 0.0;
    for (const Cell& c : cells) sum += std::pow(voronoi::SignedArea(c.points) - mean, 2.0);
    return sum / static_cast<double>(cells.size());
  };
  EXPECT_LT(variance(1), variance(0));
  EXPECT_LT(variance(5), 0.25 * variance(0));
}

// Sets that trip simple implementations: each gives one cell per distinct
// usable site, in first-occurrence order, or none, and never a crash.
TEST(Voronoi2D, DegenerateSiteSets) {
  const Rect r{-1.0f, -1.0f, 2.0f, 2.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Vec2> grid;  // four sites on every circle through a corner of the grid
  // Coordinates run -0.75, -0.25, 0.25, 0.75, row by row, so site number is 4 * j + i and inner
  // cell corners are equally far from four sites.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) grid.emplace_back(-0.75f + 0.5f * i, -0.75f + 0.5f * j);
  std::vector<int> gridSites;
  for (int i = 0; i < 16; ++i) gridSites.push_back(i);
  const struct {
    const char* name;
    std::vector<Vec2> sites;
    // Indices refer to the input list and are not renumbered when sites drop out: with duplicates
    // at 0, 1 and 3, the cells carry 0 and 2. A site on the border is usable, one 0.001 beyond it
    // is not.
    std::vector<int> cellSites;  // expected Cell::site of each cell
  } cases[] = {
      {"no sites", {}, {}},
      {"one site", {{0.3f, -0.2f}}, {0}},
      {"one site on a corner", {{1.0f, 1.0f}}, {0}},
      {"duplicates", {{0.1f, 0.1f}, {0.1f, 0.1f}, {-0.5f, 0.5f}, {0.1f, 0.1f}}, {0, 2}},
      {"near duplicates", {{0.1f, 0.1f}, {0.1f + 1e-7f, 0.1f}, {0.6f, 0.0f}}, {0, 2}},
      {"all the same", {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}, {0}},
      {"corners and edge midpoints",
       {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}},
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"collinear", {{-0.9f, 0.0f}, {-0.3f, 0.0f}, {0.2f, 0.0f}, {0.9f, 0.0f}}, {0, 1, 2, 3}},
      {"cocircular grid", grid, gridSites},
      {"outside and not finite", {{2.0f, 0.0f}, {nan, 0.0f}, {0.0f, inf}, {0.5f, 0.5f}, {-1.0f - 1e-3f, 0.0f}}, {3}},
  };
  for (const auto& c : cases) {
    // Relaxation must not change which sites get a cell, so the expected list is the same for each
    // pass count.
    for (int passes : {0, 1, 3}) {
      const std::vector<Cell> cells = voronoi::ComputeCells(c.sites, r, passes);
      std::vector<int> got;
      for (const Cell& cell : cells) got.push_back(cell.site);
      EXPECT_EQ(got, c.cellSites) << c.name << ", " << passes << " passes";
      // An empty diagram covers no area and would fail the tiling check.
      if (!cells.empty()) {
        ExpectSoundDiagram(cells, r, std::string(c.name) + ", " + std::to_string(passes) + " passes");
      }
    }
  }
  const std::vector<Cell> one = voronoi::ComputeCells(std::vector<Vec2>{{0.3f, -0.2f}}, r, 1);
  ASSERT_EQ(one.size(), 1u);
  // The lone cell is the whole rectangle, counter-clockwise from its lower left corner.
  EXPECT_EQ(one[0].points, (std::vector<Vec2>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
  EXPECT_EQ(one[0].center, Vec2(0.0f, 0.0f)) << "relaxed to the rectangle's centre";
}

TEST(Voronoi2D, RectanglesWithoutAreaGiveNoCellsAndNegativePassesThrow) {
  const std::vector<Vec2> sites{{0.0f, 0.0f}, {0.5f, 0.5f}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN needs its own cases because comparisons with it are false, so a plain test for width <= 0
  // would let it through.
  for (const Rect r : {Rect{0, 0, 0, 1}, Rect{0, 0, 1, 0}, Rect{0, 0, -1, 1}, Rect{0, 0, nan, 1}, Rect{nan, 0, 1, 1},
                       Rect{0, 0, std::numeric_limits<float>::infinity(), 1}})
    EXPECT_TRUE(voronoi::ComputeCells(sites, r, 1).empty()) << r.x << " " << r.width << " x " << r.height;
  // The rectangle is valid here, so the exception can only come from the pass count.
  EXPECT_THROW(voronoi::ComputeCells(sites, Rect{0, 0, 1, 1}, -1), std::invalid_argument);
}

TEST(Voronoi2D, AreaAndCentroidOfPolygons) {
  const std::vector<Vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  EXPECT_DOUBLE_EQ(voronoi::SignedArea(square), 4.0);
  EXPECT_EQ(voronoi::Centroid(square), Vec2(1.0f, 1.0f));
  // Reversing the corners flips the sign of the area but must leave the centroid where it is.
  const std::vector<Vec2> clockwise(square.rbegin(), square.rend());
  EXPECT_DOUBLE_EQ(voronoi::SignedArea(clockwise), -4.0);
  EXPECT_EQ(voronoi::Centroid(clockwise), Vec2(1.0f, 1.0f));
  const std::vector<Vec2> flat{{0, 0}, {1, 0}, {2, 0}};
  // Dividing by the area is impossible here; the mean is (0 + 1 + 2) / 3 = 1.
  EXPECT_EQ(voronoi::Centroid(flat), Vec2(1.0f, 0.0f)) << "no area: the mean of the points";
  EXPECT_EQ(voronoi::SignedArea(std::vector<Vec2>{}), 0.0);
}
