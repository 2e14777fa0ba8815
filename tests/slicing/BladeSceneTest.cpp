#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Random.h"
#include "cutting/Cutter.h"
#include "scenes/BladeSceneWatch.h"
#include "scenes/KitScene.h"
#include "slicing/EnumeratorExecuteManager.h"
#include "slicing/SlicerCutSequencer.h"
#include "tests/support/TestWorld.h"

using namespace core;
using MeshCutter::Demo::SlicerCutSequencer;

namespace {

// Holds copies only, because the world is destroyed when RunBladeScene returns.
struct SceneRun {
  scenes::SceneOutcome outcome;
  int frames = 0;
  std::vector<std::string> log;
  int cutRoots = 0;  // "[Cutterd]" objects left
  int effects = 0;   // cut effects left
};

// The scene as `ragslice --scene blade` runs it: real engine, cutter and
// worker, frames until the scene says it is done.
SceneRun RunBladeScene(const std::function<void()>& eachFrame = {}) {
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
    if (eachFrame) eachFrame();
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
  // The first folder is relative to the working directory, so the answer depends on where the
  // tests are started.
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
  // Pieces carry names that begin with "Split Object", so these lines are the second round: 13
  // requests less the 5 first objects leave 8. The 12 cuts that succeed give the 24 pieces.
  int secondRound = 0;
  for (const std::string& line : run.log) secondRound += line.rfind("blade: cut requested on \"Split Object", 0) == 0;
  EXPECT_EQ(secondRound, 8);
}

// Each sequence the blade starts lives 1.58 s before its pieces fade (the
// scene's second round comes 1.25 s after the first, inside that), and the
// fade takes 2.5 s before the sequence ends.
TEST(BladeScene, SequencesFadeAfterOnePointFiftyEightSecondsForTwoAndAHalf) {
  struct Times {
    float fadeAtAge = -1.0f, fadeAt = -1.0f, endAt = -1.0f;
  };
  std::map<const SlicerCutSequencer*, Times> times;
  float now = 0.0f;
  const SceneRun run = RunBladeScene([&] {
    now += Engine::FrameTime();
    const auto* watch = FindObjectOfType<scenes::BladeSceneWatch>();
    if (!watch) return;
    for (const auto& s : watch->sequences) {
      Times& t = times[s.get()];
      if (s->IsDestructioning() && t.fadeAt < 0.0f) {
        t.fadeAtAge = s->Time();
        t.fadeAt = now;
      }
      if (s->HasEnded() && t.endAt < 0.0f) t.endAt = now;
    }
  });
  ASSERT_TRUE(run.outcome.ok) << run.outcome.summary;
  ASSERT_EQ(times.size(), 5u);
  constexpr float kFrame = 1.0f / 60.0f;
  for (const auto& [sequence, t] : times) {
    EXPECT_GE(t.fadeAtAge, 1.58f - 1e-4f);
    EXPECT_LT(t.fadeAtAge, 1.58f + kFrame + 1e-4f) << "a sequence lives 1.58 s";
    EXPECT_NEAR(t.endAt - t.fadeAt, 2.5f, 2.0f * kFrame) << "the fade lasts 2.5 s";
  }
}

TEST(BladeScene, WithoutTheModelABallStandsInAndTheRunStillEndsClean) {
  setenv("RAGSLICE_DATA_DIR", "/nonexistent-ragslice-data", 1);
  const SceneRun run = RunBladeScene();
  // Restored before the checks so that later tests don't inherit the missing folder.
  unsetenv("RAGSLICE_DATA_DIR");
  ExpectCleanEnd(run);
  EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                      "blade: cesium-man-static.glb not found; a stretched ball stands in for the figure"),
            run.log.end());
  EXPECT_NE(run.outcome.summary.find("sequences started 5, ended 5"), std::string::npos) << run.outcome.summary;
}
