/*
 * Plays the shipped scenes from "intro" with the built-in strokes and checks the cut result, then
 * separately checks that the names and paths looked up by the game's code resolve in the match
 * scene. Both tests reset the SDK, open in-memory settings and register the scenes before they
 * load "intro", then advance the world frame by frame. In the first, a MatchWatch is told of each
 * finished frame and supplies the progress and triangle counts that the final checks read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/physics/Collider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/MeshRenderer.h"
#include "core/services/Prefs.h"
#include "match/GameCode.h"
#include "match/MainCode.h"
#include "platform/sdk/Sdk.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;

// The shipped scenes with the built-in strokes, from "intro" to the dressed halves.
TEST(MatchEndToEnd, BuiltInStrokesSliceTheEnemyOnce) {
  testing_support::TestWorld world;
  sdk::ResetAll();
  Prefs::Open(":memory:");
  Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(scenes::kBuiltinScript)));
  scenes::RegisterAll();
  SceneManager::LoadSceneNow(scenes::kIntro);
  scenes::MatchWatch watch;
  // The watch must see every frame after it has been stepped. The loop ends once the match is
  // done; at 1200 frames it gives up, so a stalled match fails the asserts below instead of
  // hanging.
  for (int frame = 1; frame <= 1200 && !watch.Progress().Done(); ++frame) {
    world.Step();
    watch.AfterFrame(frame);
  }
  const scenes::MatchProgress& p = watch.Progress();
  ASSERT_TRUE(p.Sliced()) << watch.Describe();
  ASSERT_TRUE(p.Done()) << watch.Describe();
  // Each message must appear exactly once: several strokes are played, but only one cut may start,
  // end and be reported.
  EXPECT_EQ(world.Log().Count("Cut Start"), 1);
  EXPECT_EQ(world.Log().Count("### Cut End"), 1);
  EXPECT_EQ(world.Log().Count("### On cutted: CutTrigger"), 1);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();

  const MainCode& mainCode = Find("MainCode")->RequireComponent<MainCode>();
  // The in-memory store starts without saved values, so the stage is 0, and the looks checked
  // below belong to that stage.
  ASSERT_EQ(mainCode.data_stage, 0);
  for (const char* path : {"[Cutterd]human0/Split Object 0", "[Cutterd]human1/Split Object 1"}) {
    SceneObject* half = Find(path);
    ASSERT_NE(half, nullptr) << path;
    EXPECT_TRUE(half->RequireComponent<MeshCollider>().convex()) << path;
    EXPECT_NE(half->RequireComponent<MeshCollider>().sharedMesh(), nullptr) << path;
    EXPECT_NE(half->GetComponent<Rigidbody>(), nullptr) << path;
    EXPECT_EQ(half->Layer(), kIgnoreRaycastLayer) << path;
    EXPECT_EQ(half->RequireComponent<MeshRenderer>().sharedMaterials().at(0), mainCode.materialBlueDie) << path;
  }
  // The pipe fell free: a root, solid and dynamic.
  SceneObject* pipe = Find("pipe_player");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->transform().Parent(), nullptr);
  EXPECT_FALSE(pipe->RequireComponent<Collider>().isTrigger());
  EXPECT_FALSE(pipe->RequireComponent<Rigidbody>().isKinematic());
  // The body shrank to nothing (it is removed a second later), replaced by the
  // halves: every split triangle became three.
  if (SceneObject* human = Find("enemy Root/human")) {
    EXPECT_EQ(human->transform().LocalScale(), Vec3::Zero());
  }
  // Caps are new surface, so they are taken out before comparing with the body. Splitting one
  // triangle into three adds two: with 10 split triangles a body of 100 gives 120 without caps, so
  // the surplus is 20 and must be even.
  const int withoutCaps = p.pieceTriangles[0] + p.pieceTriangles[1] - p.capTriangles[0] - p.capTriangles[1];
  const int added = withoutCaps - p.bodyTriangles;
  EXPECT_GT(added, 0);
  EXPECT_EQ(added % 2, 0);
  EXPECT_GT(p.capTriangles[0], 0);
  // Both caps close the same cut outline, one on each side, so their counts must match.
  EXPECT_EQ(p.capTriangles[0], p.capTriangles[1]);
  Prefs::Close();
  sdk::ResetAll();
}

// The names and paths the game's code looks up all stand in the shipped match scene.
TEST(MatchScene, HoldsEveryNameTheCodeLooksUp) {
  testing_support::TestWorld world;
  sdk::ResetAll();
  Prefs::Open(":memory:");
  scenes::RegisterAll();
  SceneManager::LoadSceneNow(scenes::kIntro);
  // Stops as soon as the match scene is active; the assert after it catches a run that used up its
  // 600 frames.
  for (int frame = 0; frame < 600 && SceneManager::ActiveSceneName() != scenes::kGame1; ++frame) world.Step();
  ASSERT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  world.Step();
  // "Wall" is found at the match's start; stored setting 0 then hides it.
  const GameCode* game = FindObjectOfType<GameCode>();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->objectWall->Name(), "Wall");
  EXPECT_FALSE(game->objectWall->ActiveSelf());
  for (const char* name : {"MainCode", "Main Camera", "Canvas/ViewArea/Settings", "player Root/Dollrig",
                           "enemy Root/Dollrig", "pipe_enemy", "pipe_player", "Touch", "enemy Root/human"})
    EXPECT_NE(Find(name), nullptr) << name;
  EXPECT_EQ(Find("enemy Root/human/HitBody")->transform().Parent()->sceneObject().Name(), "human");
  EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();
  Prefs::Close();
  sdk::ResetAll();
}
