#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Run.h"
#include "core/log/Log.h"
#include "scenes/KitScene.h"

namespace {

struct SceneRun {
  app::RunSummary summary;
  std::vector<std::string> log;
};

SceneRun RunCollect(uint32_t seed, const std::string& script = "") {
  const scenes::KitScene* scene = scenes::FindKitScene("collect");
  EXPECT_NE(scene, nullptr);
  if (!scene) return {};
  core::Log::SetStderrEnabled(false);
  core::LogCapture capture;
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.seed = seed;
  options.scriptPath = script;
  SceneRun run{app::RunKitScene(*scene, options), {}};
  run.log = capture.Texts();
  core::Log::SetStderrEnabled(true);
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The built-in script through the real engine and physics: the player takes
// the speed from the slider, collects the coin group (three alike) and the
// column it spawns with the secondary button, bumps the crates and vacuums dust.
TEST(CollectSceneTest, TheBuiltInScriptCollectsAGroupAndAColumnAndVacuumsDust) {
  const SceneRun run = RunCollect(0);
  const std::string& line = run.summary.outcome.summary;
  EXPECT_TRUE(run.summary.outcome.ok) << line;
  EXPECT_TRUE(Has(line, "Coin 3/3, Gem 0/1, Star 0/2, column 1 20/20;")) << line;
  EXPECT_TRUE(Has(line, "collect events 23;")) << line;
  EXPECT_TRUE(Has(line, "destroyed 3/3;")) << line;
  const size_t at = line.find("dust vacuumed ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GT(std::stoi(line.substr(at + 14)), 0) << line;
  EXPECT_EQ(run.summary.frames, 330);
  for (const std::string& text : run.log) EXPECT_FALSE(Has(text, "rror")) << text;
}

TEST(CollectSceneTest, TheSameSeedAndScriptGiveTheSameLog) {
  const SceneRun first = RunCollect(5);
  const SceneRun second = RunCollect(5);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.summary.outcome.summary, second.summary.outcome.summary);
  ASSERT_GT(first.log.size(), 20u);  // a line per collected item, the column's GUID among them
}

// In a window the game reads touches (touch mode), and the mouse's right
// button is still mouse button 1: it spawns the column; a touch screen's
// second finger does not.
TEST(CollectSceneTest, TheRightMouseButtonSpawnsTheColumnInTouchMode) {
  const std::string path = ::testing::TempDir() + "collect-right-button.txt";
  for (const auto& [pointer, spawns] : {std::pair{"button 1", true}, std::pair{"finger 1", false}}) {
    std::ofstream(path) << "0f mode touch\n10f press 540 1200 " << pointer << "\n12f release " << pointer
                        << "\n60f end\n";
    const std::string line = RunCollect(0, path).summary.outcome.summary;
    EXPECT_EQ(Has(line, "column 1 "), spawns) << pointer << ": " << line;
  }
  std::remove(path.c_str());
}

}  // namespace
