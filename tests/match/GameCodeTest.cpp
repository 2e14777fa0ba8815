/*
 * Runs the match scene from loading to the cut and checks what the game code does to it: the
 * fallback to the intro, labels and zoom, freezing of bodies, pushes on the move points and the
 * materials of cut halves. A test starts a match through the shared fixture, changes the touch
 * recorder, the run-wide MainCode or the scene, then steps the world and reads the result. Pushes
 * are measured with a probe that samples velocities between the physics step and LateUpdate.
 * Several tests also require an empty error list, so a quiet failure inside a frame is caught.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

/// Calls `probe` in Update, after the frame's physics step and before the pushes of LateUpdate.
class UpdateProbe : public core::Behaviour {
 public:
  // The tests pass lambdas that capture their locals by reference, so the world must not be
  // stepped once those locals are gone.
  explicit UpdateProbe(std::function<void()> probe) : probe_(std::move(probe)) {}
  void Update() override { probe_(); }

 private:
  std::function<void()> probe_;
};

// The helpers find their objects by path at each call and keep no pointers, because the tests that
// loop over cases restart the scene and the old objects go with it.
class GameCodeTest : public MatchSceneTest {
 protected:
  // Reads the text shown on the button's "Text" child. The child must exist, since the result of
  // Find is used without a check.
  static std::string Label(const core::Ref<core::SceneObject>& button) {
    return button->transform().Find("Text")->sceneObject().RequireComponent<core::Text>().GetText();
  }
  // The argument true includes inactive objects. The freezing test needs this to see the bone it
  // has switched off.
  static std::vector<core::Rigidbody*> Bodies(const std::string& rig) {
    return Object(rig).GetComponentsInChildren<core::Rigidbody>(true);
  }
  static core::Rigidbody& PlayerPoint() { return Body("player Root/MovePoint"); }
  static core::Rigidbody& EnemyPoint() { return Body("enemy Root/MovePoint"); }
  /// Holds the recorder on one replay step (idle mode keeps its fields).
  void HoldStep(bool control, Vec3 step) {
    // A mode in which the recorder does not overwrite the fields set below, so the step stays held
    // over the following frames until the next call.
    touch->mode = 99;
    touch->force = true;
    // True sends the push to the player's move point, false to the enemy's.
    touch->control = control;
    touch->force_vec = step;
  }

  /// A cut half as the cutting engine leaves it: "[Cutterd]humanN/Split Object N"
  /// with the cut's material in slot 0 and the cap material in slot 1.
  void MakeHalf(int side) {
    // The side number appears in both the root's and the piece's name, and Slot() builds the same
    // path, so the two must change together.
    core::SceneObject& root = core::CreateObject("[Cutterd]human" + std::to_string(side));
    core::SceneObject& piece = core::CreateObject("Split Object " + std::to_string(side), &root.transform());
    piece.AddComponent<core::MeshFilter>();
    piece.AddComponent<core::MeshRenderer>().SetSharedMaterials({skin, cap});
  }
  // The shared pointer lets tests compare materials by identity. A slot beyond the renderer's list
  // throws from at() and fails the test.
  static std::shared_ptr<core::Material> Slot(int side, size_t slot) {
    return Object("[Cutterd]human" + std::to_string(side) + "/Split Object " + std::to_string(side))
        .RequireComponent<core::MeshRenderer>()
        .sharedMaterials()
        .at(slot);
  }

  // This one and the two dead materials are built alike, so only pointer identity tells them
  // apart. The cap is given a name because it is checked by shader name.
  std::shared_ptr<core::Material> skin = std::make_shared<core::Material>();
  std::shared_ptr<core::Material> cap = std::make_shared<core::Material>("Cap");
  std::shared_ptr<core::Material> blueDie = std::make_shared<core::Material>();
  std::shared_ptr<core::Material> blueSuitDie = std::make_shared<core::Material>();
};

}  // namespace

// Takes away one object the start-up looks for in each case and expects the same way out: back to
// the intro, with no error logged.
TEST_F(GameCodeTest, MissingSceneObjectGoesToIntro) {
  struct Case {
    const char* missing;
    bool runWide;
    input_test::MatchOptions options;
  } cases[] = {{"MainCode", false, {}}, {"Main Camera", true, {.camera = false}}, {"Wall", true, {.wall = false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Restart(c.options);
    // Gravity is made non-zero first, so that finding zero afterwards proves the start-up cleared
    // it, even though a lookup then failed.
    core::Physics::SetGravity({0, -9.81f, 0});
    if (c.runWide)
      ReachMatch();  // through the real intro; "game 1" without the object
    else
      LoadMatch();  // no intro before it: no MainCode
    EXPECT_EQ(core::Physics::Gravity(), Vec3::Zero()) << "gravity goes before the lookups";
    // Gravity is checked before this step and the active scene after it, as the change to the
    // intro needs a frame to show.
    world.Step();
    EXPECT_EQ(core::SceneManager::ActiveSceneName(), "intro");
    EXPECT_EQ(world.Errors(), std::vector<std::string>{}) << "the rest of the start-up is skipped quietly";
  }
}

// Zoom 0, 1 and 2 give a field of view of 60, 70 and 80 and scale the wall by 1, 1.275 and 1.45.
// The number in the zoom label is not limited: zoom 3 is still shown as "Zoom 3".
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
      // Out of range: the scene's values and the canvas's own labels stay.
      {3, 3, 2, 2, 0, 0, true, "Wall", "Stop"},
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
    // In the out-of-range row the zeros for view and scale are placeholders; the values stored
    // from the scene are compared instead.
    const bool inRange = c.zoom <= 2;
    EXPECT_FLOAT_EQ(Object("Main Camera").RequireComponent<core::Camera>().fieldOfView(),
                    inRange ? c.fieldOfView : sceneFieldOfView);
    core::SceneObject& wall = *game->objectWall;
    EXPECT_EQ(wall.transform().LocalScale(), inRange ? Vec3(c.wallScale, c.wallScale, c.wallScale) : sceneWallScale);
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
  // Loads the scene again in the same world, without Restart(), so MainCode keeps its setup flag.
  // The log is cumulative: a count that stays at 1 means no second initialisation.
  core::SceneManager::LoadSceneNow("game 1");  // a restart keeps the run-wide object
  world.Step();
  EXPECT_EQ(world.Log().Count("###:GA init..."), 1);
  EXPECT_FALSE(Object("Canvas/ViewArea/Settings").ActiveSelf()) << "found again while closed";
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}

TEST_F(GameCodeTest, StopAtStartFreezesBothBodiesButNotTheEnemyPipe) {
  StartMatch(0, 0, 1, 1);
  core::Rigidbody& pipe = Object("pipe_enemy").RequireComponent<core::Rigidbody>();
  // The pipe's state is compared with what the scene gave it, so the test does not depend on which
  // state that is.
  const bool pipeKinematic = pipe.isKinematic();
  // An inactive bone is left alone.
  core::SceneObject& spare = Object("player Root/Dollrig/LowerLeg.R");
  spare.SetActive(false);
  world.StepSeconds(0.05f);
  for (core::Rigidbody* b : Bodies("player Root/Dollrig")) EXPECT_FALSE(b->isKinematic()) << "not before 0.1 s";
  // Brings the time to 0.15 s, past the freeze at 0.1 s.
  world.StepSeconds(0.1f);
  int frozen = 0;
  for (const char* rig : {"player Root/Dollrig", "enemy Root/Dollrig"})
    for (core::Rigidbody* b : Bodies(rig)) {
      const bool active = b->sceneObject().ActiveInHierarchy();
      // One comparison covers both rules: active bones must be kinematic and the inactive one must
      // not.
      EXPECT_EQ(b->isKinematic(), active) << rig << " " << b->sceneObject().Name();
      frozen += active;
    }
  EXPECT_EQ(frozen, 21);  // 11 bones each, one inactive
  EXPECT_EQ(pipe.isKinematic(), pipeKinematic) << "the enemy's pipe keeps its state";

  // A replay start releases them again; the pipe keeps its state.
  spare.SetActive(true);
  // Set to the opposite of its starting state, so that code putting the starting state back would
  // show.
  pipe.SetIsKinematic(!pipeKinematic);
  game->Kinematic(false, 0);
  world.Step();
  for (const char* rig : {"player Root/Dollrig", "enemy Root/Dollrig"})
    for (core::Rigidbody* b : Bodies(rig)) EXPECT_FALSE(b->isKinematic()) << b->sceneObject().Name();
  EXPECT_EQ(pipe.isKinematic(), !pipeKinematic);
}

// The push has a fixed size whatever the length of the step: (3, 4, 0) has length 5 and gives the
// direction (0.6, 0.8, 0), while 0.02 downwards gives a full (0, -1, 0). Steps too short to
// normalise push nothing, and the other side's point must stay unpushed in all cases.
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
  // The velocities after the frame's physics step, before the push.
  Vec3 playerBefore, enemyBefore;
  // The probe runs after the physics step, so gravity and drag are already in the sampled
  // velocities and the difference measured later is the push alone.
  Object("GameCode").AddComponent<UpdateProbe>([&] {
    playerBefore = PlayerPoint().velocity();
    enemyBefore = EnemyPoint().velocity();
  });
  world.Step();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HoldStep(c.control, c.step);
    world.Step();
    // At 60 frames per second this is about 1.67, so the player's case expects roughly (1, 1.33,
    // 0).
    const float impulse = core::Time::DeltaTime() * 100.0f;
    // Velocity change times mass gives the impulse back, so the expected values do not depend on
    // the masses of the two points.
    const Vec3 player = (PlayerPoint().velocity() - playerBefore) * PlayerPoint().mass();
    const Vec3 enemy = (EnemyPoint().velocity() - enemyBefore) * EnemyPoint().mass();
    EXPECT_TRUE(core::ApproxEqual(player, c.playerDirection * impulse)) << player.x << "," << player.y;
    EXPECT_TRUE(core::ApproxEqual(enemy, c.enemyDirection * impulse)) << enemy.x << "," << enemy.y;
  }
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}

TEST_F(GameCodeTest, NoPushWhileTheSettingsPanelIsOpen) {
  MainCode& main = StartMatch();
  Vec3 before;
  // The sample is renewed each frame, so both comparisons below refer to the frame just stepped.
  Object("GameCode").AddComponent<UpdateProbe>([&] { before = PlayerPoint().velocity(); });
  HoldStep(true, {1, 0, 0});
  main.setting = true;
  world.Step();
  EXPECT_EQ(PlayerPoint().velocity(), before);
  // The step is still held from before, so closing the panel is enough for the push to return in
  // the next frame.
  main.setting = false;
  world.Step();
  EXPECT_GT(PlayerPoint().velocity().x - before.x, 0.0f);
}

// A drawn stroke, end to end: the first stroke steers the enemy's move point
// along the path, 100 x dt per frame of the replay.
TEST_F(GameCodeTest, DrawnStrokeSteersTheEnemyMovePoint) {
  StartMatch();
  const Vec3 enemyStart = EnemyPoint().position(), playerStart = PlayerPoint().position();
  testing_support::ScriptedInput input;
  input.Drag({Screen(-2, 0), Screen(2, 0)}, 30);
  int pushingFrames = 0;
  // Waits for the recorder to be idle with a recorded point and for the scripted drag to be used
  // up. Without the last condition the loop could stop before the stroke was drawn. The limit of
  // 600 frames keeps a replay that does not finish from hanging the test.
  for (int i = 0; i < 600 && !(touch->mode == 0 && touch->point >= 0 && input.RemainingFrames() == 0); ++i) {
    world.Step();
    pushingFrames += touch->force;
  }
  // Makes sure that a replay really pushed; otherwise the distances below would say nothing about
  // steering.
  ASSERT_GT(pushingFrames, 10);
  // One impulse per pushing frame along the path, less what the point's drag took.
  const Vec3 moved = EnemyPoint().position() - enemyStart;
  EXPECT_GT(moved.x, 0.1f);
  EXPECT_LT(std::abs(moved.y), 0.25f * moved.x) << "along the path, bar the weak replay gravity";
  EXPECT_LT(std::abs(PlayerPoint().position().x - playerStart.x), 1e-3f) << "the player's point is not pushed";
}

// Stages 0 and 4 use one dead material, stage 7 the other, and the remaining stages leave the
// cut's own. The cases hold pointers to the fixture's members, so null can mean that no change is
// expected.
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
    // The materials are set before the halves exist, so a check that finds a half already has
    // something to dress it with.
    main.materialBlueDie = blueDie;
    main.materialBlueSuitDie = blueSuitDie;
    MakeHalf(0);
    MakeHalf(1);
    world.StepSeconds(0.25f);
    const auto want = c.expected ? *c.expected : skin;
    EXPECT_EQ(Slot(0, 0), want);
    EXPECT_EQ(Slot(1, 0), want);
    EXPECT_EQ(Slot(1, 1)->shaderName(), "Cap") << "the cap slot keeps its material";
    // On stages without a dead material the flag stays false even though both halves are present:
    // it records a replacement, not the finding of the halves.
    EXPECT_EQ(game->check_change, c.expected != nullptr);
  }
}

// The flag ends the repeated check, and it is set only once both halves are dressed. Each stage of
// the test undoes or adds something and watches whether the next check reacts.
TEST_F(GameCodeTest, OneHalfAloneIsDressedAndTheCheckGoesOn) {
  MainCode& main = StartMatch(0);
  main.materialBlueDie = blueDie;
  // A check that finds nothing must not end the repetition, or halves made later would keep the
  // cut's material.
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
  // Twice the time that was enough for a check above, so the material staying as set shows that
  // checking has stopped.
  world.StepSeconds(0.5f);
  EXPECT_EQ(Slot(0, 0), skin) << "no check after success";
  EXPECT_EQ(world.Errors(), std::vector<std::string>{});
}
