/*
 * Checks the snow scatter at three levels: the overlap test between two Shows, the placement by
 * PlaceSnow, and the InstantiateSnow component that turns placements into scaled copies of a
 * prefab. Placements draw from the shared core::Random generator, so a test that compares two
 * results seeds it with the same value before each. The linear search is the reference: the grid
 * search and the component must both reproduce its result.
 */
#include <gtest/gtest.h>

#include "core/math/Random.h"
#include "kits/scrape/InstantiateSnow.h"
#include "kits/scrape/SnowPlacement.h"
#include "tests/kits/scrape/ScrapeFixture.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;
using ScrapeLib::OverlapSearch;
using ScrapeLib::PlaceSnow;
using ScrapeLib::Show;
using ScrapeLib::SnowField;

TEST(SnowShow, OverlapIsStrict) {
  const Show a({0, 0, 0}, 0.25f);
  // The radii 0.25 and 0.5 add up to 0.75, and all three are exact in binary, so this really tests
  // equality and not a rounded neighbour.
  EXPECT_FALSE(a.Overlap(Show({0.75f, 0, 0}, 0.5f)));  // exactly the sum apart
  EXPECT_FALSE(Show({0.75f, 0, 0}, 0.5f).Overlap(a));
  EXPECT_TRUE(a.Overlap(Show({0.7499f, 0, 0}, 0.5f)));
  EXPECT_TRUE(a.Overlap(a));
}

TEST(SnowPlacement, GridGivesTheLinearScansPlacements) {
  struct Area {
    // The two bounds of an axis may be equal: {5, 5, -8, 8} puts the copies on a line at x = 5.
    float minX, maxX, minZ, maxZ;
  };
  // Crowded small areas (rejections up to the limit) and wide ones (4000
  // copies); the linear scan's cost limits how crowded a case can be here.
  const Area areas[] = {{-3, 3, -3, 3}, {0, 0.1f, 0, 0.1f}, {-45, 45, -45, 45}, {5, 5, -8, 8}, {-60, 60, 2.5f, 3.0f}};
  for (const Area& area : areas)
    for (uint32_t seed : {1u, 1234u}) {
      core::Random::InitState(seed);
      const SnowField linear = PlaceSnow(area.minX, area.maxX, area.minZ, area.maxZ, 0.5f, OverlapSearch::Linear);
      // One extra draw after the placement shows where the generator stands. If the grid search
      // used more or fewer draws, its own extra draw below would differ.
      const float after = core::Random::Value();
      core::Random::InitState(seed);
      const SnowField grid = PlaceSnow(area.minX, area.maxX, area.minZ, area.maxZ, 0.5f, OverlapSearch::Grid);
      EXPECT_EQ(core::Random::Value(), after) << "the same number of draws";
      ASSERT_EQ(grid.placed, linear.placed) << area.maxX << " seed " << seed;
      EXPECT_EQ(grid.rejected, linear.rejected);
      ASSERT_EQ(grid.shows.size(), linear.shows.size());
      for (size_t i = 0; i < grid.shows.size(); ++i) {
        // Compared exactly, without a tolerance: with the same draws, both searches must accept
        // and reject the same candidates in the same order.
        ASSERT_EQ(grid.shows[i].Position, linear.shows[i].Position) << i;
        ASSERT_EQ(grid.shows[i].Radius, linear.shows[i].Radius) << i;
      }
    }
}

TEST(SnowPlacement, LimitsAndRadii) {
  core::Random::InitState(3);
  const SnowField wide = PlaceSnow(-60, 60, -60, 60, 1.0f, OverlapSearch::Grid);
  // This area has room to spare, so the run ends at the limit on copies and not at the one on
  // rejections.
  EXPECT_EQ(wide.placed, SnowField::kMaxCopies);
  for (size_t i = 0; i < wide.shows.size(); ++i) {
    EXPECT_GE(wide.shows[i].Radius, 0.25f);
    EXPECT_LE(wide.shows[i].Radius, 0.5f);
    EXPECT_EQ(wide.shows[i].Position.y, 1.0f);
  }
  // Spot check: no two of the first few hundred overlap.
  for (size_t i = 0; i < 300; ++i)
    for (size_t j = i + 1; j < wide.shows.size(); ++j) ASSERT_FALSE(wide.shows[i].Overlap(wide.shows[j]));

  // An area smaller than one copy gets its first copy, then only rejections.
  core::Random::InitState(3);
  const SnowField tiny = PlaceSnow(0, 0.2f, 0, 0.2f, 0.0f, OverlapSearch::Grid);
  // Radii are at least 0.25, so two centres must be 0.5 or more apart. The diagonal of a 0.2 by
  // 0.2 area is about 0.28, so no second copy can fit.
  EXPECT_EQ(tiny.placed, 1);
  EXPECT_EQ(tiny.rejected, SnowField::kMaxRejections);
}

TEST(InstantiateSnow, CopiesUnderItselfAtTheAreasOwnHeight) {
  testing_support::TestWorld world;
  // A ground whose own position (y = 2) sits above the middle of its mesh.
  core::SceneObject& ground = scrapetest::MeshBox("Ground", {1, 2, 0});
  // The unit cube scaled by 6 and 4 around x = 1, z = 0 covers x from -2 to 4 and z from -2 to 2,
  // which are the bounds passed to PlaceSnow below.
  ground.transform().SetLocalScale({6, 1, 4});
  auto& area = ground.AddComponent<core::MeshCollider>();
  area.SetSharedMesh(ground.GetComponent<core::MeshFilter>()->sharedMesh());

  core::SceneObject& lump = core::Engine::CreateTemplate("Lump");
  lump.AddComponent<core::MeshFilter>().SetSharedMesh(scrapetest::CubeMesh());

  core::SceneObject& field = core::CreateObject("Snow");
  // Placement happens on activation, so the area, the prefab and the seed have to be set while the
  // field is still inactive.
  field.SetActive(false);
  auto& snow = field.AddComponent<ScrapeLib::InstantiateSnow>();
  snow._area = area;
  snow._prefab = lump;
  core::Random::InitState(11);
  field.SetActive(true);

  core::Random::InitState(11);
  // The height is 2, the ground's own y, and not a height taken from its mesh bounds.
  const SnowField expected = PlaceSnow(-2, 4, -2, 2, 2.0f, OverlapSearch::Linear);
  ASSERT_EQ(snow.Placed(), expected.placed);
  EXPECT_EQ(snow.Rejected(), expected.rejected);
  const auto& children = field.transform().Children();
  ASSERT_EQ(children.size(), expected.shows.size());
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->sceneObject().Name(), "Lump(Clone)");
    const float r = expected.shows[i].Radius;
    // The radius is used directly as the scale on all three axes.
    EXPECT_EQ(children[i]->LocalScale(), Vec3(r, r, r));
    EXPECT_LT((children[i]->Position() - expected.shows[i].Position).Magnitude(), 1e-5f);
  }
  EXPECT_EQ(snow.Placed() + snow.Rejected() > 0, true);
}

TEST(InstantiateSnow, ACopiedFieldUsesItsOwnAreaAndPrefab) {
  testing_support::TestWorld world;
  core::SceneObject& root = core::Engine::CreateTemplate("Field");
  core::SceneObject& ground = scrapetest::MeshBox("Ground", {0, 0, 0});
  ground.transform().SetParent(&root.transform(), false);
  auto& area = ground.AddComponent<core::MeshCollider>();
  area.SetSharedMesh(ground.GetComponent<core::MeshFilter>()->sharedMesh());
  core::SceneObject& lump = core::CreateObject("Lump", &root.transform());
  auto& snow = root.AddComponent<ScrapeLib::InstantiateSnow>();
  snow._area = area;
  snow._prefab = lump;

  core::SceneObject& copy = core::Instantiate(root);
  auto* copied = copy.GetComponent<ScrapeLib::InstantiateSnow>();
  ASSERT_NE(copied, nullptr);
  // The copy's references must be redirected to the children copied with it; otherwise it would
  // scatter over the template's ground.
  EXPECT_NE(copied->_area.TryGet(), &area);
  // If the child is missing, the null pointer makes the comparison fail instead of being
  // dereferenced.
  EXPECT_EQ(&copied->_area->sceneObject(),
            copy.transform().Find("Ground") ? &copy.transform().Find("Ground")->sceneObject() : nullptr);
  EXPECT_EQ(copied->_prefab.TryGet(), &copy.transform().Find("Lump")->sceneObject());
  // No seed is set here, so the test asks for some copies and not for a certain number.
  EXPECT_GT(copied->Placed(), 0);
}

}  // namespace
