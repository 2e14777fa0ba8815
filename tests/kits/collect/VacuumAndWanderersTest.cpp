/*
 * Plays short simulated scenes and checks how dust is pulled into a nozzle, how two kinds of
 * wanderer move and pause, what a tag changes when objects meet, and how a slider value becomes
 * text. A scene is built from components, directly or inside world.Load, and then advanced with
 * Step or StepSeconds at 60 frames a second, so 6 steps make 0.1 s and many expectations are
 * really frame counts. Objects that may be destroyed on the way are held through core::Ref, which
 * tests false once its object is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/anim/Animator.h"
#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/nav/NavMeshAgent.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/physics/SphereCollider.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"
#include "kits/collect/Destroy.h"
#include "kits/collect/Dust.h"
#include "kits/collect/LevelvalueText.h"
#include "kits/collect/RandomMove.h"
#include "kits/collect/RandomMovement.h"
#include "kits/collect/VacuumCenter.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

// Returns a plain reference, so a test that lets the dust be destroyed has to keep it in a
// core::Ref instead.
core::SceneObject& DustAt(Vec3 position) {
  core::SceneObject& o = core::CreateObject("Dust");
  o.transform().SetPosition(position);
  o.AddComponent<core::SphereCollider>().SetRadius(0.05f);
  o.AddComponent<Dust>();
  return o;
}

// The kinematic body keeps gravity from moving the nozzle. Its trigger radius of 0.5 plus the
// dust's 0.05 means dust is caught once the centres are within 0.55 of each other.
core::SceneObject& Nozzle(const char* name, Vec3 position, float vacuumTime) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(position);
  o.AddComponent<core::Rigidbody>().SetIsKinematic(true);
  auto& trigger = o.AddComponent<core::SphereCollider>();
  trigger.SetRadius(0.5f);
  trigger.SetIsTrigger(true);
  o.AddComponent<VacuumCenter>()._vacuumTime = vacuumTime;
  return o;
}

// Fraction of the way from `start` to `end` that `p` has covered (along x).
float Covered(Vec3 start, Vec3 end, Vec3 p) { return (p.x - start.x) / (end.x - start.x); }

// The pull eases in with the cube of its progress. After 6 frames progress is 0.1 / 0.2 = 0.5, and
// the way covered is 0.5 * 0.5 * 0.5 = 0.125, which puts the dust at x = 1.25.
TEST(DustTest, APullOf0Point2SecondsIsHalfDoneAfter0Point1SecondsButOnlyAnEighthOfTheWay) {
  testing_support::TestWorld world;
  core::SceneObject& target = core::CreateObject("Nozzle");
  target.transform().SetPosition({10, 0, 0});
  core::Ref<core::SceneObject> dust = &DustAt({0, 0, 0});
  world.Step(1);
  // This target has no collider to catch anything, so the pull is started by hand and its first
  // frame is known exactly.
  dust->GetComponent<Dust>()->Vacuumed(&target.transform(), 0.2f);
  world.Step(6);  // 0.1 s of pulled frames
  EXPECT_NEAR(dust->GetComponent<Dust>()->Progress(), 0.5f, 1e-5f);
  EXPECT_NEAR(Covered({0, 0, 0}, {10, 0, 0}, dust->transform().Position()), 0.125f, 1e-5f);
  // At full progress it sits on the nozzle, and is removed in the next frame, well before 0.3 s.
  world.Step(6);
  // Twelve pulled frames make the full 0.2 s. The dust has to outlive that frame, because the next
  // line reads its position.
  ASSERT_TRUE(dust);
  EXPECT_NEAR(dust->transform().Position().x, 10.0f, 1e-4f);
  world.Step(1);
  EXPECT_FALSE(dust);
}

// A slow pull is cut off at 0.3 s although its progress is only 0.3. The same cubic curve gives
// 0.3 * 0.3 * 0.3 = 0.027, so the dust disappears while still close to where it started.
TEST(DustTest, APullOfOneSecondCoversAbout2Point7PercentBeforeItsRemovalAt0Point3Seconds) {
  testing_support::TestWorld world;
  core::SceneObject& target = core::CreateObject("Nozzle");
  target.transform().SetPosition({10, 0, 0});
  core::Ref<core::SceneObject> dust = &DustAt({0, 0, 0});
  world.Step(1);
  dust->GetComponent<Dust>()->Vacuumed(&target.transform(), 1.0f);
  world.Step(17);  // 17 pulled frames: still there
  ASSERT_TRUE(dust);
  world.Step(1);  // 0.3 s of pull
  float covered = 0.0f;
  // If the dust were already gone, covered would stay 0 and the check below would fail, rather
  // than the test reading through an empty Ref.
  if (dust) covered = Covered({0, 0, 0}, {10, 0, 0}, dust->transform().Position());
  EXPECT_NEAR(covered, 0.027f, 1e-3f);
  world.Step(2);
  EXPECT_FALSE(dust);
}

TEST(DustTest, ANozzleCatchesDustThroughItsTriggerAndASecondOneDoesNotRedirectIt) {
  testing_support::TestWorld world;
  core::Ref<core::SceneObject> first, second, dust;
  world.Load("vacuum", [&] {
    first = &Nozzle("First", {0, 0, 0}, 1.0f);
    // The dust lies 0.3 from First, inside the reach of 0.55, and 4.7 from Second, so only First
    // can catch it.
    second = &Nozzle("Second", {5, 0, 0}, 0.1f);
    dust = &DustAt({0.3f, 0, 0});
  });
  world.Step(2);
  ASSERT_TRUE(dust);
  // This reference stays valid to the end of the test: the few frames stepped here are far fewer
  // than the 18 that a one-second pull lasts before removal.
  Dust& d = *dust->GetComponent<Dust>();
  EXPECT_TRUE(d.IsVacuumed());
  EXPECT_FALSE(dust->GetComponent<core::SphereCollider>()->enabled());  // nothing catches it again
  EXPECT_EQ(d.Target(), core::Ref<core::Transform>(&first->transform()));
  // Putting Second right on top of the dust rules out distance as the reason why the target does
  // not change.
  second->transform().SetPosition(dust->transform().Position());
  world.Step(2);
  EXPECT_EQ(d.Target(), core::Ref<core::Transform>(&first->transform()));
  d.Vacuumed(&second->transform(), 0.1f);  // asked directly: still ignored
  EXPECT_EQ(d.Target(), core::Ref<core::Transform>(&first->transform()));
  EXPECT_TRUE(world.Errors().empty());
}

// At distance 3 the dust is far outside the reach of 0.55. The position is compared exactly, so
// even a tiny drift over the 60 frames would fail.
TEST(DustTest, FreeDustStaysWhereItIs) {
  testing_support::TestWorld world;
  core::Ref<core::SceneObject> dust;
  world.Load("vacuum", [&] {
    Nozzle("Nozzle", {0, 0, 0}, 0.2f);
    dust = &DustAt({3, 0, 0});
  });
  world.StepSeconds(1.0f);
  ASSERT_TRUE(dust);
  EXPECT_FALSE(dust->GetComponent<Dust>()->IsVacuumed());
  EXPECT_EQ(dust->transform().Position(), Vec3(3, 0, 0));
}

// Holds just what the walker tests need: a state to play and the float "Blend", which one of them
// reads back.
std::shared_ptr<core::RuntimeAnimatorController> WalkController() {
  auto controller = std::make_shared<core::RuntimeAnimatorController>("Walker");
  controller->AddState("Walk", 1.0f);
  controller->AddFloat("Blend");
  return controller;
}

// With radius 0 the chosen point is always the centre, so the goal is known in advance: x = 2, z =
// 3, about 3.6 units along the ground. After the first arrival each new goal is the same point, so
// pauses follow one another with hardly any walking between them.
TEST(RandomMoveTest, RadiusZeroWalksToTheCentreAndPausesThereAgainAndAgain) {
  testing_support::TestWorld world;
  core::Ref<core::SceneObject> walker;
  RandomMove* move = nullptr;
  world.Load("wander", [&] {
    core::SceneObject& centre = core::CreateObject("Centre");
    centre.transform().SetPosition({2, 5, 3});  // its height is not the walker's
    walker = &core::CreateObject("Walker");
    walker->AddComponent<core::Animator>().SetRuntimeAnimatorController(WalkController());
    move = &walker->AddComponent<RandomMove>();  // brings its own agent
    move->central = &centre.transform();
    move->radius = 0.0f;
    move->waitTime = 0.5f;
  });
  core::NavMeshAgent* agent = walker->GetComponent<core::NavMeshAgent>();
  ASSERT_NE(agent, nullptr);
  // 40 frames must be enough to reach full speed but too few to arrive, or the speed checks below
  // would see a slower or standing agent.
  world.Step(40);
  EXPECT_FALSE(agent->autoBraking());
  EXPECT_FALSE(agent->updateRotation());
  // Walking at full speed: "Blend" is the squared speed, not the speed.
  EXPECT_FLOAT_EQ(agent->velocity().Magnitude(), agent->speed());
  EXPECT_FLOAT_EQ(walker->GetComponent<core::Animator>()->GetFloat("Blend"), agent->speed() * agent->speed());

  int pausesEnded = 0;
  bool paused = false;
  // The end of a pause shows as time dropping from above 0 back to 0. In 360 frames, with a cycle
  // of slightly over 0.5 s, four finished pauses leave ample time for the walk to the centre.
  for (int frame = 0; frame < 60 * 6; ++frame) {
    world.Step();
    const bool nowPaused = move->time > 0.0f;
    if (paused && !nowPaused) ++pausesEnded;
    paused = nowPaused;
  }
  EXPECT_GE(pausesEnded, 4);  // 0.5 s pauses over 6 s, once it has arrived
  const Vec3 p = walker->transform().Position();
  EXPECT_NEAR(p.x, 2.0f, 1e-4f);
  EXPECT_NEAR(p.z, 3.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(RandomMoveTest, APauseLastsJustOverTheWaitTimeAndTheBodyFacesTheNextPoint) {
  testing_support::TestWorld world;
  core::Ref<core::SceneObject> walker;
  RandomMove* move = nullptr;
  world.Load("wander", [&] {
    core::SceneObject& centre = core::CreateObject("Centre");
    walker = &core::CreateObject("Walker");
    walker->AddComponent<core::NavMeshAgent>();
    walker->AddComponent<core::Animator>().SetRuntimeAnimatorController(WalkController());
    move = &walker->AddComponent<RandomMove>();
    move->central = &centre.transform();
    move->radius = 4.0f;
    move->waitTime = 1.0f;
  });
  core::NavMeshAgent& agent = *walker->GetComponent<core::NavMeshAgent>();
  // The first destination is chosen within the first frame, and the body already faces it when
  // that frame ends.
  world.Step(1);
  const Vec3 firstPoint = agent.destination();
  // Each axis is bounded on its own, so a point near a corner of the square, such as (3.9, 3.9),
  // passes although it is more than 4 from the centre.
  EXPECT_LE(std::abs(firstPoint.x), 4.0f);
  EXPECT_LE(std::abs(firstPoint.z), 4.0f);
  const Vec3 facing = walker->transform().Forward();
  // The walker started at the origin, so the direction to the first point is the point itself,
  // normalized. A dot product of 1 means that both directions agree.
  EXPECT_NEAR(Vec3::Dot(facing, (firstPoint - Vec3::Zero()).Normalized()), 1.0f, 1e-4f);

  int pausedFrames = 0;
  // The loop ends when a new destination replaces the first one. The cap of 600 frames, or 10 s,
  // keeps a walker that never goes on from hanging the test, and the assertion after the loop
  // tells the two endings apart.
  for (int frame = 0; frame < 600 && agent.destination() == firstPoint; ++frame) {
    world.Step();
    if (agent.isStopped()) ++pausedFrames;
  }
  ASSERT_NE(agent.destination(), firstPoint);
  EXPECT_FALSE(agent.isStopped());
  EXPECT_EQ(move->time, 0.0f);
  // Paused while time <= 1 s: 60 frames, and the frame that goes on.
  EXPECT_EQ(pausedFrames, 60);
}

// If no interval exceeds 61 frames, the 3600 frames hold at least 59 changes of heading,
// comfortably above the 40 required. That many samples also make it very unlikely that all
// intervals come out equally long.
TEST(RandomMovementTest, HeadingChangesBetweenHalfAndJustOverChargeTime) {
  testing_support::TestWorld world;
  core::SceneObject& runner = core::CreateObject("Runner");
  RandomMovement& move = runner.AddComponent<RandomMovement>();
  const float dt = 1.0f / 60.0f;
  std::vector<int> intervals;
  int since = 0;
  for (int frame = 0; frame < 60 * 60; ++frame) {
    // Position and heading are read before the step because the runner moves along its old heading
    // and turns afterwards. Comparing with the heading after the step would fail on each frame
    // that turns.
    const Vec3 before = runner.transform().Position();
    const Vec3 forward = runner.transform().Forward();
    world.Step();
    ++since;
    const Vec3 moved = runner.transform().Position() - before;
    EXPECT_NEAR(Vec3::Dot(moved.Normalized(), forward), 1.0f, 1e-4f);
    // The speed lies between 4 and 7 units a second, which is about 0.067 to 0.117 units in one
    // frame. The small margin absorbs float rounding.
    EXPECT_GE(moved.Magnitude(), 4.0f * dt - 1e-5f);
    EXPECT_LE(moved.Magnitude(), 7.0f * dt + 1e-5f);
    // The counter is exactly 0 only after a frame that picked a new heading, since other frames
    // add their time to it.
    if (move.timeCount == 0.0f) {
      intervals.push_back(since);
      since = 0;
      // A whole number of degrees about the vertical axis.
      const Vec3 e = runner.transform().LocalEulerAngles();
      EXPECT_NEAR(e.x, 0.0f, 1e-3f);
      EXPECT_NEAR(e.y, std::round(e.y), 2e-3f);
    }
  }
  ASSERT_GT(intervals.size(), 40u);
  int shortest = intervals.front(), longest = intervals.front();
  for (int frames : intervals) {
    shortest = std::min(shortest, frames);
    longest = std::max(longest, frames);
  }
  EXPECT_GE(shortest, 31);       // more than 0.5 s
  EXPECT_LE(longest, 61);        // just over 1 s at most
  EXPECT_LT(shortest, longest);  // the factor drawn each frame spreads them out
}

// A runner heading for a box: only a box tagged "Player" turns it round.
TEST(RandomMovementTest, OnlyThePlayerTagTurnsTheRunnerRound) {
  for (const char* tag : {"Player", "Untagged", "Enemy"}) {
    SCOPED_TRACE(tag);
    testing_support::TestWorld world;
    core::Ref<core::SceneObject> runner;
    world.Load("run", [&] {
      runner = &core::CreateObject("Runner");
      runner->AddComponent<core::Rigidbody>().SetIsKinematic(true);
      auto& trigger = runner->AddComponent<core::BoxCollider>();
      trigger.SetSize({0.5f, 0.5f, 0.5f});
      trigger.SetIsTrigger(true);
      runner->AddComponent<RandomMovement>().chargeTime = 1e9f;  // keeps its heading
      core::SceneObject& box = core::CreateObject("Box");
      box.SetTag(tag);
      // The box's near face is at 2 - 0.25 = 1.75 and the runner reaches 0.25 ahead of its centre,
      // so they meet when the runner is at z = 1.5.
      box.transform().SetPosition({0, 0, 2});
      box.AddComponent<core::BoxCollider>().SetSize({4, 4, 0.5f});
    });
    // At 4 to 7 units a second the runner meets the box well within this second. Its own collider
    // is a trigger, so the box does not block it, and a runner that was not turned ends beyond z =
    // 3.
    world.StepSeconds(1.0f);
    const bool player = std::string(tag) == "Player";
    EXPECT_NEAR(runner->transform().Forward().z, player ? -1.0f : 1.0f, 1e-4f);
    if (player)
      EXPECT_LT(runner->transform().Position().z, 2.0f);
    else
      EXPECT_GT(runner->transform().Position().z, 3.0f);
  }
}

// A crate dropped onto a box: only a box tagged "Player" makes it vanish.
TEST(DestroyTest, OnlyACollisionWithThePlayerTagDestroysTheObject) {
  for (const char* tag : {"Player", "Untagged"}) {
    SCOPED_TRACE(tag);
    testing_support::TestWorld world;
    core::Ref<core::SceneObject> crate;
    world.Load("bump", [&] {
      core::SceneObject& floor = core::CreateObject("Floor");
      floor.SetTag(tag);
      // The floor's top is at -0.5 + 0.5 = 0, so a crate of half height 0.25 comes to rest with
      // its centre at y = 0.25.
      floor.transform().SetPosition({0, -0.5f, 0});
      floor.AddComponent<core::BoxCollider>().SetSize({10, 1, 10});
      crate = &core::CreateObject("Crate");
      crate->transform().SetPosition({0, 1, 0});
      crate->AddComponent<core::Rigidbody>();
      crate->AddComponent<core::BoxCollider>().SetSize({0.5f, 0.5f, 0.5f});
      crate->AddComponent<Destroy>();
    });
    world.StepSeconds(1.5f);
    EXPECT_EQ(static_cast<bool>(crate), std::string(tag) != "Player");
    if (crate) {
      EXPECT_NEAR(crate->transform().Position().y, 0.25f, 0.05f);  // landed, still there
    }
  }
}

TEST(LevelvalueTextTest, TheLabelShowsTheSlidersValue) {
  testing_support::TestWorld world;
  core::SceneObject& panel = core::CreateObject("Panel");
  core::Slider& slider = core::CreateObject("Slider", &panel.transform()).AddComponent<core::Slider>();
  core::Text& text = core::CreateObject("Value", &panel.transform()).AddComponent<core::Text>();
  LevelvalueText& label = panel.AddComponent<LevelvalueText>();
  label.slider = &slider;
  label.valuetext = &text;
  // The maximum is raised before any value is set, so that both 2.5 and 7 lie inside the slider's
  // range.
  slider.SetMaxValue(10.0f);
  slider.SetValue(2.5f);
  // The label is brought up to date during a frame, so the text is read only after a step.
  world.Step();
  EXPECT_EQ(label.levelvalue, 2.5f);
  EXPECT_EQ(text.GetText(), "2.5");
  slider.SetValue(7.0f);
  world.Step();
  EXPECT_EQ(text.GetText(), "7");

  // A copy of the panel shows its own slider, not the original's.
  core::SceneObject& copy = core::Instantiate(panel);
  LevelvalueText& copied = *copy.GetComponent<LevelvalueText>();
  EXPECT_EQ(copied.slider.TryGet(), copy.transform().Find("Slider")->sceneObject().GetComponent<core::Slider>());
  EXPECT_EQ(copied.valuetext.TryGet(), copy.transform().Find("Value")->sceneObject().GetComponent<core::Text>());
}

// The format keeps seven significant digits, so 1/3 gives seven threes. Plain notation reaches
// down to 0.0001 and up to seven integer digits: 1234567 stays as it is, while 12345678 is rounded
// to 1.234568E+07. The exponent has a sign and at least two digits, and negative zero loses its
// minus.
TEST(LevelvalueTextTest, GeneralNumberFormat) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {3.0f, "3"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {-2.25f, "-2.25"},
      {1.0f / 3.0f, "0.3333333"},
      {123456.7f, "123456.7"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {1.5e7f, "1.5E+07"},
      {0.0001f, "0.0001"},
      {0.00001f, "1E-05"},
      {-3.5e-6f, "-3.5E-06"},
  };
  // The value is added to the message because this one line serves the whole table.
  for (const auto& c : cases) EXPECT_EQ(LevelvalueText::FormatGeneral(c.value), c.text) << c.value;
  EXPECT_EQ(LevelvalueText::FormatGeneral(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(LevelvalueText::FormatGeneral(std::numeric_limits<float>::infinity()), "Infinity");
  EXPECT_EQ(LevelvalueText::FormatGeneral(-std::numeric_limits<float>::infinity()), "-Infinity");
}

}  // namespace
