#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "wall/ShardMesh.h"

using core::Vec2;
using core::Vec3;

namespace {

// A counter-clockwise polygon of n corners on a circle (the Voronoi layer's order).
std::vector<Vec2> RegularPolygon(int n) {
  std::vector<Vec2> points;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    points.emplace_back(0.5f + std::cos(a), -0.25f + std::sin(a));
  }
  return points;
}

Vec3 Normal(const std::vector<Vec3>& v, const std::vector<int32_t>& t, size_t tri) {
  const Vec3 a = v[static_cast<size_t>(t[3 * tri])], b = v[static_cast<size_t>(t[3 * tri + 1])],
             c = v[static_cast<size_t>(t[3 * tri + 2])];
  return Vec3::Cross(b - a, c - a);
}

}  // namespace

// The triangle cell written out in full: 9 vertices, 24 indices, the back cap
// (z = -d/2) and the front cap (z = +d/2) first, then the six sides.
TEST(ShardMesh, TriangularCellHasNineVerticesAndEightTriangles) {
  const std::vector<Vec2> cell{{0, 0}, {2, 0}, {0, 1}};
  const auto mesh = ShardMesh::CreateRegionMesh(cell, 0.5f);
  EXPECT_EQ(mesh->vertices, (std::vector<Vec3>{{0, 0, 0.25f},
                                               {2, 0, 0.25f},
                                               {0, 1, 0.25f},
                                               {0, 0, -0.25f},
                                               {2, 0, -0.25f},
                                               {0, 1, -0.25f},
                                               {0, 0, 0.25f},
                                               {2, 0, 0.25f},
                                               {0, 1, 0.25f}}));
  EXPECT_EQ(mesh->GetTriangles(0), (std::vector<int32_t>{5, 4, 3, 6, 7, 8,                    // the caps, rings 1 and 2
                                                         0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2,  // sides
                                                         2, 5, 3, 2, 3, 0}));
  EXPECT_EQ(mesh->uv,
            (std::vector<Vec2>{{-1, -1}, {-1, -1}, {-1, -1}, {0, 0}, {2, 0}, {0, 1}, {-1, -1}, {-1, -1}, {-1, -1}}));
  EXPECT_TRUE(mesh->normals.empty()) << "no normals are written";
  EXPECT_EQ(mesh->GetBounds().Min(), Vec3(0, 0, -0.25f));
  EXPECT_EQ(mesh->GetBounds().Max(), Vec3(2, 1, 0.25f));
  EXPECT_NO_THROW(mesh->Validate());
}

// For every n: 2(n - 2) cap and 2n side triangles over 3n vertices; ring 1
// alone carries the cell's own coordinates as UVs; with counter-clockwise
// corners the ring-1 cap faces -z at -d/2, the ring-2 cap +z at +d/2 and the
// sides outward.
TEST(ShardMesh, CountsUvsAndFacingForEveryCornerCount) {
  for (int n = 3; n <= 12; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::vector<Vec2> cell = RegularPolygon(n);
    const float depth = 0.3f;
    const auto mesh = ShardMesh::CreateRegionMesh(cell, depth);
    const std::vector<int32_t>& tris = mesh->GetTriangles(0);
    ASSERT_EQ(mesh->vertices.size(), static_cast<size_t>(3 * n));
    ASSERT_EQ(mesh->uv.size(), static_cast<size_t>(3 * n));
    ASSERT_EQ(tris.size(), static_cast<size_t>(12 * n - 12));
    ASSERT_EQ(tris.size() / 3, static_cast<size_t>(2 * (n - 2) + 2 * n));
    for (int i = 0; i < n; ++i) {
      const auto at = [&](int ring) { return static_cast<size_t>(ring * n + i); };
      EXPECT_EQ(mesh->uv[at(0)], Vec2(-1, -1));
      EXPECT_EQ(mesh->uv[at(1)], cell[static_cast<size_t>(i)]) << "not scaled to 0..1";
      EXPECT_EQ(mesh->uv[at(2)], Vec2(-1, -1));
      EXPECT_EQ(mesh->vertices[at(0)].z, 0.5f * depth);
      EXPECT_EQ(mesh->vertices[at(1)].z, -0.5f * depth);
      EXPECT_EQ(mesh->vertices[at(2)].z, 0.5f * depth);
    }
    const size_t caps = static_cast<size_t>(n - 2);
    for (size_t t = 0; t < tris.size() / 3; ++t) {
      const Vec3 normal = Normal(mesh->vertices, tris, t);
      const int ring = tris[3 * t] / n;
      if (t < 2 * caps) {
        EXPECT_EQ(ring, t % 2 == 0 ? 1 : 2) << "caps alternate ring 1, ring 2";
        for (int k = 0; k < 3; ++k) EXPECT_EQ(tris[3 * t + static_cast<size_t>(k)] / n, ring) << "one ring per cap";
        EXPECT_LT(normal.z * (ring == 1 ? 1.0f : -1.0f), 0.0f) << "ring 1 faces -z, ring 2 +z, triangle " << t;
        EXPECT_NEAR(Vec3::Cross(normal, Vec3(0, 0, 1)).Magnitude(), 0.0f, 1e-5f) << "a cap lies in its plane";
      } else {
        // A side of corner i faces away from the cell's centre.
        const Vec3 a = mesh->vertices[static_cast<size_t>(tris[3 * t])];
        const Vec3 outward = a - Vec3(0.5f, -0.25f, a.z);
        EXPECT_GT(Vec3::Dot(normal, outward), 0.0f) << "side triangle " << t;
        EXPECT_NEAR(normal.z, 0.0f, 1e-5f);
        for (int k = 0; k < 3; ++k) EXPECT_LT(tris[3 * t + static_cast<size_t>(k)], 2 * n) << "sides join rings 0, 1";
      }
    }
  }
}

// Each shard is a closed prism wound outward, so it can be drawn with back
// faces culled and no face lies on another: every edge (by position) is used
// by exactly two triangles in opposite directions, and the signed volume is
// the cell's area times the depth. Cells from the Voronoi layer, odd ones too.
TEST(ShardMesh, EveryShardIsAClosedPrismWoundOutward) {
  const std::vector<std::vector<Vec2>> cells = {
      {{0, 0}, {2, 0}, {0, 1}},
      RegularPolygon(5),
      RegularPolygon(11),
      {{-1.5f, -1}, {-0.2f, -1}, {0.4f, -0.3f}, {0.1f, 0.8f}, {-1.5f, 0.9f}},  // a cell against the wall's edge
      {{0, 0}, {1, 0}, {1, 1e-3f}, {0.5f, 1}},                                 // a sliver corner
  };
  for (size_t c = 0; c < cells.size(); ++c) {
    SCOPED_TRACE("cell " + std::to_string(c));
    const float depth = 0.25f;
    const auto mesh = ShardMesh::CreateRegionMesh(cells[c], depth);
    const std::vector<int32_t>& tris = mesh->GetTriangles(0);
    std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> edges;
    auto key = [](Vec3 v) { return std::make_tuple(v.x, v.y, v.z); };
    double volume = 0.0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
      const Vec3 p[3] = {mesh->vertices[static_cast<size_t>(tris[t])], mesh->vertices[static_cast<size_t>(tris[t + 1])],
                         mesh->vertices[static_cast<size_t>(tris[t + 2])]};
      for (int k = 0; k < 3; ++k) ++edges[{key(p[k]), key(p[(k + 1) % 3])}];
      volume += Vec3::Dot(p[0], Vec3::Cross(p[1], p[2])) / 6.0;
    }
    for (const auto& [edge, uses] : edges) {
      EXPECT_EQ(uses, 1) << "an edge used twice the same way";
      const auto back = edges.find({edge.second, edge.first});
      EXPECT_TRUE(back != edges.end() && back->second == 1) << "an open or doubled edge";
    }
    double area = 0.0;
    const std::vector<Vec2>& cell = cells[c];
    for (size_t i = 0; i < cell.size(); ++i) {
      const Vec2 a = cell[i], b = cell[(i + 1) % cell.size()];
      area += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
    }
    EXPECT_NEAR(volume, area * depth, 1e-5) << "outward winding encloses the prism";
  }
}

TEST(ShardMesh, TrianglesForFewCornersAndTooSmallCells) {
  std::vector<int32_t> tris{7, 7, 7};
  ShardMesh::FillTriangles(tris, 2);  // no caps, the sides only
  EXPECT_EQ(tris, (std::vector<int32_t>{0, 2, 3, 0, 3, 1, 1, 3, 2, 1, 2, 0}));
  ShardMesh::FillTriangles(tris, 0);
  EXPECT_TRUE(tris.empty());
  ShardMesh::FillTriangles(tris, -4);
  EXPECT_TRUE(tris.empty());
  EXPECT_THROW(ShardMesh::CreateRegionMesh(std::vector<Vec2>{{0, 0}, {1, 0}}, 1.0f), std::invalid_argument);
}
