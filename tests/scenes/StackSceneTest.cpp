#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/render/Camera.h"
#include "core/ui/Screen.h"
#include "kits/stack/PlaneStackController.h"
#include "kits/stack/StackController.h"
#include "scenes/FollowCamera.h"
#include "scenes/KitScene.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

struct StackRun {
  scenes::SceneOutcome outcome;
  int frames = 0;
  float swayLean = 0.0f;   // most the swaying stack bent (SettledLean)
  float planeLean = 0.0f;  // the same for the plane stack
  float cameraLag = 0.0f;  // most the camera stood off its place behind the carriers
  int offScreen = 0;       // frames a carrier or a stack's top was outside the picture
};

// How far the stack bends: the horizontal distance of its highest settled
// item from its bottom one. From a second after pick-up an item sits on its
// place, so crates still flying in do not count; measured against the bottom
// item, not the root, since the carrier turning swings the root round between
// two physics steps.
float SettledLean(const StackCore::StackControllerBase& c) {
  float lean = 0.0f;
  for (const StackCore::StackedItem& entry : c.Items())
    if (entry.ElapsedTime >= 1.0f) {
      const Vec3 d = entry.Item->transform().Position() - c.Items().front().Item->transform().Position();
      lean = std::sqrt(d.x * d.x + d.z * d.z);
    }
  return lean;
}

bool OnScreen(Vec3 world) {
  const Vec3 s = core::Camera::main()->WorldToScreenPoint(world);
  return s.z > 0.0f && s.x >= 0.0f && s.y >= 0.0f && s.x < static_cast<float>(core::Screen::Width()) &&
         s.y < static_cast<float>(core::Screen::Height());
}

// The scene through the engine, its physics and its built-in script, as
// `ragslice --scene stack` runs it; `sway` false makes the swaying stack rigid.
StackRun RunStack(bool sway = true) {
  testing_support::TestWorld world;
  const scenes::KitScene& scene = *scenes::FindKitScene("stack");
  testing_support::ScriptedInput input;
  input.Script(scene.script);
  world.Load(scene.name, scene.build);
  StackRun run;
  auto& swaying = core::Find("SwayCarrier")->RequireComponent<StackCore::StackController>();
  const auto& plane = core::Find("PlaneCarrier")->RequireComponent<StackCore::PlaneStackController>();
  if (!sway) swaying._simulatorAmount = 0.0f;
  const auto& follow = core::Camera::main()->sceneObject().RequireComponent<scenes::FollowCamera>();
  while (run.frames < scene.frames) {
    world.Step();
    ++run.frames;
    run.swayLean = std::max(run.swayLean, SettledLean(swaying));
    run.planeLean = std::max(run.planeLean, SettledLean(plane));
    Vec3 middle;
    if (follow.Middle(middle))
      run.cameraLag = std::max(run.cameraLag, (follow.transform().Position() - middle - follow.offset).Magnitude());
    bool seen = true;
    for (const StackCore::StackControllerBase* c : {static_cast<const StackCore::StackControllerBase*>(&swaying),
                                                    static_cast<const StackCore::StackControllerBase*>(&plane)}) {
      seen = seen && OnScreen(c->transform().Position());
      if (!c->Items().empty()) seen = seen && OnScreen(c->Items().back().Item->transform().Position());
    }
    run.offScreen += seen ? 0 : 1;
    if (scene.finished()) break;
  }
  run.outcome = scene.outcome();
  EXPECT_TRUE(world.Errors().empty());
  return run;
}

TEST(StackSceneTest, CarriersCollectCarryAndDeployInSightOfTheCamera) {
  const StackRun run = RunStack();
  EXPECT_TRUE(run.outcome.ok);
  // The swaying carrier fills up at the refilling storage (which then holds
  // its crates back) and passes the loose crates full; the plane carrier
  // empties the other storage and takes two loose crates.
  EXPECT_EQ(run.outcome.summary,
            "stack: items taken 22, carried at most 14 SwayCarrier, 8 PlaneCarrier, deployed 22, left in storages 6");
  EXPECT_LT(run.frames, 900);  // finished once both stacks were deployed
  // The camera keeps behind the carriers (easing: at walking speed it lags
  // half a unit), and the carriers and their stacks stay in the picture.
  EXPECT_LT(run.cameraLag, 1.0f);
  EXPECT_EQ(run.offScreen, 0);
}

// The route's sideways leg swings the swaying stack: its settled crates stand
// well off the root, which they do not with the sway switched off; the plane
// stack stays upright.
TEST(StackSceneTest, TheSwayingStackLeansOnlyWithTheSwayOn) {
  const struct {
    bool sway;
    float atLeast, below;
  } cases[] = {{true, 0.4f, 100.0f}, {false, 0.0f, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sway ? "sway on" : "sway off");
    const StackRun run = RunStack(c.sway);
    EXPECT_GT(run.swayLean, c.atLeast);
    EXPECT_LT(run.swayLean, c.below);
    EXPECT_LT(run.planeLean, 0.05f);
  }
}

TEST(StackSceneTest, IsListedWithItsScript) {
  const scenes::KitScene* scene = scenes::FindKitScene("stack");
  ASSERT_NE(scene, nullptr);
  EXPECT_FALSE(scene->description.empty());
  EXPECT_FALSE(scene->script.empty());
  ASSERT_TRUE(scene->finished);
}

}  // namespace
