#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/math/Vec3.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/ui/Text.h"
#include "input/RayTouchCode.h"
#include "match/GameCode.h"
#include "match/MainCode.h"
#include "platform/sdk/GameStats.h"
#include "tests/input/MatchScene.h"
#include "tests/support/ScriptedInput.h"

using core::Vec3;
using input_test::MatchSceneTest;

namespace {

class GameCodeTest : public MatchSceneTest {
 protected:
  static std::string Label(const core::Ref<core::SceneObject>& button) {
    return button->transform().Find("Text")->sceneObject().RequireComponent<core::Text>().GetText();
  }
  static std::vector<core::Rigidbody*> Bodies(const std::string& rig) {
    return Object(rig).GetComponentsInChildren<core::Rigidbody>(true);
  }
  /// Holds the recorder on one replay step (idle mode keeps its fields).
  void HoldStep(bool control, Vec3 step) {
    touch->mode = 99;
    touch->force = true;
    touch->control = control;
    touch->force_vec = step;
  }

  /// A cut half as the cutting engine leaves it: "[Cutterd]humanN/Split Object N"
  /// with the cut's material in slot 0 and the cap material in slot 1.
  void MakeHalf(int side) {
    core::SceneObject& root = core::CreateObject("[Cutterd]human" + std::to_string(side));
    core::SceneObject& piece = core::CreateObject("Split Object " + std::to_string(side), &root.transform());
    piece.AddComponent<core::MeshFilter>();
    piece.AddComponent<core::MeshRenderer>().SetSharedMaterials({skin, cap});
  }
  static std::shared_ptr<core::Material> Slot(int side, size_t slot) {
    return Object("[Cutterd]human" + std::to_string(side) + "/Split Object " + std::to_string(side))
        .RequireComponent<core::MeshRenderer>()
        .sharedMaterials()
        .at(slot);
  }

  std::shared_ptr<core::Material> skin = std::make_shared<core::Material>();
  std::shared_ptr<core::Material> cap = std::make_shared<core::Material>("Cap");
  std::shared_ptr<core::Material> blueDie = std::make_shared<core::Material>();
  std::shared_ptr<core::Material> blueSuitDie = std::make_shared<core::Material>();
};

}  // namespace

TEST_F(GameCodeTest, MissingSceneObjectGoesToIntro) {
  struct Case {
    const char* missing;
    bool runWide;
    input_test::MatchOptions options;
  } cases[] = {{"MainCode", false, {}}, {"Main Camera", true, {.camera = false}}, {"Wall", true, {.wall = false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Restart(c.options);
    if (c.runWide) CreateRunWide();
    LoadMatch();
    EXPECT_EQ(core::Physics::Gravity(), Vec3::Zero()) << "gravity goes before the lookups";
    world.Step();
    EXPECT_EQ(core::SceneManager::ActiveSceneName(), "intro");
    EXPECT_EQ(world.Errors(), std::vector<std::string>{}) << "the rest of the start-up is skipped quietly";
  }
}

TEST_F(GameCodeTest, StartLabelsButtonsAndAppliesZoomAndWall) {
  struct Case {
    int stage, zoom, wall, stop;
    float fieldOfView, wallScale;
    bool wallActive;
    const char *wallLabel, *stopLabel;
  } cases[] = {
      {0, 0, 1, 0, 60, 1, true, "Wall on", "Stop off"},
      {5, 1, 1, 1, 70, 1.275f, true, "Wall on", "Stop on"},
      {7, 2, 0, 0, 80, 1.45f, false, "Wall off", "Stop off"},  // hidden even when scaled
      // Out of range: the scene's values and the old labels stay.
      {3, 3, 2, 2, input_test::kSceneFieldOfView, input_test::kSceneWallScale, true, "label 3", "label 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " wall " + std::to_string(c.wall));
    Restart();
    MainCode& main = StartMatch(c.stage, c.zoom, c.wall, c.stop);
    EXPECT_EQ(Label(main.objectUIButtonDebug0), "<< Stage " + std::to_string(c.stage));
    EXPECT_EQ(Label(main.objectUIButtonDebug1), "Stage " + std::to_string(c.stage) + " >>");
    EXPECT_EQ(Label(main.objectUIButtonDebug2), "Zoom " + std::to_string(c.zoom));
    EXPECT_EQ(Label(main.objectUIButtonDebug3), c.wallLabel);
    EXPECT_EQ(Label(main.objectUIButtonDebug4), c.stopLabel);
    EXPECT_FLOAT_EQ(Object("Main Camera").RequireComponent<core::Camera>().fieldOfView(), c.fieldOfView);
    core::SceneObject& wall = *game->objectWall;
    EXPECT_EQ(wall.transform().LocalScale(), Vec3(c.wallScale, c.wallScale, c.wallScale));
    EXPECT_EQ(wall.ActiveSelf(), c.wallActive);
    EXPECT_FALSE(Object("Canvas/ViewArea/Settings").ActiveSelf()) << "the settings panel starts closed";
    EXPECT_FALSE(main.setting);
    EXPECT_EQ(world.Errors(), std::vector<std::string>{});
  }
}

TEST_F(GameCodeTest, SdksStartWithTheFirstMatchOnly) {
  MainCode& main = StartMatch();
  EXPECT_TRUE(main.setup);
  EXPECT_TRUE(sdk::GameStats::Instance().IsInitialized());
  EXPECT_EQ(world.Log().Count("###:GA init..."), 1);
  core::SceneManager::LoadSceneNow("game 1");  // a restart keeps the run-wide object
  world.Step();
  EXPECT_EQ(world.Log().Count("###:GA init..."), 1);
  EXPECT_FALSE(Object("Canvas/ViewArea/Settings").ActiveSelf()) << "found again while closed";
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}

TEST_F(GameCodeTest, StopAtStartFreezesBothBodiesButNotTheEnemyPipe) {
  StartMatch(0, 0, 1, 1);
  Body("enemy Root/Dollrig/Spine/pipe_enemy").SetIsKinematic(false);
  world.StepSeconds(0.05f);
  for (core::Rigidbody* b : Bodies("player Root/Dollrig")) EXPECT_FALSE(b->isKinematic()) << "not before 0.1 s";
  world.StepSeconds(0.1f);
  for (const char* rig : {"player Root/Dollrig", "enemy Root/Dollrig"})
    for (core::Rigidbody* b : Bodies(rig)) {
      const std::string& name = b->sceneObject().Name();
      // The pipe keeps its state; inactive bodies are left alone.
      const bool expected = name != "pipe_enemy" && name != "Spare";
      EXPECT_EQ(b->isKinematic(), expected) << rig << " " << name;
    }

  // A replay start releases them again; a kinematic pipe stays kinematic.
  Body("enemy Root/Dollrig/Spine/pipe_enemy").SetIsKinematic(true);
  game->Kinematic(false, 0);
  world.Step();
  for (const char* rig : {"player Root/Dollrig", "enemy Root/Dollrig"})
    for (core::Rigidbody* b : Bodies(rig))
      EXPECT_EQ(b->isKinematic(), b->sceneObject().Name() == "pipe_enemy") << b->sceneObject().Name();
}

TEST_F(GameCodeTest, ReplayStepPushesTheControlledMovePoint) {
  struct Case {
    const char* what;
    bool control;
    Vec3 step;
    Vec3 playerDirection, enemyDirection;
  } cases[] = {
      {"player", true, {3, 4, 0}, {0.6f, 0.8f, 0}, {}},
      {"enemy", false, {0, -0.02f, 0}, {}, {0, -1, 0}},
      {"zero step", true, {0, 0, 0}, {}, {}},
      {"below the normalising limit", false, {0.000005f, 0, 0}, {}, {}},
  };
  StartMatch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body("PlayerMovePoint").SetVelocity({});
    Body("EnemyMovePoint").SetVelocity({});
    HoldStep(c.control, c.step);
    world.Step();
    const float impulse = core::Time::DeltaTime() * 100.0f;  // mass 1
    EXPECT_TRUE(core::ApproxEqual(Body("PlayerMovePoint").velocity(), c.playerDirection * impulse))
        << Body("PlayerMovePoint").velocity().x << "," << Body("PlayerMovePoint").velocity().y;
    EXPECT_TRUE(core::ApproxEqual(Body("EnemyMovePoint").velocity(), c.enemyDirection * impulse));
  }
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}

TEST_F(GameCodeTest, NoPushWhileTheSettingsPanelIsOpen) {
  MainCode& main = StartMatch();
  HoldStep(true, {1, 0, 0});
  main.setting = true;
  world.Step();
  EXPECT_EQ(Body("PlayerMovePoint").velocity(), Vec3::Zero());
  main.setting = false;
  world.Step();
  EXPECT_GT(Body("PlayerMovePoint").velocity().x, 0.0f);
}

// A drawn stroke, end to end: the first stroke steers the enemy's move point
// along the path, 100 x dt per frame of the replay.
TEST_F(GameCodeTest, DrawnStrokeSteersTheEnemyMovePoint) {
  StartMatch();
  testing_support::ScriptedInput input;
  input.Drag({Screen(-2, 0), Screen(2, 0)}, 30);
  int pushingFrames = 0;
  for (int i = 0; i < 600 && !(touch->mode == 0 && touch->point >= 0 && input.RemainingFrames() == 0); ++i) {
    world.Step();
    pushingFrames += touch->force;
  }
  ASSERT_GT(pushingFrames, 10);
  const Vec3 v = Body("EnemyMovePoint").velocity();
  EXPECT_NEAR(v.x, pushingFrames * core::Time::DeltaTime() * 100.0f, 0.5f) << "one impulse per pushing frame";
  EXPECT_NEAR(v.y, 0.0f, 0.2f) << "along the path, bar the weak replay gravity";
  EXPECT_EQ(Body("PlayerMovePoint").velocity().x, 0.0f);
}

TEST_F(GameCodeTest, CutHalvesGetTheStageDeadMaterial) {
  struct Case {
    int stage;
    std::shared_ptr<core::Material>* expected;  // null: the cut's own material stays
  } cases[] = {{0, &blueDie}, {4, &blueDie}, {7, &blueSuitDie}, {1, nullptr},
               {2, nullptr},  {3, nullptr},  {5, nullptr},      {6, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage));
    Restart();
    MainCode& main = StartMatch(c.stage);
    main.materialBlueDie = blueDie;
    main.materialBlueSuitDie = blueSuitDie;
    MakeHalf(0);
    MakeHalf(1);
    world.StepSeconds(0.25f);
    const auto want = c.expected ? *c.expected : skin;
    EXPECT_EQ(Slot(0, 0), want);
    EXPECT_EQ(Slot(1, 0), want);
    EXPECT_EQ(Slot(1, 1)->shaderName(), "Cap") << "the cap slot keeps its material";
    EXPECT_EQ(game->check_change, c.expected != nullptr);
  }
}

TEST_F(GameCodeTest, OneHalfAloneIsDressedAndTheCheckGoesOn) {
  MainCode& main = StartMatch(0);
  main.materialBlueDie = blueDie;
  world.StepSeconds(0.5f);
  EXPECT_FALSE(game->check_change) << "no halves yet";
  MakeHalf(0);
  world.StepSeconds(0.25f);
  EXPECT_EQ(Slot(0, 0), blueDie);
  EXPECT_FALSE(game->check_change);
  // Undone by hand: the next check puts it back, as the halves are still incomplete.
  Object("[Cutterd]human0/Split Object 0").RequireComponent<core::MeshRenderer>().SetSharedMaterial(skin);
  world.StepSeconds(0.25f);
  EXPECT_EQ(Slot(0, 0), blueDie);

  MakeHalf(1);
  world.StepSeconds(0.25f);
  EXPECT_EQ(Slot(1, 0), blueDie);
  EXPECT_TRUE(game->check_change);
  Object("[Cutterd]human0/Split Object 0").RequireComponent<core::MeshRenderer>().SetSharedMaterial(skin);
  world.StepSeconds(0.5f);
  EXPECT_EQ(Slot(0, 0), skin) << "no check after success";
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}
