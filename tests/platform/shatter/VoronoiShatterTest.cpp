/*
 * Tests the cutting itself on bare meshes, without a scene: a mesh and a list of sites go in, and
 * fragments come out, each carrying the index of its site. Shatter seeds the shared random
 * generator, draws sites within the mesh's bounds and cuts, while tests that need particular
 * planes hand their own sites to ShatterMesh. The results are judged by CheckSoundness, by volumes
 * that must add up to the source's, and by CapTriangleFloor, which recovers the outlines of the
 * cut faces from their triangles to find the fewest that could fill them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "core/math/Random.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/VoronoiShatter.h"

namespace {

using core::Vec3;
using shatter::ShatterFragment;

// Takes the mesh by value because recalculating the bounds changes it. Seeding comes directly
// before the draw, so the sites depend only on the seed, the bounds and the count. Callers that
// need to look up a fragment's site pass sitesOut.
std::vector<ShatterFragment> Shatter(core::MeshData mesh, int count, uint32_t seed,
                                     std::vector<Vec3>* sitesOut = nullptr) {
  mesh.RecalculateBounds();
  core::Random::InitState(seed);
  const std::vector<Vec3> sites = shatter::RandomSites(mesh.GetBounds(), count);
  if (sitesOut) *sitesOut = sites;
  return shatter::ShatterMesh(mesh, sites);
}

// The fewest triangles that fill the caps of `f` with their own corners: per
// cell face (cap corners share the face's normal), n - 2 per outer boundary
// of n corners and n + 2 per hole of n, the loops read from the edges used
// once among the face's triangles.
int CapTriangleFloor(const core::MeshData& f) {
  // The cut faces are in the last submesh.
  const std::vector<int32_t>& caps = f.GetTriangles(f.SubMeshCount() - 1);
  std::map<std::tuple<float, float, float>, std::vector<size_t>> byPlane;
  for (size_t t = 0; t + 2 < caps.size(); t += 3) {
    // Faces are told apart by exact float equality of the normal, so the corners of one face must
    // carry bit-identical normals. A convex cell has no two faces with the same outward normal.
    const Vec3 n = f.normals[static_cast<size_t>(caps[t])];
    byPlane[{n.x, n.y, n.z}].push_back(t);
  }
  int floor = 0;
  for (const auto& [key, triangles] : byPlane) {
    std::map<std::tuple<float, float, float>, int> ids;
    std::vector<Vec3> at;
    auto id = [&](Vec3 v) {
      // Corners at equal coordinates share one id, so an edge between two triangles is recognised
      // even if each has its own copy of the vertices.
      auto [it, made] = ids.try_emplace({v.x, v.y, v.z}, static_cast<int>(at.size()));
      if (made) at.push_back(v);
      return it->second;
    };
    std::map<std::pair<int, int>, int> edges;
    for (size_t t : triangles)
      for (int k = 0; k < 3; ++k) {
        const int a = id(f.vertices[static_cast<size_t>(caps[t + static_cast<size_t>(k)])]);
        const int b = id(f.vertices[static_cast<size_t>(caps[t + static_cast<size_t>((k + 1) % 3)])]);
        // An inner edge is walked once in each direction and cancels to zero, while a rim edge
        // keeps +1 in its own direction. For a square split into 0,1,2 and 0,2,3 the diagonal
        // cancels and 0-1, 1-2, 2-3 and 3-0 remain.
        ++edges[{a, b}];
        --edges[{b, a}];
      }
    std::map<int, int> next;
    // Holds one successor per corner, so it relies on the loops of a face not sharing a corner.
    for (const auto& [e, count] : edges)
      if (count > 0) next[e.first] = e.second;
    const Vec3 normal(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    while (!next.empty()) {
      int v = next.begin()->first, n = 0;
      Vec3 area = Vec3::Zero();
      // Each corner is erased as it is passed, so the walk ends on coming back to its start, with
      // n equal to the loop's corner count.
      while (next.count(v)) {
        const int w = next[v];
        next.erase(v);
        area += Vec3::Cross(at[static_cast<size_t>(v)], at[static_cast<size_t>(w)]);
        v = w;
        ++n;
      }
      // The summed cross products point along the normal for an outer loop and against it for a
      // hole. A square face with a square hole comes to (4 - 2) + (4 + 2) = 8.
      floor += Vec3::Dot(area, normal) > 0 ? n - 2 : n + 2;
    }
  }
  return floor;
}

struct SweepCase {
  const char* shape;
  int sites;
};

// A name other than cube or sphere falls through to the torus.
core::MeshData SweepShape(const std::string& name) {
  if (name == "cube") return MeshCutter::ProceduralMesh::Cube(2.0f, 3);
  if (name == "sphere") return MeshCutter::ProceduralMesh::UvSphere(1.0f, 50, 51);  // 5,000 triangles
  return MeshCutter::ProceduralMesh::Torus(1.0f, 0.35f, 48, 24);
}

// Every fragment closed, manifold and free of zero-area triangles, the caps
// filled with at most 1.25 times the fewest triangles their polygons need,
// and the volumes adding up to the mesh's, over a table of shapes, site
// counts and seeds. RAGSLICE_SHATTER_SEEDS sets the seeds per case (20 for
// the full sweep; a few keep the sanitizer run short).
class ShatterSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(ShatterSweep, FragmentsAreSoundAndFillTheMesh) {
  const SweepCase c = GetParam();
  const core::MeshData mesh = SweepShape(c.shape);
  // Measured on the faceted mesh itself, so the sum isn't held against the volume of an ideal
  // sphere or torus.
  const double whole = shatter::SignedVolume(mesh);
  const char* env = std::getenv("RAGSLICE_SHATTER_SEEDS");
  // Text that isn't a number reads as 0 and is raised to one seed. Without the variable, cases of
  // 200 or more sites run one seed and smaller ones three.
  const int seeds = env ? std::max(1, std::atoi(env)) : (c.sites >= 200 ? 1 : 3);
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << c.shape << " " << c.sites << " sites, seed " << seed);
    const std::vector<ShatterFragment> fragments = Shatter(mesh, c.sites, static_cast<uint32_t>(seed * 7919));
    ASSERT_FALSE(fragments.empty());
    double sum = 0.0;
    for (const ShatterFragment& f : fragments) {
      const shatter::MeshSoundness sound = shatter::CheckSoundness(f.mesh);
      EXPECT_EQ(sound.openEdges, 0) << "site " << f.site;
      EXPECT_EQ(sound.nonManifoldEdges, 0) << "site " << f.site;
      EXPECT_EQ(sound.zeroAreaTriangles, 0) << "site " << f.site;
      const double volume = shatter::SignedVolume(f.mesh);
      EXPECT_GT(volume, 0.0) << "site " << f.site;
      sum += volume;
      const int caps = static_cast<int>(f.mesh.GetTriangles(f.mesh.SubMeshCount() - 1).size() / 3);
      // A floor of 8 triangles allows up to 10.
      EXPECT_LE(caps, 1.25 * CapTriangleFloor(f.mesh)) << "site " << f.site;
    }
    EXPECT_NEAR(sum, whole, 1e-6 * whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShatterSweep,
                         testing::Values(SweepCase{"cube", 10}, SweepCase{"cube", 50}, SweepCase{"cube", 200},
                                         SweepCase{"cube", 500}, SweepCase{"sphere", 10}, SweepCase{"sphere", 50},
                                         SweepCase{"sphere", 200}, SweepCase{"sphere", 500}, SweepCase{"torus", 10},
                                         SweepCase{"torus", 50}, SweepCase{"torus", 200}, SweepCase{"torus", 500}),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           // Gives names such as cube10. GoogleTest needs them unique and made of
                           // letters, digits and underscores.
                           return std::string(info.param.shape) + std::to_string(info.param.sites);
                         });

TEST(VoronoiShatter, FragmentsLieInsideTheirCells) {
  const core::MeshData sphere = MeshCutter::ProceduralMesh::UvSphere(1.0f, 32, 16);
  std::vector<Vec3> sites;
  const std::vector<ShatterFragment> fragments = Shatter(sphere, 50, 4, &sites);
  // Sites are drawn in the bounding box, so cells near its corners can miss the sphere and the
  // count isn't fixed. Requiring half keeps the loop below from passing on a handful of pieces.
  ASSERT_GE(fragments.size(), 25u);
  for (const ShatterFragment& f : fragments) {
    EXPECT_EQ(f.mesh.SubMeshCount(), 2);
    EXPECT_FALSE(f.mesh.GetTriangles(1).empty()) << "every piece has cut faces";
    // No corner nearer to another site than to its own, beyond the tolerance
    // at which a corner counts as on a plane.
    const Vec3 own = sites[static_cast<size_t>(f.site)];
    float worst = -INFINITY;
    for (const Vec3& v : f.mesh.vertices)
      for (const Vec3& other : sites) {
        // The site itself is skipped, as its distance to itself would make the divisor zero.
        if (other == own) continue;
        // This is how far v lies past the plane midway between the two sites, negative on its own
        // side. With own at x = 0, other at x = 2 and v at x = 1.1 it is (1.21 - 0.81) / 4 = 0.1.
        worst = std::max(worst,
                         ((v - own).SqrMagnitude() - (v - other).SqrMagnitude()) / (2.0f * (other - own).Magnitude()));
      }
    EXPECT_LE(worst, 1e-5f) << "site " << f.site;
  }
}

// Grid faces put many cap corners on one straight rim, where a careless fill
// makes zero-area triangles; a plane through grid vertices puts corners on
// the plane itself.
TEST(VoronoiShatter, PlanesThroughGridVerticesGiveSoundPieces) {
  const core::MeshData box = MeshCutter::ProceduralMesh::Cube(1.0f, 6);
  const std::vector<std::vector<Vec3>> siteSets = {
      {{-1.0f / 6.0f, 0.0f, 0.0f}, {1.0f / 6.0f, 0.0f, 0.0f}},  // the plane x = 0, through grid vertices
      {{-0.2f, -0.2f, 0.0f}, {0.2f, 0.2f, 0.0f}},               // diagonal, through grid vertices
      {{0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.1f}, {-0.2f, 0.3f, -0.3f}, {0.1f, -0.3f, 0.3f}},
  };
  for (const std::vector<Vec3>& sites : siteSets) {
    const std::vector<ShatterFragment> fragments = shatter::ShatterMesh(box, sites);
    // Every site here lies inside the box, so each cell holds at least the space around its site
    // and must give a piece.
    ASSERT_EQ(fragments.size(), sites.size());
    double sum = 0.0;
    for (const ShatterFragment& f : fragments) {
      EXPECT_TRUE(shatter::CheckSoundness(f.mesh).Sound()) << "site " << f.site;
      sum += shatter::SignedVolume(f.mesh);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
}

// A torus cut across its hole gets caps with two loops; cut along its ring
// plane, caps with a hole.
TEST(VoronoiShatter, TorusCapsWithTwoLoopsAndWithAHole) {
  const core::MeshData torus = MeshCutter::ProceduralMesh::Torus(1.0f, 0.35f, 48, 24);
  const double whole = shatter::SignedVolume(torus);
  const std::vector<std::vector<Vec3>> siteSets = {{{-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}},
                                                   {{0.0f, -0.2f, 0.0f}, {0.0f, 0.2f, 0.0f}}};
  for (const std::vector<Vec3>& sites : siteSets) {
    const std::vector<ShatterFragment> fragments = shatter::ShatterMesh(torus, sites);
    ASSERT_EQ(fragments.size(), 2u);
    double sum = 0.0;
    for (const ShatterFragment& f : fragments) {
      EXPECT_TRUE(shatter::CheckSoundness(f.mesh).Sound()) << "site " << f.site;
      const int caps = static_cast<int>(f.mesh.GetTriangles(1).size() / 3);
      // These caps must reach the floor exactly, without the allowance of a quarter that the sweep
      // gives.
      EXPECT_EQ(caps, CapTriangleFloor(f.mesh));
      sum += shatter::SignedVolume(f.mesh);
    }
    EXPECT_NEAR(sum, whole, 1e-6 * whole);
  }
}

TEST(VoronoiShatter, SoundnessCheckFindsOpenOverusedAndFlat) {
  core::MeshData box = MeshCutter::ProceduralMesh::Cube(1.0f, 1);
  EXPECT_TRUE(shatter::CheckSoundness(box).Sound());
  std::vector<int32_t> t = box.GetTriangles(0);
  const std::vector<int32_t> first(t.begin(), t.begin() + 3);
  core::MeshData open = box;
  // Without its first triangle the box has three edges that are used by one triangle only.
  open.SetTriangles(std::vector<int32_t>(t.begin() + 3, t.end()), 0);
  EXPECT_EQ(shatter::CheckSoundness(open).openEdges, 3);
  core::MeshData twice = box;
  // Repeating a triangle raises the use of its three edges from two to three.
  t.insert(t.end(), first.begin(), first.end());
  twice.SetTriangles(t, 0);
  EXPECT_EQ(shatter::CheckSoundness(twice).nonManifoldEdges, 3);
  core::MeshData flat;
  // Twice the area is 1e-8 and not exactly zero, so the check has to count slivers below a
  // tolerance as flat.
  flat.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 1e-8f, 0}};
  flat.SetTriangles({0, 1, 2}, 0);
  EXPECT_EQ(shatter::CheckSoundness(flat).zeroAreaTriangles, 1);
}

TEST(VoronoiShatter, SameSeedSameFragments) {
  const core::MeshData sphere = MeshCutter::ProceduralMesh::UvSphere(1.0f, 24, 12);
  const std::vector<ShatterFragment> a = Shatter(sphere, 20, 9), b = Shatter(sphere, 20, 9),
                                     other = Shatter(sphere, 20, 10);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].site, b[i].site);
    EXPECT_EQ(a[i].mesh.vertices, b[i].mesh.vertices);
    EXPECT_EQ(a[i].mesh.AllTriangles(), b[i].mesh.AllTriangles());
  }
  // Guards against a seed that is ignored, which would let the comparisons above pass for nothing.
  EXPECT_NE(a.front().mesh.vertices, other.front().mesh.vertices);

  // However many threads cut the cells.
  core::MeshData mesh = sphere;
  mesh.RecalculateBounds();
  // Seeding with 9 again reproduces the sites behind a, which then serves as the reference for
  // both thread counts.
  core::Random::InitState(9);
  const std::vector<Vec3> sites = shatter::RandomSites(mesh.GetBounds(), 20);
  // Twenty cells don't divide evenly among three threads, so the order of the results is checked
  // with uneven shares too.
  for (int threads : {1, 3}) {
    const std::vector<ShatterFragment> c = shatter::ShatterMesh(mesh, sites, threads);
    ASSERT_EQ(c.size(), a.size()) << threads;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(c[i].site, a[i].site);
      EXPECT_EQ(c[i].mesh.vertices, a[i].mesh.vertices);
    }
  }
}

TEST(VoronoiShatter, CellsThatMissTheMeshMakeNoFragment) {
  const core::MeshData sphere = MeshCutter::ProceduralMesh::UvSphere(1.0f, 24, 12);
  // The corner site's cell lies beyond the bisector at 0.795 along the
  // diagonal, 1.38 from the centre: outside the unit sphere.
  const std::vector<Vec3> sites = {{0, 0, 0}, {0.6f, 0.6f, 0.6f}, {0.99f, 0.99f, 0.99f}};
  const std::vector<ShatterFragment> fragments = shatter::ShatterMesh(sphere, sites);
  // The plane between the first two sites passes 0.3 along the diagonal, 0.52 from the centre, so
  // both of their cells reach into the sphere.
  ASSERT_EQ(fragments.size(), 2u);
  EXPECT_EQ(fragments[0].site, 0);
  EXPECT_EQ(fragments[1].site, 1);
  EXPECT_NEAR(shatter::SignedVolume(fragments[0].mesh) + shatter::SignedVolume(fragments[1].mesh),
              shatter::SignedVolume(sphere), 1e-6 * shatter::SignedVolume(sphere));
}

TEST(VoronoiShatter, OneSiteKeepsTheWholeMeshAndNoSiteMakesNothing) {
  core::MeshData box = MeshCutter::ProceduralMesh::Cube(1.0f, 1);
  const std::vector<Vec3> one = {{0.1f, 0.2f, 0.0f}};
  const std::vector<ShatterFragment> fragments = shatter::ShatterMesh(box, one);
  ASSERT_EQ(fragments.size(), 1u);
  // A single site has no neighbour and so no plane to cut along: the triangle count stays the same
  // and there are no cut faces.
  EXPECT_EQ(fragments[0].mesh.TriangleCount(), box.TriangleCount());
  EXPECT_TRUE(fragments[0].mesh.GetTriangles(1).empty());
  EXPECT_TRUE(shatter::ShatterMesh(box, {}).empty());
}

TEST(VoronoiShatter, BadMeshIsRefused) {
  core::MeshData broken = MeshCutter::ProceduralMesh::Cube(1.0f, 1);
  std::vector<int32_t> t = broken.GetTriangles(0);
  // One index too many leaves a list that no longer divides into triangles. ShatterMesh has to
  // refuse it by throwing, not drop the odd index.
  t.push_back(0);
  broken.SetTriangles(t, 0);
  const std::vector<Vec3> sites = {{0, 0, 0}, {0.2f, 0, 0}};
  EXPECT_THROW(shatter::ShatterMesh(broken, sites), std::invalid_argument);
}

}  // namespace
