// Every registered kit scene as `ragslice --scene NAME` runs it: its exit
// status, its summary line, and a rerun with the same seed giving the same
// log line for line (and the seed mattering only where the scene draws random
// numbers).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/Run.h"
#include "core/log/Log.h"
#include "scenes/KitScene.h"

namespace {

struct Expected {
  std::string summary;  // with the default seed
  bool seeded = false;  // the summary or the log depends on the seed (the scene draws random numbers)
};

// What each scene shows. A scene added to the registry needs a line here.
const std::map<std::string, Expected>& ExpectedRuns() {
  static const std::map<std::string, Expected> runs = {
      {"blade",
       {"blade: cuts requested 13, done 12, failed 1; pieces made 24; sequences started 5, ended 5; objects left 0",
        false}},
      {"stack",
       {"stack: items taken 22, carried at most 14 SwayCarrier, 8 PlaneCarrier, deployed 22, left in storages 6",
        false}},
      {"scrape",
       {"scrape: 72 fragments; scraped Vanish 24, Split 23, SplitAndVanish 22; contents revealed 6 of 6; snow 61 "
        "placed, 100000 rejected",
        true}},
      {"collect",
       {"collect: Coin 3/3, Gem 0/1, Star 0/2, column 1 20/20; collect events 23; dust vacuumed 155/160; destroyed "
        "3/3; done",
        true}},
      {"wall", {"wall: 30 shards made, 27 moved", true}},
  };
  return runs;
}

struct SceneRun {
  int exit = -1;
  std::string out;  // stdout: the summary line
  std::vector<std::string> log;
};

SceneRun RunScene(const std::string& name, int seed) {
  const core::ScopedStderrLog quiet(false);
  core::LogCapture capture;
  const std::string seedText = std::to_string(seed);
  const char* argv[] = {"ragslice", "--scene", name.c_str(), "--prefs", ":memory:", "--seed", seedText.c_str()};
  testing::internal::CaptureStdout();
  SceneRun run;
  run.exit = app::Main(static_cast<int>(std::size(argv)), argv);
  run.out = testing::internal::GetCapturedStdout();
  run.log = capture.Texts();
  return run;
}

// The blade scene's figure is a model from the shared data; without it a
// ball stands in and the cuts differ (tests/slicing covers that run).
bool BladeModelPresent() {
  for (const char* dir : {"../shared/data", "/work/shared/data"})
    if (std::filesystem::is_regular_file(std::filesystem::path(dir) / "cesium-man-static.glb")) return true;
  return false;
}

class KitScenes : public ::testing::TestWithParam<std::string> {};

TEST_P(KitScenes, ExitSummaryAndASameSeedRerun) {
  const std::string& name = GetParam();
  const auto expected = ExpectedRuns().find(name);
  ASSERT_NE(expected, ExpectedRuns().end()) << "no expected run for the registered scene \"" << name << "\"";

  const SceneRun first = RunScene(name, 0);
  EXPECT_EQ(first.exit, 0) << first.out;
  if (name != "blade" || BladeModelPresent()) {
    EXPECT_EQ(first.out, expected->second.summary + "\n");
  }
  EXPECT_EQ(first.out.rfind(name + ": ", 0), 0u) << first.out;
  ASSERT_FALSE(first.log.empty());
  for (const std::string& line : first.log) EXPECT_EQ(line.find("rror"), std::string::npos) << line;

  const SceneRun again = RunScene(name, 0);
  EXPECT_EQ(again.exit, first.exit);
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(again.log, first.log);

  const SceneRun otherSeed = RunScene(name, 1);
  const bool differs = otherSeed.out != first.out || otherSeed.log != first.log;
  EXPECT_EQ(differs, expected->second.seeded)
      << (expected->second.seeded ? "another seed played the same" : "the log depends on the seed");
}

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (const scenes::KitScene& scene : scenes::KitScenes()) names.push_back(scene.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Registered, KitScenes, ::testing::ValuesIn(RegisteredNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(KitScenesTable, EveryExpectedSceneIsRegistered) {
  for (const auto& [name, run] : ExpectedRuns()) EXPECT_NE(scenes::FindKitScene(name), nullptr) << name;
}

}  // namespace
