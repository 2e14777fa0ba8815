#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Random.h"
#include "cutting/Cutter.h"
#include "scenes/KitScene.h"
#include "slicing/EnumeratorExecuteManager.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

struct SceneRun {
  scenes::SceneOutcome outcome;
  int frames = 0;
  std::vector<std::string> log;
  int cutRoots = 0;  // "[Cutterd]" objects left
  int effects = 0;   // cut effects left
};

// The scene as `ragslice --scene blade` runs it: real engine, cutter and
// worker, frames until the scene says it is done.
SceneRun RunBladeScene() {
  MeshCutter::Demo::EnumeratorExecuteManager::Clear();
  testing_support::TestWorld world;
  Random::InitState(0);
  const scenes::KitScene* scene = scenes::FindKitScene("blade");
  EXPECT_NE(scene, nullptr);
  SceneRun run;
  if (!scene) return run;
  world.Load(scene->name, scene->build);
  while (run.frames < scene->frames) {
    world.Step();
    ++run.frames;
    if (scene->finished && scene->finished()) break;
  }
  run.outcome = scene->outcome();
  for (SceneObject* o : Engine::AllObjects()) {
    run.cutRoots += o->Name().rfind("[Cutterd]", 0) == 0;
    run.effects += o->Name() == "CutSpark(Clone)";
  }
  run.log = world.LogTexts();
  EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();
  MeshCutter::Demo::EnumeratorExecuteManager::Clear();
  return run;
}

bool ModelPresent() {
  for (const char* dir : {"../shared/data", "/work/shared/data"})
    if (std::filesystem::is_regular_file(std::filesystem::path(dir) / "cesium-man-static.glb")) return true;
  return false;
}

void ExpectCleanEnd(const SceneRun& run) {
  EXPECT_TRUE(run.outcome.ok) << run.outcome.summary;
  EXPECT_LT(run.frames, 600);  // ended early, not at the frame budget
  EXPECT_EQ(run.cutRoots, 0);
  EXPECT_EQ(run.effects, 0);
}

}  // namespace

TEST(BladeScene, CutsEveryObjectTwiceOverAndLeavesNothing) {
  if (!ModelPresent()) GTEST_SKIP() << "cesium-man-static.glb is not in ../shared/data";
  const SceneRun run = RunBladeScene();
  ExpectCleanEnd(run);
  // Five objects start five sequences; the second round cuts their pieces
  // again (one plane misses its piece), and every cut makes two pieces.
  EXPECT_EQ(run.outcome.summary,
            "blade: cuts requested 13, done 12, failed 1; pieces made 24; sequences started 5, ended 5; "
            "objects left 0");
  int secondRound = 0;
  for (const std::string& line : run.log) secondRound += line.rfind("blade: cut requested on \"Split Object", 0) == 0;
  EXPECT_EQ(secondRound, 8);
}

TEST(BladeScene, WithoutTheModelABallStandsInAndTheRunStillEndsClean) {
  setenv("RAGSLICE_DATA_DIR", "/nonexistent-ragslice-data", 1);
  const SceneRun run = RunBladeScene();
  unsetenv("RAGSLICE_DATA_DIR");
  ExpectCleanEnd(run);
  EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                      "blade: cesium-man-static.glb not found; a stretched ball stands in for the figure"),
            run.log.end());
  EXPECT_NE(run.outcome.summary.find("sequences started 5, ended 5"), std::string::npos) << run.outcome.summary;
}
