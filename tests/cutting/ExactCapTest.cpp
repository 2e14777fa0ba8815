#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/math/Random.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"
#include "tests/cutting/CutTestSupport.h"

using namespace MeshCutter;
using cuttest::Vec3;

namespace {

constexpr double kPi = std::numbers::pi;

core::MeshData Append(core::MeshData a, const core::MeshData& b, bool flipB) {
  const auto base = static_cast<int32_t>(a.vertices.size());
  a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
  for (const Vec3& n : b.normals) a.normals.push_back(flipB ? -n : n);
  a.uv.insert(a.uv.end(), b.uv.begin(), b.uv.end());
  std::vector<int32_t> tris = a.GetTriangles(0);
  const std::vector<int32_t>& more = b.GetTriangles(0);
  for (size_t i = 0; i < more.size(); i += 3) {
    tris.push_back(base + more[i]);
    tris.push_back(base + (flipB ? more[i + 2] : more[i + 1]));
    tris.push_back(base + (flipB ? more[i + 1] : more[i + 2]));
  }
  a.SetTriangles(std::move(tris), 0);
  return a;
}

// A hollow ball: the outer sphere faces out, the inner one faces the hollow.
core::MeshData HollowSphere() {
  return Append(ProceduralMesh::UvSphere(1.0f, 48, 24), ProceduralMesh::UvSphere(0.5f, 32, 16), true);
}

std::vector<int32_t> CapTriangles(const CutterMesh& piece) { return piece.GetIndices(piece.SubMeshCount() - 1); }

std::vector<int32_t> SideTriangles(const CutterMesh& piece) {
  std::vector<int32_t> out;
  for (int s = 0; s + 1 < piece.SubMeshCount(); ++s) {
    const std::vector<int32_t>& t = piece.GetIndices(s);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

// Area of triangles projected on the plane, signed by facing along n.
double ProjectedArea(const CutterMesh& piece, const std::vector<int32_t>& tris, Vec3 n) {
  double area = 0.0;
  for (size_t t = 0; t + 2 < tris.size(); t += 3) {
    const Vec3 a = piece.Vertices[static_cast<size_t>(tris[t])], b = piece.Vertices[static_cast<size_t>(tris[t + 1])],
               c = piece.Vertices[static_cast<size_t>(tris[t + 2])];
    const Vec3 e1 = b - a, e2 = c - a;
    const double cx = double(e1.y) * e2.z - double(e1.z) * e2.y, cy = double(e1.z) * e2.x - double(e1.x) * e2.z,
                 cz = double(e1.x) * e2.y - double(e1.y) * e2.x;
    area += 0.5 * (cx * n.x + cy * n.y + cz * n.z);
  }
  return area;
}

struct ClosedCase {
  std::string name;
  core::MeshData mesh;
  Vec3 point, normal;
  size_t loops, holes;
  double sectionArea;  // < 0: not known in closed form
};

std::vector<ClosedCase> ClosedCases() {
  using ProceduralMesh::Cube;
  using ProceduralMesh::Torus;
  using ProceduralMesh::UvSphere;
  const double r = 0.3;
  return {
      {"SphereThroughCentre", UvSphere(1.0f, 40, 20), {0, 0, 0}, {0.3f, 1, 0.2f}, 1, 0, -1},
      // Every ring of the sphere lies on the plane y = 0.
      {"SphereAlongItsEquator", UvSphere(1.0f, 40, 20), {0, 0, 0}, {0, 1, 0}, 1, 0, -1},
      {"TorusAcrossTheHole", Torus(1.0f, 0.3f, 64, 24), {0, 0.05f, 0}, {0, 1, 0}, 2, 1, -1},
      {"TorusThroughTheHoleAxis", Torus(1.0f, 0.3f, 64, 24), {0, 0, 0}, {1, 0, 0.1f}, 2, 0, 2 * kPi * r * r},
      {"TorusTwoRingsNotNested", Torus(1.0f, 0.3f, 64, 24), {0.2f, 0, 0}, {0, 0, 1}, 2, 0, -1},
      {"GridCubeOblique", Cube(2.0f, 6), {-0.4f, 0.1f, 0.17f}, {1, -0.25f, 0.6f}, 1, 0, -1},
      {"GridCubeObliqueUnit", Cube(1.0f, 6), {-0.4f, 0.1f, 0.17f}, {1, -0.25f, 0.6f}, 1, 0, -1},
      // Grid vertices lie on the plane: a row of the lattice, the middle one,
      // and a diagonal; rim points in long collinear runs.
      {"GridCubeOnLatticePlane", Cube(2.0f, 6), {1.0f / 3.0f, 0, 0}, {1, 0, 0}, 1, 0, 4.0},
      {"GridCubeThroughItsMiddle", Cube(2.0f, 6), {0, 0, 0}, {0, 0, 1}, 1, 0, 4.0},
      {"GridCubeOnDiagonal", Cube(2.0f, 6), {0, 0, 0}, {1, 1, 0}, 1, 0, 4.0 * std::sqrt(2.0)},
      // Across the faces, between lattice rows: rim points along straight
      // sides.
      {"GridCubeAcrossFaces", Cube(2.0f, 6), {0, 0.5f, 0}, {0, 1, 0}, 1, 0, 4.0},
      {"GridCubeAcrossFacesTilted", Cube(2.0f, 6), {0, 0.1f, 0}, {0, 1, 0.2f}, 1, 0, -1},
      {"HollowSphereRing", HollowSphere(), {0, 0.01f, 0}, {0.1f, 1, 0}, 2, 1, -1},
  };
}

TEST(ExactCapTest, ClosedMeshesGiveClosedPiecesAndExactCaps) {
  for (const ClosedCase& c : ClosedCases()) {
    SCOPED_TRACE(c.name);
    const CutterObject victim = cuttest::Victim(c.mesh);
    const auto plane = cuttest::Plane(c.point, c.normal);
    CapReport report;
    const CutResult result = MeshCut().Cut(victim, plane, CapMode::Exact, nullptr, &report);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(report.loops, c.loops);
    EXPECT_EQ(report.holes, c.holes);
    EXPECT_EQ(report.OpenChains(), 0u);

    const double whole = cuttest::SignedVolume(c.mesh.vertices, c.mesh.AllTriangles());
    double sum = 0.0;
    const Vec3 n = plane->Normal();
    double capAreas[2] = {0, 0};
    for (size_t side = 0; side < 2; ++side) {
      const CutterMesh& piece = (*result)[side];
      EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, /*oriented=*/true)) << "piece " << side;
      // Closed without zero-area triangles: no T-junction hides in one.
      EXPECT_EQ(cuttest::ZeroAreaTriangles(piece.Vertices, piece.Triangles), 0u) << "piece " << side;
      const double volume = cuttest::SignedVolume(piece.Vertices, piece.Triangles);
      EXPECT_GT(volume, 0.0) << "piece " << side;
      sum += volume;
      // A closed surface projects to zero signed area, so the cap covers
      // exactly what the rest of the piece leaves open.
      const double cap = ProjectedArea(piece, CapTriangles(piece), n);
      const double rest = ProjectedArea(piece, SideTriangles(piece), n);
      EXPECT_NEAR(cap, -rest, 1e-4 * std::fabs(rest) + 1e-7) << "piece " << side;
      capAreas[side] = cap;
      for (const Vec3& normal :
           std::vector<Vec3>(piece.Normals.end() - static_cast<long>(CapTriangles(piece).size()), piece.Normals.end()))
        EXPECT_EQ(normal, side == 0 ? -n : n);
    }
    EXPECT_NEAR(sum, whole, 1e-5 * std::fabs(whole)) << "pieces do not add up";
    EXPECT_NEAR(capAreas[0], -capAreas[1], 1e-9 + 1e-6 * std::fabs(capAreas[1]));
    if (c.sectionArea > 0) {
      EXPECT_NEAR(capAreas[1], c.sectionArea, 0.02 * c.sectionArea);
    }
  }
}

TEST(ExactCapTest, RingCapLeavesTheHoleOpen) {
  // Across the torus hole the cap is an annulus: nothing covers the axis.
  const core::MeshData torus = ProceduralMesh::Torus(1.0f, 0.3f, 64, 24);
  const CutResult result =
      MeshCut().Cut(cuttest::Victim(torus), cuttest::Plane({0, 0, 0}, {0, 1, 0}), CapMode::Exact, nullptr, nullptr);
  ASSERT_TRUE(result.has_value());
  const CutterMesh& piece = (*result)[1];
  const std::vector<int32_t> cap = CapTriangles(piece);
  ASSERT_FALSE(cap.empty());
  double area = 0.0;
  for (size_t t = 0; t < cap.size(); t += 3) {
    const Vec3 a = piece.Vertices[static_cast<size_t>(cap[t])], b = piece.Vertices[static_cast<size_t>(cap[t + 1])],
               c = piece.Vertices[static_cast<size_t>(cap[t + 2])];
    for (const Vec3& p : {a, b, c}) EXPECT_GT(std::hypot(p.x, p.z), 0.69f);
    area += 0.5 * std::fabs(double(b.x - a.x) * (c.z - a.z) - double(b.z - a.z) * (c.x - a.x));
  }
  // The polygonal ring is a little smaller than the round one.
  const double round = kPi * (1.3 * 1.3 - 0.7 * 0.7);
  EXPECT_LT(area, round);
  EXPECT_GT(area, 0.98 * round);
}

TEST(ExactCapTest, NestedIslandsAtAnyDepth) {
  // Three hollow shells inside each other: solid, hollow, solid, hollow, solid.
  using ProceduralMesh::UvSphere;
  core::MeshData mesh = UvSphere(1.0f, 48, 24);
  mesh = Append(std::move(mesh), UvSphere(0.8f, 40, 20), true);
  mesh = Append(std::move(mesh), UvSphere(0.6f, 32, 16), false);
  mesh = Append(std::move(mesh), UvSphere(0.4f, 24, 12), true);
  CapReport report;
  const CutResult result =
      MeshCut().Cut(cuttest::Victim(mesh), cuttest::Plane({0, 0.02f, 0}, {0, 1, 0}), CapMode::Exact, nullptr, &report);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(report.loops, 4u);
  EXPECT_EQ(report.holes, 2u);
  for (const CutterMesh& piece : *result) EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true));
}

TEST(ExactCapTest, OpenSectionsAreReportedNotFilled) {
  // A sphere without its cap around the top pole, cut through the opening.
  core::MeshData sphere = ProceduralMesh::UvSphere(1.0f, 16, 8);
  std::vector<int32_t> tris = sphere.GetTriangles(0), kept;
  for (size_t t = 0; t < tris.size(); t += 3) {
    const Vec3 a = sphere.vertices[static_cast<size_t>(tris[t])];
    const Vec3 b = sphere.vertices[static_cast<size_t>(tris[t + 1])];
    const Vec3 c = sphere.vertices[static_cast<size_t>(tris[t + 2])];
    if (a.x > 0.2f && b.x > 0.2f && c.x > 0.2f && a.y > 0 && b.y > 0 && c.y > 0) continue;  // a window
    kept.insert(kept.end(), {tris[t], tris[t + 1], tris[t + 2]});
  }
  sphere.SetTriangles(kept, 0);
  CapReport report;
  const CutResult result =
      MeshCut().Cut(cuttest::Victim(sphere), cuttest::Plane({0, 0.5f, 0}, {0, 1, 0}), CapMode::Exact, nullptr, &report);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(report.loops, 0u);
  ASSERT_EQ(report.OpenChains(), 1u);
  EXPECT_GT(report.openChainLengths[0], 1.0);
  EXPECT_TRUE(CapTriangles((*result)[0]).empty());
}

TEST(ExactCapTest, CapSkinWeightsComeFromTheRim) {
  core::MeshData mesh = ProceduralMesh::UvSphere(1.0f, 24, 12);
  ProceduralMesh::AddHeightSkinWeights(mesh, 4);
  CutterObject victim(std::make_shared<const core::MeshData>(mesh),
                      {core::Mat4::Identity(), core::Mat4::Identity(), core::Mat4::Identity(), core::Mat4::Identity()},
                      "victim", false);
  const CutResult result = MeshCut().Cut(victim, cuttest::Plane({0, 0.1f, 0}, {0, 1, 0}), CapMode::Exact);
  ASSERT_TRUE(result.has_value());
  const CutterMesh& piece = (*result)[0];
  ASSERT_EQ(piece.BoneWeights.size(), piece.Vertices.size());
  const std::vector<int32_t> cap = CapTriangles(piece);
  ASSERT_FALSE(cap.empty());
  // Every cap vertex is a rim point and carries the weight the side has there.
  for (int32_t v : cap) {
    const Vec3 p = piece.Vertices[static_cast<size_t>(v)];
    bool found = false;
    for (int32_t s : SideTriangles(piece))
      if (piece.Vertices[static_cast<size_t>(s)] == p) {
        EXPECT_EQ(piece.BoneWeights[static_cast<size_t>(s)], piece.BoneWeights[static_cast<size_t>(v)]);
        found = true;
        break;
      }
    EXPECT_TRUE(found);
  }
}

// The npm "bunny" mesh (closed, 3,674 triangles) that scripts/tools.sh
// installs; empty when it is not there.
core::MeshData NpmBunny() {
  core::MeshData mesh("bunny");
  std::ifstream in(std::filesystem::path(RAGSLICE_SOURCE_DIR) / "build/tools/node_modules/bunny/index.js");
  if (!in) return mesh;
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  const size_t cellsAt = js.find("cells");
  auto numbers = [&](size_t from, size_t to) {
    std::vector<double> out;
    const char* p = js.c_str() + from;
    const char* end = js.c_str() + to;
    while (p < end) {
      if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
        char* next = nullptr;
        const double value = std::strtod(p, &next);
        if (next == p) {  // a lone '.' or '-'
          ++p;
          continue;
        }
        out.push_back(value);
        p = next;
      } else {
        ++p;
      }
    }
    return out;
  };
  const std::vector<double> positions = numbers(js.find("positions") + 9, cellsAt);
  const std::vector<double> cells = numbers(cellsAt + 5, js.size());
  for (size_t i = 0; i + 2 < positions.size(); i += 3)
    mesh.vertices.emplace_back(static_cast<float>(positions[i]), static_cast<float>(positions[i + 1]),
                               static_cast<float>(positions[i + 2]));
  std::vector<int32_t> tris;
  for (double c : cells) tris.push_back(static_cast<int32_t>(c));
  mesh.SetTriangles(std::move(tris), 0);
  mesh.RecalculateNormals();
  mesh.uv.assign(mesh.vertices.size(), core::Vec2(0, 0));
  return mesh;
}

TEST(ExactCapTest, BunnyEarsGiveTwoClosedLoops) {
  const core::MeshData bunny = NpmBunny();
  if (bunny.vertices.empty()) GTEST_SKIP() << "the npm bunny is not installed (scripts/tools.sh)";
  ASSERT_EQ(bunny.TriangleCount(), 3674);
  // The bunny is closed as it comes: each welded edge has two triangles.
  ASSERT_TRUE(cuttest::IsClosed(bunny.vertices, bunny.AllTriangles(), true));
  const double whole = cuttest::SignedVolume(bunny.vertices, bunny.AllTriangles());
  for (const float height : {8.2f, 8.7f}) {
    SCOPED_TRACE(height);
    CapReport report;
    const auto plane = cuttest::Plane({0, height, 0}, {0, 1, 0});
    const CutResult result = MeshCut().Cut(cuttest::Victim(bunny), plane, CapMode::Exact, nullptr, &report);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(report.loops, 2u) << "one section per ear";
    EXPECT_EQ(report.holes, 0u);
    EXPECT_EQ(report.OpenChains(), 0u);
    double sum = 0.0;
    for (const CutterMesh& piece : *result) {
      EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true));
      const double cap = ProjectedArea(piece, CapTriangles(piece), plane->Normal());
      const double rest = ProjectedArea(piece, SideTriangles(piece), plane->Normal());
      EXPECT_NEAR(cap, -rest, 1e-4 * std::fabs(rest));
      sum += cuttest::SignedVolume(piece.Vertices, piece.Triangles);
    }
    EXPECT_NEAR(sum, whole, 1e-5 * std::fabs(whole));
  }
}

// Cuts `mesh` successively by `planes` with exact caps, keeping the side each
// normal points away from, and checks after every cut that the kept piece is
// closed. Returns the volume of what is left (0 when a plane cut it all away).
double CutSuccessively(const core::MeshData& mesh, const std::vector<std::pair<Vec3, Vec3>>& planes,
                       const std::string& what) {
  CutterObject victim = cuttest::Victim(mesh);
  for (size_t k = 0; k < planes.size(); ++k) {
    const auto plane = cuttest::Plane(planes[k].first, planes[k].second);
    CapReport report;
    CutResult result = MeshCut().Cut(victim, plane, CapMode::Exact, nullptr, &report);
    if (!result) {
      // Every vertex on one side: the piece stays whole or is cut away.
      if (plane->GetSide(victim.CutterMesh.Vertices.front())) return 0.0;
      continue;
    }
    const CutterMesh& kept = (*result)[1];
    EXPECT_EQ(report.OpenChains(), 0u) << what << ", cut " << k;
    EXPECT_TRUE(cuttest::IsClosed(kept.Vertices, kept.Triangles, /*oriented=*/true)) << what << ", cut " << k;
    victim = CutterObject(std::move((*result)[1]));
  }
  return cuttest::SignedVolume(victim.CutterMesh.Vertices, victim.CutterMesh.Triangles);
}

// Where several planes meet (the corners and edges of a Voronoi cell) each
// cut passes through the corners of the earlier caps: cut points a rounding
// step apart, vertices on the plane and slivers. Every piece must still come
// out closed, and the cells must fill the mesh.
TEST(ExactCapTest, SuccessiveCutsMeetingAtCornersStayClosed) {
  const std::vector<std::pair<std::string, core::MeshData>> shapes = {
      {"sphere", ProceduralMesh::UvSphere(1.0f, 32, 16)}, {"box", ProceduralMesh::Cube(2.0f, 3)}};
  for (const auto& [name, mesh] : shapes) {
    const double whole = cuttest::SignedVolume(mesh.vertices, mesh.AllTriangles());
    // Hand-made: four planes through one corner, then one through an edge
    // of the first two.
    const Vec3 corner(0.1f, 0.2f, 0.05f);
    const std::vector<std::pair<Vec3, Vec3>> star = {{corner, {1, 0.1f, 0}},
                                                     {corner, {0.2f, 1, 0.1f}},
                                                     {corner, {0.1f, -0.3f, 1}},
                                                     {corner, {1, 1, 1}},
                                                     {corner, {1, 0.3f, 0.05f}}};
    EXPECT_GT(CutSuccessively(mesh, star, name + " star"), 0.0);

    // Voronoi cells: each site's piece is cut by the bisector with every
    // other site, keeping the site's side.
    core::Random::InitState(5);
    std::vector<Vec3> sites;
    for (int i = 0; i < 16; ++i)
      sites.emplace_back(core::Random::Range(-0.9f, 0.9f), core::Random::Range(-0.9f, 0.9f),
                         core::Random::Range(-0.9f, 0.9f));
    double sum = 0.0;
    for (size_t i = 0; i < sites.size(); ++i) {
      std::vector<std::pair<Vec3, Vec3>> planes;
      for (size_t j = 0; j < sites.size(); ++j)
        if (j != i) planes.emplace_back((sites[i] + sites[j]) * 0.5f, (sites[j] - sites[i]).Normalized());
      sum += CutSuccessively(mesh, planes, name + " cell " + std::to_string(i));
    }
    EXPECT_NEAR(sum, whole, 1e-4 * whole) << name;
  }
}

core::MeshData Moved(core::MeshData mesh, Vec3 by) {
  for (Vec3& v : mesh.vertices) v += by;
  return mesh;
}

// Smallest angle of each cap triangle, in degrees.
std::vector<double> CapAngles(const CutterMesh& piece) {
  std::vector<double> out;
  const std::vector<int32_t> cap = CapTriangles(piece);
  for (size_t t = 0; t + 2 < cap.size(); t += 3) {
    double smallest = 180.0;
    for (size_t k = 0; k < 3; ++k) {
      const Vec3 a = piece.Vertices[static_cast<size_t>(cap[t + k])];
      const Vec3 b = piece.Vertices[static_cast<size_t>(cap[t + (k + 1) % 3])];
      const Vec3 c = piece.Vertices[static_cast<size_t>(cap[t + (k + 2) % 3])];
      const Vec3 e1 = b - a, e2 = c - a;
      const double cross = Vec3::Cross(e1, e2).Magnitude(), dot = Vec3::Dot(e1, e2);
      smallest = std::min(smallest, std::atan2(cross, dot) * 180.0 / kPi);
    }
    out.push_back(smallest);
  }
  return out;
}

TEST(ExactCapTest, CrossingLoopsCoverTheirUnionAndStayClosed) {
  // Two overlapping balls in one mesh: the section is two crossing circles.
  const core::MeshData a = ProceduralMesh::UvSphere(1.0f, 64, 32);
  const core::MeshData mesh = Append(a, Moved(a, {1.0f, 0, 0}), false);
  const auto plane = cuttest::Plane({0.3f, 0.05f, 0}, {0.05f, 1, 0.1f});
  CapReport report;
  const CutResult result = MeshCut().Cut(cuttest::Victim(mesh), plane, CapMode::Exact, nullptr, &report);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(report.loops, 2u);
  EXPECT_EQ(report.holes, 0u);
  EXPECT_EQ(report.crossingLoops, 2u);
  const double whole = cuttest::SignedVolume(mesh.vertices, mesh.AllTriangles());
  double sum = 0.0;
  for (const CutterMesh& piece : *result) {
    EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true));
    EXPECT_EQ(cuttest::ZeroAreaTriangles(piece.Vertices, piece.Triangles), 0u);
    // Each circle's disc: the overlap lies twice, as the two balls do.
    const double cap = ProjectedArea(piece, CapTriangles(piece), plane->Normal());
    const double rest = ProjectedArea(piece, SideTriangles(piece), plane->Normal());
    EXPECT_NEAR(cap, -rest, 1e-4 * std::fabs(rest));
    sum += cuttest::SignedVolume(piece.Vertices, piece.Triangles);
  }
  EXPECT_NEAR(sum, whole, 1e-5 * whole);
}

TEST(ExactCapTest, CapsAreConstrainedDelaunay) {
  // A thin-walled vessel cut across its wall: a narrow ring, where a plain
  // sweep joins far-apart rim points with slivers.
  const core::MeshData vessel =
      Append(ProceduralMesh::UvSphere(1.0f, 96, 48), ProceduralMesh::UvSphere(0.97f, 96, 48), true);
  // Near the equator the two rims run side by side and a Delaunay ring has
  // no sliver; a plane through the poles meets rim points bunched unevenly,
  // where no triangulation of them avoids every thin triangle.
  const std::vector<std::pair<Vec3, bool>> planes = {{{0, 1, 0}, true}, {{0.3f, 1, 0.1f}, true}, {{1, 0.2f, 0}, false}};
  for (const auto& [normal, evenRims] : planes) {
    SCOPED_TRACE(::testing::Message() << normal.x << "," << normal.y << "," << normal.z);
    const CutResult result = MeshCut().Cut(cuttest::Victim(vessel), cuttest::Plane({0, 0.013f, 0}, normal),
                                           CapMode::Exact, nullptr, nullptr);
    ASSERT_TRUE(result.has_value());
    const CutterMesh& piece = (*result)[1];
    const std::vector<int32_t> cap = CapTriangles(piece);
    ASSERT_FALSE(cap.empty());
    // Delaunay: no cap point lies inside the circle of a cap triangle that
    // shares an edge with its triangle, beyond rounding.
    const Vec3 n = cuttest::Plane({0, 0, 0}, normal)->Normal();
    const Vec3 u = Vec3::Cross(n, std::fabs(n.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)).Normalized();
    const Vec3 v = Vec3::Cross(n, u);
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, Vec3> apexOf;
    auto key = [](Vec3 p) { return std::array<float, 3>{p.x, p.y, p.z}; };
    for (size_t t = 0; t < cap.size(); t += 3)
      for (size_t k = 0; k < 3; ++k)
        apexOf[{key(piece.Vertices[static_cast<size_t>(cap[t + k])]),
                key(piece.Vertices[static_cast<size_t>(cap[t + (k + 1) % 3])])}] =
            piece.Vertices[static_cast<size_t>(cap[t + (k + 2) % 3])];
    size_t violations = 0;
    for (const auto& [edge, apex] : apexOf) {
      const auto twin = apexOf.find({edge.second, edge.first});
      if (twin == apexOf.end()) continue;
      auto flat = [&](const std::array<float, 3>& p) {
        const Vec3 q(p[0], p[1], p[2]);
        return std::pair<double, double>(Vec3::Dot(q, u), Vec3::Dot(q, v));
      };
      const auto [ax, ay] = flat(edge.first);
      const auto [bx, by] = flat(edge.second);
      const auto [cx, cy] = flat(key(apex));
      const auto [dx, dy] = flat(key(twin->second));
      const double adx = ax - dx, ady = ay - dy, bdx = bx - dx, bdy = by - dy, cdx = cx - dx, cdy = cy - dy;
      const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                         (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                         (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
      // The right cap runs counter-clockwise around n; in (u, v) too.
      violations += det > 1e-9;
    }
    EXPECT_EQ(violations, 0u);
    if (evenRims) {
      const std::vector<double> angles = CapAngles(piece);
      EXPECT_EQ(std::count_if(angles.begin(), angles.end(), [](double a) { return a < 1.0; }), 0);
    }
  }
}

TEST(ExactCapTest, FacesOnThePlaneCloseTheirOwnSide) {
  // Two unit cubes sharing an edge along z at x = y = 1: the plane x = 1
  // holds one face of each. Each piece is one whole cube, closed.
  const core::MeshData cube = ProceduralMesh::Cube(1.0f, 2);
  const core::MeshData pair = Append(Moved(cube, {0.5f, 0.5f, 0.5f}), Moved(cube, {1.5f, 1.5f, 0.5f}), false);
  for (const float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    CapReport report;
    const CutResult result =
        MeshCut().Cut(cuttest::Victim(pair), cuttest::Plane({1, 0, 0}, {sign, 0, 0}), CapMode::Exact, nullptr, &report);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(report.loops, 0u);
    for (size_t side = 0; side < 2; ++side) {
      const CutterMesh& piece = (*result)[side];
      EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true)) << side;
      EXPECT_EQ(cuttest::ZeroAreaTriangles(piece.Vertices, piece.Triangles), 0u) << side;
      EXPECT_NEAR(cuttest::SignedVolume(piece.Vertices, piece.Triangles), 1.0, 1e-6) << side;
      // The left piece is the cube the normal points to.
      const bool upper = piece.Vertices.front().y > 1.0f || piece.Vertices.front().x > 1.0f;
      EXPECT_EQ(upper, (side == 0) == (sign > 0)) << side;
    }
  }
  // A cube standing on the plane, the normal pointing into it: nothing to
  // separate (no zero-thickness flap on the other side).
  const CutResult standing = MeshCut().Cut(cuttest::Victim(Moved(cube, {0, 0.5f, 0})),
                                           cuttest::Plane({0, 0, 0}, {0, 1, 0}), CapMode::Exact, nullptr, nullptr);
  EXPECT_FALSE(standing.has_value());
}

TEST(ExactCapTest, PlanesNextToVerticesLeaveNoDegenerateTriangles) {
  // Planes within a float step or two of vertices put cut points on them.
  const core::MeshData ball = ProceduralMesh::CubeSphere(1.0f, 60);
  const Vec3 vertex = ball.vertices[1234];
  struct Case {
    Vec3 point, normal;
  };
  const std::vector<Case> cases = {
      {{0.1f, 0.2f, 0.05f}, {0.2f, 1, 0.3f}},      {vertex, {0.2f, 1, 0.3f}},
      {vertex + Vec3(0, 1e-8f, 0), {0, 1, 0}},     {vertex - Vec3(0, 1e-8f, 0), {0, 1, 0}},
      {vertex + Vec3(3e-8f, 0, 0), {1, 0.01f, 0}},
  };
  const double whole = cuttest::SignedVolume(ball.vertices, ball.AllTriangles());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
    const CutResult result =
        MeshCut().Cut(cuttest::Victim(ball), cuttest::Plane(c.point, c.normal), CapMode::Exact, nullptr, nullptr);
    ASSERT_TRUE(result.has_value());
    double sum = 0.0;
    for (const CutterMesh& piece : *result) {
      EXPECT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, true));
      EXPECT_EQ(cuttest::ZeroAreaTriangles(piece.Vertices, piece.Triangles), 0u);
      sum += cuttest::SignedVolume(piece.Vertices, piece.Triangles);
    }
    EXPECT_NEAR(sum, whole, 1e-5 * whole);
  }
}

TEST(ExactCapTest, FanModeIsTheDefault) {
  const core::MeshData torus = ProceduralMesh::Torus(1.0f, 0.3f, 16, 8);
  const CutterObject victim = cuttest::Victim(torus);
  const auto plane = cuttest::Plane({0, 0.05f, 0}, {0, 1, 0});
  const CutResult plain = MeshCut().Cut(victim, plane);
  const CutResult fan = MeshCut().Cut(victim, plane, CapMode::Fan);
  ASSERT_TRUE(plain && fan);
  for (size_t side = 0; side < 2; ++side) {
    EXPECT_EQ((*plain)[side].Vertices, (*fan)[side].Vertices);
    EXPECT_EQ((*plain)[side].Triangles, (*fan)[side].Triangles);
  }
}

}  // namespace
