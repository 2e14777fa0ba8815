#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "kits/stack/PlaneStackController.h"
#include "kits/stack/StackController.h"
#include "scenes/KitScene.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

struct StackRun {
  scenes::SceneOutcome outcome;
  std::vector<std::string> log;
  std::vector<Vec3> poses;  // every object's final position, in creation order
  int frames = 0;
  float swayLean = 0.0f;   // most the swaying stack's top trailed its root, sideways
  float planeLean = 0.0f;  // the same for the plane stack (items older than a second)
};

// Top item's horizontal distance from above the stack's root.
float Lean(const StackCore::StackControllerBase& c, float minimumAge) {
  if (c.Items().empty() || c.Items().back().ElapsedTime < minimumAge) return 0.0f;
  const Vec3 d = c.Items().back().Item->transform().Position() - c._root->Position();
  return std::sqrt(d.x * d.x + d.z * d.z);
}

// The scene through the engine, its physics and its built-in script, as
// `ragslice --scene stack` runs it.
StackRun RunStack() {
  testing_support::TestWorld world;
  const scenes::KitScene* scene = scenes::FindKitScene("stack");
  EXPECT_NE(scene, nullptr);
  if (!scene) return {};
  testing_support::ScriptedInput input;
  input.Script(scene->script);
  world.Load(scene->name, scene->build);
  StackRun run;
  const auto& sway = core::Find("SwayCarrier")->RequireComponent<StackCore::StackController>();
  const auto& plane = core::Find("PlaneCarrier")->RequireComponent<StackCore::PlaneStackController>();
  while (run.frames < scene->frames) {
    world.Step();
    ++run.frames;
    run.swayLean = std::max(run.swayLean, Lean(sway, 0.0f));
    run.planeLean = std::max(run.planeLean, Lean(plane, 1.0f));
    if (scene->finished()) break;
  }
  run.outcome = scene->outcome();
  run.log = world.LogTexts();
  for (core::SceneObject* o : core::Engine::AllObjects()) run.poses.push_back(o->transform().Position());
  EXPECT_TRUE(world.Errors().empty());
  return run;
}

TEST(StackSceneTest, CarriersCollectCarryAndDeployAndTheSwayingStackLeans) {
  const StackRun run = RunStack();
  EXPECT_TRUE(run.outcome.ok);
  // The swaying carrier fills up at the refilling storage (which then holds
  // its crates back) and passes the loose crates full; the plane carrier
  // empties the other storage and takes two loose crates.
  EXPECT_EQ(run.outcome.summary,
            "stack: items taken 22, carried at most 14 SwayCarrier, 8 PlaneCarrier, deployed 22, left in storages 6");
  EXPECT_LT(run.frames, 900);  // finished once both stacks were deployed
  EXPECT_GT(run.swayLean, 0.5f);
  EXPECT_LT(run.planeLean, 0.1f);
}

TEST(StackSceneTest, SameScriptAndSeedGiveTheSameRun) {
  const StackRun first = RunStack();
  const StackRun second = RunStack();
  EXPECT_EQ(first.outcome.summary, second.outcome.summary);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.frames, second.frames);
  EXPECT_EQ(first.poses, second.poses);
}

TEST(StackSceneTest, IsListedWithItsScript) {
  const scenes::KitScene* scene = scenes::FindKitScene("stack");
  ASSERT_NE(scene, nullptr);
  EXPECT_FALSE(scene->description.empty());
  EXPECT_FALSE(scene->script.empty());
  ASSERT_TRUE(scene->finished);
}

}  // namespace
