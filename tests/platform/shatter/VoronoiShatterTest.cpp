/*
 * Shatters generated boxes and spheres into Voronoi pieces and checks the pieces as solids:
 * closed, of positive volume, inside the cell of their site and together as large as the source
 * mesh. Sites come from a seeded global random generator, so the generator has to be seeded right
 * before the sites are drawn for a run to repeat. A fragment carries the index of its site, which
 * ties it back to the site list when corners are measured. The remaining tests cover repeatability
 * across seeds and thread counts, cells without any mesh in them, the smallest site lists and
 * malformed triangles.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "core/math/Random.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/VoronoiShatter.h"

namespace {

using core::Vec3;
using shatter::ShatterFragment;

// Open edges after welding by exact position: every directed edge a -> b must
// be matched by as many b -> a (zero-length edges enclose nothing).
int OpenEdges(const core::MeshData& mesh) {
  std::map<std::tuple<float, float, float>, int> ids;
  // The size is read before the insertion, so a new position gets the next number from 0 up, while
  // a known position keeps the number it already has.
  auto id = [&](Vec3 v) { return ids.try_emplace({v.x, v.y, v.z}, static_cast<int>(ids.size())).first->second; };
  std::map<std::pair<int, int>, int> edges;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    // Counts from all submeshes go into one map, because the surface and the cut faces lie in
    // different submeshes and close the solid only together.
    const std::vector<int32_t>& t = mesh.GetTriangles(s);
    for (size_t i = 0; i < t.size(); i += 3) {
      const int c[3] = {id(mesh.vertices[static_cast<size_t>(t[i])]), id(mesh.vertices[static_cast<size_t>(t[i + 1])]),
                        id(mesh.vertices[static_cast<size_t>(t[i + 2])])};
      for (int k = 0; k < 3; ++k) {
        const int a = c[k], b = c[(k + 1) % 3];
        if (a == b) continue;
        // A matched pair cancels: a -> b leaves +1 and -1, then b -> a brings both back to 0. An
        // unmatched edge leaves +1 on itself and -1 on its reverse.
        ++edges[{a, b}];
        --edges[{b, a}];
      }
    }
  }
  int open = 0;
  // Only positive counts are added, so an open edge counts once and not again for its reverse. A
  // lone triangle gives 3.
  for (const auto& [edge, count] : edges) open += count > 0 ? count : 0;
  return open;
}

struct ShapeCase {
  std::string name;
  core::MeshData mesh;
  // The number of sites asked for, which is the upper limit for the number of pieces.
  int fragments;
  uint32_t seed;
};

std::vector<ShapeCase> Shapes() {
  const core::MeshData box = MeshCutter::ProceduralMesh::Cube(2.0f, 3);
  const core::MeshData sphere = MeshCutter::ProceduralMesh::UvSphere(1.0f, 32, 16);
  return {{"box10", box, 10, 1},       {"box50", box, 50, 2},   {"sphere10", sphere, 10, 3},
          {"sphere50", sphere, 50, 4}, {"box50b", box, 50, 77}, {"sphere50b", sphere, 50, 78}};
}

// Takes the mesh by value because the bounds are recalculated on it; the caller's mesh keeps its
// old bounds. Callers that need to relate a fragment to its site pass sitesOut.
std::vector<ShatterFragment> Shatter(core::MeshData mesh, int count, uint32_t seed,
                                     std::vector<Vec3>* sitesOut = nullptr) {
  mesh.RecalculateBounds();
  core::Random::InitState(seed);
  const std::vector<Vec3> sites = shatter::RandomSites(mesh.GetBounds(), count);
  if (sitesOut) *sitesOut = sites;
  return shatter::ShatterMesh(mesh, sites);
}

TEST(VoronoiShatter, ClosedFragmentsInsideTheirCellsFillTheMesh) {
  for (ShapeCase& c : Shapes()) {
    // Shatter refreshes only its own copy, and the bounds of this mesh are read again below to
    // build the cells.
    c.mesh.RecalculateBounds();
    std::vector<Vec3> sites;
    const std::vector<ShatterFragment> fragments = Shatter(c.mesh, c.fragments, c.seed, &sites);
    const double whole = shatter::SignedVolume(c.mesh);
    ASSERT_GT(whole, 0.0) << c.name;
    // Sites are drawn from the bounding box, so some cells can lie wholly outside a sphere and
    // yield no piece. For 50 sites, 25 to 50 fragments pass.
    ASSERT_GE(fragments.size(), static_cast<size_t>(c.fragments) / 2) << c.name;
    ASSERT_LE(fragments.size(), static_cast<size_t>(c.fragments)) << c.name;

    core::Bounds box = c.mesh.GetBounds();
    box.extents += Vec3(0.1f, 0.1f, 0.1f);
    const std::vector<shatter::VoronoiCell> cells = shatter::ComputeCells(sites, box);
    double sum = 0.0;
    for (const ShatterFragment& f : fragments) {
      EXPECT_EQ(OpenEdges(f.mesh), 0) << c.name << " fragment of site " << f.site;
      const double volume = shatter::SignedVolume(f.mesh);
      EXPECT_GT(volume, 0.0) << c.name << " fragment of site " << f.site;
      sum += volume;
      EXPECT_EQ(f.mesh.SubMeshCount(), 2) << c.name;
      EXPECT_FALSE(f.mesh.GetTriangles(1).empty()) << c.name << ": every piece has cut faces";
      // Every corner inside the cell of its site: no nearer to another site,
      // but for the slivers left where a plane only grazes the piece.
      const Vec3 own = sites[static_cast<size_t>(f.site)];
      float worst = -INFINITY;
      for (const Vec3& v : f.mesh.vertices)
        for (const Vec3& other : sites) {
          // Compared by value, so a second site at the same spot is skipped too; its distance of
          // zero would be the divisor below.
          if (other == own) continue;
          // Distance of v beyond the bisector of own and other.
          const float beyond =
              ((v - own).SqrMagnitude() - (v - other).SqrMagnitude()) / (2.0f * (other - own).Magnitude());
          // With own at x = 0, other at x = 2 and v at x = 1.5, this is (2.25 - 0.25) / 4 = 0.5,
          // as the bisector is at x = 1. Negative values are on the own side.
          worst = std::max(worst, beyond);
        }
      EXPECT_LE(worst, 5e-5f) << c.name << " site " << f.site;
    }
    // A gap between pieces would make the sum too small, and overlapping pieces would make it too
    // large.
    EXPECT_NEAR(sum, whole, 1e-4 * whole) << c.name;
    EXPECT_EQ(cells.size(), sites.size()) << c.name;
  }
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
  // A different seed has to change the result, otherwise the equalities above would also hold for
  // a generator that ignores its seed.
  EXPECT_NE(a.front().mesh.vertices, other.front().mesh.vertices);

  // However many threads cut the cells.
  core::MeshData mesh = sphere;
  // Repeats the steps of Shatter with seed 9, so the sites equal those behind a and only the
  // thread count differs.
  mesh.RecalculateBounds();
  core::Random::InitState(9);
  const std::vector<Vec3> sites = shatter::RandomSites(mesh.GetBounds(), 20);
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
  ASSERT_EQ(fragments.size(), 2u);
  // Fragments keep the index of their site in the input list and come in that order; the site
  // without a piece leaves no empty entry.
  EXPECT_EQ(fragments[0].site, 0);
  EXPECT_EQ(fragments[1].site, 1);
  EXPECT_NEAR(shatter::SignedVolume(fragments[0].mesh) + shatter::SignedVolume(fragments[1].mesh),
              shatter::SignedVolume(sphere), 1e-4 * shatter::SignedVolume(sphere));
}

TEST(VoronoiShatter, OneSiteKeepsTheWholeMeshAndNoSiteMakesNothing) {
  core::MeshData box = MeshCutter::ProceduralMesh::Cube(1.0f, 1);
  const std::vector<Vec3> one = {{0.1f, 0.2f, 0.0f}};
  const std::vector<ShatterFragment> fragments = shatter::ShatterMesh(box, one);
  ASSERT_EQ(fragments.size(), 1u);
  // A single site has no bisector to cut along, so the triangle count is unchanged and the submesh
  // for cut faces exists but stays empty.
  EXPECT_EQ(fragments[0].mesh.TriangleCount(), box.TriangleCount());
  EXPECT_TRUE(fragments[0].mesh.GetTriangles(1).empty());
  EXPECT_TRUE(shatter::ShatterMesh(box, {}).empty());
}

TEST(VoronoiShatter, BadMeshIsRefused) {
  core::MeshData broken = MeshCutter::ProceduralMesh::Cube(1.0f, 1);
  std::vector<int32_t> t = broken.GetTriangles(0);
  // Index 0 is valid in itself; what breaks the mesh is that the index count is no longer a
  // multiple of three.
  t.push_back(0);
  broken.SetTriangles(t, 0);
  const std::vector<Vec3> sites = {{0, 0, 0}, {0.2f, 0, 0}};
  EXPECT_THROW(shatter::ShatterMesh(broken, sites), std::invalid_argument);
}

}  // namespace
