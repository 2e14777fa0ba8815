#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/Run.h"
#include "core/log/Log.h"
#include "scenes/KitScene.h"

namespace {

struct SceneRun {
  app::RunSummary summary;
  std::vector<std::string> log;
};

SceneRun RunScrape(uint32_t seed) {
  const scenes::KitScene* scene = scenes::FindKitScene("scrape");
  EXPECT_NE(scene, nullptr);
  const core::ScopedStderrLog quiet(false);
  core::LogCapture log;
  app::RunOptions options;
  options.seed = seed;
  options.prefsPath = ":memory:";
  options.settingsPath = "/nonexistent/ragslice-settings";
  SceneRun run{app::RunKitScene(*scene, options), log.Texts()};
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

}  // namespace
