#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/ScrapableDetector.h"
#include "kits/scrape/ScrapeController.h"
#include "scenes/KitScene.h"
#include "tests/support/TestWorld.h"

namespace {

// Each slab's treasure comes out of that slab only: scraping every fragment
// of one slab reveals its two contents and none of the other slabs'.
TEST(ScrapeScene, ASlabsContentsAreRevealedOnlyByItsOwnFragments) {
  const char* slabs[] = {"Vanish Slab", "Split Slab", "SplitAndVanish Slab"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(slabs[k]);
    testing_support::TestWorld world;
    const scenes::KitScene& scene = *scenes::FindKitScene("scrape");
    world.Load(scene.name, scene.build);
    const std::string name = slabs[k];
    auto& controller = core::Find(name + " Controller")->RequireComponent<ScrapeLib::ScrapeController>();
    std::vector<ScrapeLib::Scrapable*> fragments;
    for (const auto& target : controller._targets) {
      ASSERT_EQ(target->sceneObject().Name(), name);
      for (ScrapeLib::Scrapable* s : target->GetScrapables()) fragments.push_back(s);
    }
    ASSERT_GT(fragments.size(), 10u);
    // The ploughs stay put: only this slab is scraped.
    for (ScrapeLib::ScrapableDetector* plough : core::FindObjectsOfType<ScrapeLib::ScrapableDetector>())
      plough->sceneObject().SetActive(false);
    for (ScrapeLib::Scrapable* s : fragments) controller.OnDetectScrapable(*s);
    world.Step(60);                                                             // a reveal takes half a second
    const float slabZ = controller._targets.front()->transform().Position().z;  // the slab itself is hidden
    int own = 0, others = 0;
    for (const ScrapeLib::EmbeddedContent* content : core::FindObjectsOfType<ScrapeLib::EmbeddedContent>(true)) {
      const bool mine = std::abs(content->transform().Position().z - slabZ) < 1.5f;
      if (!content->Spawned()) continue;
      (mine ? own : others) += 1;
    }
    EXPECT_EQ(own, 2);
    EXPECT_EQ(others, 0) << "treasure out of a slab nobody scraped";
    EXPECT_TRUE(world.Errors().empty());
  }
}

}  // namespace
