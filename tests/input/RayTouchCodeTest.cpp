#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/physics/Physics.h"
#include "input/RayTouchCode.h"
#include "tests/input/MatchScene.h"
#include "tests/support/ScriptedInput.h"

using core::Vec2;
using core::Vec3;
using input_test::MatchSceneTest;
using testing_support::ScriptedInput;

namespace {

/// Calls `probe` after every Update of its frame (a scene switch destroys the
/// recorder at the end of the frame, so its last state is read here).
class LateProbe : public core::Behaviour {
 public:
  explicit LateProbe(std::function<void()> probe) : probe_(std::move(probe)) {}
  void LateUpdate() override { probe_(); }

 private:
  std::function<void()> probe_;
};

class RayTouchCodeTest : public MatchSceneTest {
 protected:
  void SetUp() override { StartMatch(); }
  void TearDown() override { EXPECT_EQ(world.Errors(), std::vector<std::string>{}); }

  /// A stroke along the touch surface's points, `frames` frames from press to release.
  void Stroke(std::vector<Vec2> worldPoints, int frames) {
    std::vector<Vec2> screen;
    for (Vec2 p : worldPoints) screen.push_back(Screen(p.x, p.y));
    input.Drag(screen, frames);
  }
  void Tap(Vec2 worldPoint) { input.Press(Screen(worldPoint.x, worldPoint.y)).Release(0, 1); }
  void PlayInput() {
    while (input.RemainingFrames() > 0) world.Step();
  }

  ScriptedInput input;
};

}  // namespace

TEST_F(RayTouchCodeTest, StartsInDrawingModeWithAnEmptyHiddenPath) {
  EXPECT_EQ(touch->mode, 0);
  EXPECT_EQ(touch->point, -1);
  EXPECT_EQ(touch->count, 0);
  EXPECT_TRUE(touch->control);
  EXPECT_FALSE(touch->force);
  EXPECT_FALSE(RibbonShown());
  EXPECT_EQ(touch->objectTouchMark->transform().Position(), Vec3(-1000, 0, 0));
  EXPECT_EQ(touch->point_qua_array[0], core::Quat(0, 0, 0, 0));
  EXPECT_EQ(core::Physics::Gravity(), Vec3::Zero()) << "no gravity until a replay starts";
}

// One stroke from press to the end of its replay: what is recorded, shown,
// exposed and switched on the way.
TEST_F(RayTouchCodeTest, StrokeIsRecordedShownAndReplayedStepByStep) {
  Stroke({{-2, 0}, {2, 1}}, 40);
  world.Step();  // the press
  EXPECT_EQ(touch->count, 1);
  EXPECT_FALSE(touch->control) << "the first stroke drives the enemy";
  EXPECT_TRUE(touch->input);
  EXPECT_EQ(touch->point, 0);
  EXPECT_TRUE(RibbonShown()) << "stroke 1 is shown";
  EXPECT_NEAR(touch->objectTouchDown->transform().Position().x, Surface(-2, 0).x, 1e-3f);

  PlayInput();  // through the release
  ASSERT_EQ(touch->mode, 1);
  EXPECT_FALSE(touch->input);
  EXPECT_NEAR(touch->objectTouchEnd->transform().Position().x, Surface(2, 1).x, 1e-3f);
  const int recorded = touch->point;
  ASSERT_GE(recorded, 10);
  for (int i = 1; i <= recorded; ++i) {
    const Vec3 a = touch->point_array[i - 1], b = touch->point_array[i];
    EXPECT_GT(Vec3::Distance(a, b), RayTouchCode::POINT_DISTANCE) << "point " << i;
    EXPECT_NEAR(b.z, input_test::kTouchFront, 1e-4f);
  }
  // The ribbon joins points 0 .. point-1; the last segment's block is empty.
  EXPECT_EQ(ribbon->tris_max, recorded * ribbon->set);
  EXPECT_EQ(ribbon->vecs_count, (recorded - 1) * ribbon->set);
  ASSERT_TRUE(ribbon->mesh);
  EXPECT_EQ(ribbon->mesh->vertices.size(), static_cast<size_t>(recorded * 18));

  // Catch-up, then the replay: one step at most every second frame.
  int steps = 0;
  bool sawReplay = false;
  int frames = 0;
  while (touch->mode != 3 && frames++ < 1000) {
    const int before = touch->run_point;
    world.Step();
    if (touch->mode == 2 && !sawReplay) {
      sawReplay = true;
      EXPECT_EQ(core::Physics::Gravity(), Vec3(0, -0.05f, 0));
      EXPECT_FALSE(game->body_kinematic) << "the replay releases both bodies";
    }
    if (touch->run_point != before) {
      ++steps;
      const int k = touch->run_point;
      EXPECT_TRUE(touch->force);
      EXPECT_EQ(touch->force_vec, touch->point_array[k] - touch->point_array[k - 1]) << "step " << k;
      EXPECT_EQ(touch->objectTouchMark->transform().Position(), touch->point_array[k]);
      EXPECT_FALSE(RibbonShown()) << "gone from the first step";
      EXPECT_FLOAT_EQ(touch->run_point_timer, 0.01f);
    }
  }
  EXPECT_TRUE(sawReplay);
  EXPECT_EQ(steps, recorded);
  EXPECT_EQ(touch->run_point, recorded);
  EXPECT_FALSE(touch->force) << "the finished path pushes no more";
  StepUntilDrawing();
  EXPECT_EQ(touch->mode, 0);
}

// force_vec is the recorded difference, not the way the mark actually went.
TEST_F(RayTouchCodeTest, StepVectorIsTheRecordedDifference) {
  Stroke({{-1, -1}, {1, 1}}, 20);
  PlayInput();
  ASSERT_GE(touch->point, 3);
  while (touch->run_point < 1 && touch->mode != 3) world.Step();
  ASSERT_EQ(touch->run_point, 1);
  touch->objectTouchMark->transform().SetPosition({5, 5, 0});  // knocked off the path
  touch->point_array[2] = {1.5f, 0.75f, 0};
  touch->point_array[1] = {1.0f, 1.0f, 0};
  while (touch->run_point < 2) world.Step();
  EXPECT_EQ(touch->force_vec, Vec3(0.5f, -0.25f, 0));
}

TEST_F(RayTouchCodeTest, RibbonShownForStrokesOneAndThreeOnly) {
  for (int stroke = 1; stroke <= 4; ++stroke) {
    const float y = -2.0f + static_cast<float>(stroke);
    Stroke({{-2, y}, {2, y}}, 20);
    world.Step();
    world.Step();
    EXPECT_EQ(touch->count, stroke);
    EXPECT_EQ(touch->control, stroke % 2 == 0) << "control alternates from the player";
    EXPECT_EQ(RibbonShown(), stroke == 1 || stroke == 3) << "stroke " << stroke;
    PlayInput();
    ASSERT_TRUE(ribbon->mesh);
    EXPECT_GT(ribbon->vecs_count, 0) << "hidden strokes are built all the same";
    StepUntilDrawing();
    EXPECT_FALSE(RibbonShown());
  }
}

TEST_F(RayTouchCodeTest, RibbonHasItsFirstSegmentAtThreePoints) {
  touch->point_array[0] = {0, 0, 0};
  touch->point_array[1] = {1, 0, 0};
  touch->point_array[2] = {2, 0, 0};
  struct Case {
    int point, reserved, filled;
  } cases[] = {{0, 0, 0}, {1, 18, 0}, {2, 36, 18}};
  for (const Case& c : cases) {
    touch->point = c.point;
    touch->meshCreate();
    EXPECT_EQ(ribbon->tris_max, c.reserved) << "point " << c.point;
    EXPECT_EQ(ribbon->vecs_count, c.filled) << "point " << c.point;
    for (int i = 0; i < c.reserved; ++i)
      if (i >= c.filled || i % 18 >= 6) {
        EXPECT_EQ(ribbon->vecs[i], Vec3::Zero()) << "slot " << i;
      }
  }
  // Within the ribbon's half width (0.03 in the match scene) of point 1.
  EXPECT_NEAR(ribbon->vecs[2].x, 1.0f, 0.031f) << "the one segment ends at point 1";
}

TEST_F(RayTouchCodeTest, TapWithoutMovementReplaysNoStepButReleasesTheBodies) {
  game->body_kinematic = true;
  Tap({0, 0});
  bool pushed = false;
  world.Step();
  world.Step();
  EXPECT_EQ(touch->point, 0) << "one point";
  EXPECT_EQ(touch->mode, 1);
  for (int i = 0; i < 20 && touch->mode != 0; ++i) {
    world.Step();
    pushed = pushed || touch->force;
  }
  EXPECT_EQ(touch->mode, 0);
  EXPECT_FALSE(pushed);
  EXPECT_EQ(touch->run_point, 0);
  EXPECT_EQ(core::Physics::Gravity(), Vec3(0, -0.05f, 0));
  EXPECT_FALSE(game->body_kinematic);
}

TEST_F(RayTouchCodeTest, LongStrokeKeeps256PointsAndReplays255Steps) {
  // Eight passes across the surface at about 0.07 world units a frame.
  std::vector<Vec2> zigzag;
  for (int pass = 0; pass <= 8; ++pass) zigzag.push_back({pass % 2 == 0 ? -2.5f : 2.5f, -2.0f + 0.5f * pass});
  Stroke(zigzag, 300);
  PlayInput();
  EXPECT_EQ(touch->point, RayTouchCode::POINT_MAX - 1);
  EXPECT_NE(touch->point_array[255], touch->objectTouchEnd->transform().Position()) << "later points are dropped";
  touch->addPoint({100, 100, 0}, true, core::Quat::Identity());
  EXPECT_EQ(touch->point, 255);

  int steps = 0;
  for (int frames = 0; touch->mode != 3 && frames < 2000; ++frames) {
    const int before = touch->run_point;
    world.Step();
    steps += touch->run_point != before;
  }
  EXPECT_EQ(steps, 255);
  EXPECT_EQ(touch->run_point, 255);
}

TEST_F(RayTouchCodeTest, TapsDuringCatchUpReplayAndSettleAreIgnored) {
  // Fast enough that the follower trails the mark by more than 1 at the release.
  Stroke({{-2.5f, 0}, {2.5f, 0}}, 6);
  PlayInput();
  ASSERT_EQ(touch->mode, 1);
  const int recorded = touch->point;
  std::vector<int> modesAtPress;
  for (int i = 0; i < 40 && touch->mode != 0; ++i) {
    modesAtPress.push_back(touch->mode);
    Tap({0, -2});
    world.Step();
    world.Step();
  }
  ASSERT_FALSE(modesAtPress.empty());
  EXPECT_EQ(std::count(modesAtPress.begin(), modesAtPress.end(), 0), 0);
  EXPECT_EQ(touch->count, 1);
  EXPECT_FALSE(touch->control);
  EXPECT_EQ(touch->point, recorded);
}

TEST_F(RayTouchCodeTest, FifthTapRestartsThroughChangeAndRecordsNothing) {
  for (int tap = 1; tap <= 4; ++tap) {
    Tap({0, 0});
    PlayInput();
    StepUntilDrawing();
    ASSERT_EQ(touch->count, tap);
  }
  int lastPoint = 99, lastCount = 0;
  Vec3 lastDown;
  core::CreateObject("Probe").AddComponent<LateProbe>([&] {
    if (auto* t = core::FindObjectOfType<RayTouchCode>()) {
      lastPoint = t->point;
      lastCount = t->count;
      lastDown = t->objectTouchDown->transform().Position();
    }
  });
  const Vec3 downBefore = touch->objectTouchDown->transform().Position();
  touch->point = -1;  // a recorded press would leave point 0
  input.Press(Screen(1, 1));
  world.Step();
  EXPECT_EQ(lastCount, 5);
  EXPECT_EQ(lastPoint, -1) << "nothing recorded";
  EXPECT_EQ(lastDown, downBefore);
  EXPECT_EQ(core::SceneManager::ActiveSceneName(), "change");
}

TEST_F(RayTouchCodeTest, PressOnTheUiIsNeitherCountedNorRecorded) {
  input.Tap("ButtonSetting");  // opens the settings panel, nothing more
  PlayInput();
  world.Step();
  EXPECT_EQ(touch->count, 0);
  EXPECT_TRUE(touch->control);
  EXPECT_EQ(touch->point, -1);
  EXPECT_FALSE(touch->input);
}

TEST_F(RayTouchCodeTest, RaysThatMissTheSurfaceDoNothing) {
  // A box between the camera and the surface's upper right corner.
  core::SceneObject& blocker = core::CreateObject("Blocker");
  blocker.transform().SetPosition(Surface(2.5f, 4.5f) - Vec3(0, 0, 0.5f));
  blocker.AddComponent<core::BoxCollider>().SetSize({0.5f, 0.5f, 0.1f});
  world.Step();
  // A press on another collider still counts as a tap; the hold and release find no stroke.
  Stroke({{2.5f, 4.5f}, {-1, 0}}, 10);
  PlayInput();
  EXPECT_EQ(touch->count, 1);
  EXPECT_FALSE(touch->control);
  EXPECT_FALSE(touch->input);
  EXPECT_EQ(touch->point, -1);
  EXPECT_EQ(touch->mode, 0);

  // A stroke released off the surface is not replayed; the next press starts afresh.
  Stroke({{-1, 0}, {2.5f, 4.5f}}, 10);
  PlayInput();
  world.Step();
  EXPECT_EQ(touch->count, 2);
  EXPECT_TRUE(touch->input) << "still drawing";
  EXPECT_EQ(touch->mode, 0);
  EXPECT_GE(touch->point, 1);
  Stroke({{0, -2}, {1, -2}}, 10);
  world.Step();
  EXPECT_EQ(touch->count, 3);
  EXPECT_EQ(touch->point, 0);
  PlayInput();
  EXPECT_EQ(touch->mode, 1);
}

// The follower's smoothing: the same fraction of the gap per frame at any
// frame rate, and never past the mark.
TEST_F(RayTouchCodeTest, FollowerLagsByFramesAndNeverOvershoots) {
  touch->mode = 99;  // idle: only the calls below move the follower
  core::Transform& mark = touch->objectTouchMark->transform();
  core::Transform& late = touch->objectTouchLate->transform();
  for (float frameTime : {1.0f / 60.0f, 1.0f / 30.0f}) {
    core::Engine::SetFrameTime(frameTime);
    world.Step();
    ASSERT_FLOAT_EQ(core::Time::DeltaTime(), frameTime);
    mark.SetPosition({10, 0, 0});
    late.SetPosition({0, 0, 0});
    touch->velocity_for_late_position = Vec3::Zero();
    EXPECT_FALSE(touch->updateLate());
    // x = 0.8: the gap keeps (1 + x) / (1 + x + 0.48x^2 + 0.235x^3) of itself.
    EXPECT_NEAR(10.0f - late.Position().x, 10.0f * 1.8f / 2.22752f, 1e-3f) << frameTime;
    for (int i = 0; i < 8; ++i) touch->updateLate();
    EXPECT_TRUE(touch->updateLate());
  }
  late.SetPosition({9.5f, 0, 0});
  touch->velocity_for_late_position = {1000, 0, 0};
  EXPECT_TRUE(touch->updateLate());
  EXPECT_EQ(late.Position(), Vec3(10, 0, 0)) << "stopped on the mark";
  EXPECT_EQ(touch->velocity_for_late_position, Vec3::Zero());

  touch->resetLate();
  EXPECT_EQ(late.Position(), mark.Position());
}
