#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "app/Run.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "kits/scrape/EmbeddedContent.h"
#include "kits/scrape/ScrapableDetector.h"
#include "kits/scrape/ScrapeController.h"
#include "scenes/KitScene.h"
#include "tests/support/TestWorld.h"

namespace {

struct SceneRun {
  app::RunSummary summary;
  std::vector<std::string> log;
};

SceneRun RunScrape(uint32_t seed) {
  const scenes::KitScene* scene = scenes::FindKitScene("scrape");
  EXPECT_NE(scene, nullptr);
  core::Log::SetStderrEnabled(false);
  core::LogCapture log;
  app::RunOptions options;
  options.seed = seed;
  options.prefsPath = ":memory:";
  options.settingsPath = "/nonexistent/ragslice-settings";
  SceneRun run{app::RunKitScene(*scene, options), log.Texts()};
  core::Log::SetStderrEnabled(true);
  return run;
}

TEST(ScrapeScene, PloughsScrapeEveryKindRevealTreasureAndScatterSnow) {
  const SceneRun run = RunScrape(5);
  const std::string& line = run.summary.outcome.summary;
  EXPECT_TRUE(run.summary.outcome.ok) << line;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m,
                               std::regex("scrape: (\\d+) fragments; scraped Vanish (\\d+), Split (\\d+), "
                                          "SplitAndVanish (\\d+); contents revealed (\\d+) of 6; snow (\\d+) "
                                          "placed, (\\d+) rejected")))
      << line;
  const int fragments = std::stoi(m[1]);
  EXPECT_GT(fragments, 3 * 12);
  EXPECT_LE(fragments, 3 * 24);
  for (int k = 2; k <= 4; ++k) EXPECT_GT(std::stoi(m[k]), 0) << line;
  EXPECT_GE(std::stoi(m[5]), 1);
  EXPECT_GT(std::stoi(m[6]), 10);
  EXPECT_LT(run.summary.frames, 900) << "the run ends once the ploughs are done";
  for (const std::string& text : run.log) EXPECT_EQ(text.find("rror"), std::string::npos) << text;
}

TEST(ScrapeScene, SameSeedSameLog) {
  const SceneRun a = RunScrape(9), b = RunScrape(9);
  EXPECT_EQ(a.summary.outcome.summary, b.summary.outcome.summary);
  EXPECT_EQ(a.summary.frames, b.summary.frames);
  EXPECT_EQ(a.log, b.log);
}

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
