#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/math/Random.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/MeshRenderer.h"
#include "core/services/Prefs.h"
#include "match/GameCode.h"
#include "platform/sdk/Sdk.h"
#include "scenes/KitScene.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "scenes/WallScene.h"
#include "tests/support/TestWorld.h"
#include "wall/BreakableWall.h"
#include "wall/RestingShard.h"

using namespace core;

namespace {

std::vector<SceneObject*> ShardsOf(const char* facePath) {
  std::vector<SceneObject*> out;
  if (SceneObject* face = Find(facePath))
    for (Transform* child : face->transform().Children()) out.push_back(&child->sceneObject());
  return out;
}

struct WallRun {
  std::string summary;
  bool ok = false;
  int movedBeforeHit = -1;
  std::vector<Vec3> poses;  // every shard's local position at the end
};

// The kit scene as `ragslice --scene wall` runs it.
WallRun RunWallScene(uint32_t seed) {
  testing_support::TestWorld world;
  Random::InitState(seed);
  scenes::RegisterAll();
  const scenes::KitScene* scene = scenes::FindKitScene("wall");
  EXPECT_NE(scene, nullptr);
  if (!scene) return {};
  SceneManager::LoadSceneNow(scene->name);
  WallRun run;
  for (int frame = 1; frame <= scene->frames; ++frame) {
    world.Step();
    if (frame == 25) {  // the ball is still in the air
      run.movedBeforeHit = scenes::CountShards("Wall").moved;
    }
  }
  EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();
  const scenes::SceneOutcome outcome = scene->outcome();
  run.summary = outcome.summary;
  run.ok = outcome.ok;
  for (SceneObject* shard : ShardsOf("Wall/Face")) run.poses.push_back(shard->transform().LocalPosition());
  return run;
}

}  // namespace

// The wall stands still until the ball arrives, then shards fly; the same
// seed plays the same way, another seed cuts other shards.
TEST(WallScene, ThirtyShardsRestUntilTheBallKnocksThem) {
  const WallRun run = RunWallScene(0);
  EXPECT_TRUE(run.ok) << run.summary;
  EXPECT_EQ(run.summary.rfind("wall: 30 shards made, ", 0), 0u) << run.summary;
  EXPECT_EQ(run.movedBeforeHit, 0);
  EXPECT_EQ(run.poses.size(), 30u);

  const WallRun again = RunWallScene(0);
  EXPECT_EQ(again.summary, run.summary);
  EXPECT_EQ(again.poses, run.poses);
  EXPECT_NE(RunWallScene(7).poses, run.poses);
}

// The match's "Wall" under each zoom: the zoom scales "Wall" uniformly, the
// wall keeps its 6 x 3 x 0.2 shape in its shards and stands on the floor; a
// hidden wall never breaks.
TEST(MatchWall, ZoomScalesTheBrokenWallWithoutDeformingIt) {
  const struct {
    int zoom, wall;
    float scale;
  } cases[] = {{0, 1, 1.0f}, {1, 1, 1.275f}, {2, 1, 1.45f}, {2, 0, 1.45f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + ", wall " + std::to_string(c.wall));
    testing_support::TestWorld world;
    sdk::ResetAll();
    Prefs::Open(":memory:");
    Prefs::SetInt("check", 1);
    Prefs::SetInt("data_zoom", c.zoom);
    Prefs::SetInt("data_wall", c.wall);
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
    for (int frame = 0; frame < 600 && SceneManager::ActiveSceneName() != scenes::kGame1; ++frame) world.Step();
    ASSERT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
    world.Step(3);
    ASSERT_TRUE(world.Errors().empty()) << world.Errors().front();
    SceneObject* wall = Find("Wall");
    if (!c.wall) {
      EXPECT_EQ(wall, nullptr) << "hidden";
      const GameCode& game = FindObjectOfType<GameCode>()->sceneObject().RequireComponent<GameCode>();
      ASSERT_EQ(game.objectWall->transform().Children().size(), 1u);
      const Transform& face = *game.objectWall->transform().Children()[0];
      EXPECT_TRUE(face.Children().empty()) << "a hidden wall never breaks";
      EXPECT_EQ(face.LocalScale(), Vec3(6.0f, 3.0f, 0.2f));
    } else {
      ASSERT_NE(wall, nullptr);
      EXPECT_EQ(wall->transform().LocalScale(), Vec3(c.scale, c.scale, c.scale));
      const std::vector<SceneObject*> shards = ShardsOf("Wall/Face");
      ASSERT_EQ(shards.size(), 20u);
      EXPECT_EQ(Find("Wall/Face")->transform().LocalScale(), Vec3::One());
      EXPECT_FALSE(Find("Wall/Face")->RequireComponent<MeshRenderer>().enabled());
      Bounds all = shards[0]->RequireComponent<MeshRenderer>().bounds();
      for (SceneObject* shard : shards) all.Encapsulate(shard->RequireComponent<MeshRenderer>().bounds());
      EXPECT_NEAR(all.Size().x, 6.0f * c.scale, 1e-3f);
      EXPECT_NEAR(all.Size().y, 3.0f * c.scale, 1e-3f);
      EXPECT_NEAR(all.Size().z, 0.2f * c.scale, 1e-3f);
      EXPECT_NEAR(all.Min().y, 0.0f, 1e-3f) << "standing on the floor";
    }
    Prefs::Close();
    sdk::ResetAll();
  }
}

// The shipped strokes with the wall on: the match still slices the enemy,
// and the shards stay where they were cut unless something touched them.
TEST(MatchWall, MatchPlaysWithTheWallOn) {
  testing_support::TestWorld world;
  sdk::ResetAll();
  Prefs::Open(":memory:");
  Prefs::SetInt("check", 1);
  Prefs::SetInt("data_wall", 1);
  Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(scenes::kBuiltinScript)));
  scenes::RegisterAll();
  SceneManager::LoadSceneNow(scenes::kIntro);
  scenes::MatchWatch watch;
  for (int frame = 1; frame <= 1200 && !watch.Progress().Done(); ++frame) {
    world.Step();
    watch.AfterFrame(frame);
  }
  EXPECT_TRUE(watch.Progress().Done()) << watch.Describe();
  EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();
  const std::vector<SceneObject*> shards = ShardsOf("Wall/Face");
  ASSERT_EQ(shards.size(), 20u);
  // The replay's gravity woke every body; nothing hit the wall. Each shard's
  // pivot is the face's centre, metres from its centre of mass, where the
  // least turn moves it: the shard's own centre is what stays put.
  for (SceneObject* shard : shards) {
    EXPECT_TRUE(shard->RequireComponent<RestingShard>().Resting());
    const Vec3 centre = shard->RequireComponent<MeshCollider>().sharedMesh()->GetBounds().center;
    const Vec3 cutAt = shard->transform().Parent()->TransformPoint(centre);
    EXPECT_LT((shard->transform().TransformPoint(centre) - cutAt).Magnitude(), 1e-4f);
    EXPECT_LT(Quat::Angle(shard->transform().LocalRotation(), Quat::Identity()), 0.01f);
  }
  Prefs::Close();
  sdk::ResetAll();
}
