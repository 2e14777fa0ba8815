#include <gtest/gtest.h>

#include <cmath>

#include "platform/shatter/PolygonFill.h"

namespace {

using shatter::Point2;

double Twice(const std::vector<Point2>& p, const std::vector<int>& t, size_t i) {
  const Point2 a = p[static_cast<size_t>(t[i])], b = p[static_cast<size_t>(t[i + 1])],
               c = p[static_cast<size_t>(t[i + 2])];
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Every triangle counter-clockwise and far from flat (height over a
// thousandth of its longest edge here), the count n - 2 + 2h, the area that
// of the region.
void ExpectCleanFill(const std::vector<Point2>& p, const std::vector<std::vector<int>>& loops, double area) {
  const std::vector<int> t = shatter::FillLoops(p, loops);
  size_t corners = 0, holes = 0;
  for (const std::vector<int>& loop : loops) {
    corners += loop.size();
    double twice = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
      const Point2 a = p[static_cast<size_t>(loop[i])], b = p[static_cast<size_t>(loop[(i + 1) % loop.size()])];
      twice += a.x * b.y - a.y * b.x;
    }
    holes += twice < 0;
  }
  ASSERT_EQ(t.size() / 3, corners - 2 * (loops.size() - holes) + 2 * holes);
  double sum = 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    const double twice = Twice(p, t, i);
    double longest = 0;
    for (int k = 0; k < 3; ++k) {
      const Point2 a = p[static_cast<size_t>(t[i + static_cast<size_t>(k)])];
      const Point2 b = p[static_cast<size_t>(t[i + static_cast<size_t>((k + 1) % 3)])];
      longest = std::max(longest, std::hypot(b.x - a.x, b.y - a.y));
    }
    EXPECT_GT(twice / longest, 1e-3 * longest) << "triangle " << i / 3;
    sum += twice / 2;
  }
  EXPECT_NEAR(sum, area, 1e-9);
}

TEST(PolygonFill, CollinearRimCornersMakeNoFlatTriangle) {
  // A square with five corners along its bottom edge and three up its side.
  std::vector<Point2> p = {{0, 0}, {0.2, 0}, {0.4, 0}, {0.6, 0}, {0.8, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}};
  ExpectCleanFill(p, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}, 1.0);
}

TEST(PolygonFill, CornerBesideADiagonalIsNotLeftAlone) {
  // c sits a hair off the line from b to a: the diagonal a-b would leave the
  // triangle b, c, a flat.
  std::vector<Point2> p = {{0, 0}, {1, -3}, {2, 0}, {1, 1e-9}};
  ExpectCleanFill(p, {{0, 1, 2, 3}}, 3.0 + 1e-9);
}

TEST(PolygonFill, HolesAndIslands) {
  std::vector<Point2> p = {{0, 0},     {4, 0},     {4, 4},     {0, 4},      // outer
                           {1, 1},     {1, 3},     {3, 3},     {3, 1},      // hole, clockwise
                           {1.5, 1.5}, {2.5, 1.5}, {2.5, 2.5}, {1.5, 2.5},  // island in the hole
                           {2, 0.25},  {2.5, 0.5}, {1.5, 0.5}};             // a second hole, with a corner at x = 2
  ExpectCleanFill(p, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 14, 13}}, 16.0 - 4.0 + 1.0 - 0.125);
}

}  // namespace
