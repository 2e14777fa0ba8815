/*
 * Plays short clips on a Character/Arm/Hand hierarchy and checks the hand's local pose, the
 * state's time and weight, and what is still playing. A clip's curves name their transform by a
 * path from the object that carries the Animation, so the same clip drives any hierarchy with
 * matching names. A clip has to be added before it can be played or looked up, and stepping the
 * world then advances time and poses the hand. The key values are chosen so that a position
 * reveals the time or the blend weight directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/anim/Animation.h"
#include "core/engine/Engine.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

void ExpectNear(Vec3 a, Vec3 e, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, e.x, tol) << a.ToString();
  EXPECT_NEAR(a.y, e.y, tol) << a.ToString();
  EXPECT_NEAR(a.z, e.z, tol) << a.ToString();
}

// "Slide": the child "Arm/Hand" moves from the origin to (2, 0, 0) and turns
// 90 degrees about y over one second.
std::shared_ptr<AnimationClip> Slide(WrapMode mode) {
  auto clip = std::make_shared<AnimationClip>("Slide");
  // The hand travels 2 units in one second, so x is twice the clip time.
  clip->AddPositionCurve("Arm/Hand", {0, 1}, {{0, 0, 0}, {2, 0, 0}});
  clip->AddRotationCurve("Arm/Hand", {0, 1}, {Quat::Identity(), Quat::AngleAxis(90, Vec3::Up())});
  clip->SetWrapMode(mode);
  return clip;
}

// Two equal keys give a clip one second long with a constant pose, so during a fade any movement
// comes from the weights alone. Looping keeps it playing for as long as a test needs.
std::shared_ptr<AnimationClip> Hold(const std::string& name, Vec3 where) {
  auto clip = std::make_shared<AnimationClip>(name);
  clip->AddPositionCurve("Arm/Hand", {0, 1}, {where, where});
  clip->SetWrapMode(WrapMode::Loop);
  return clip;
}

// Members are initialised in declaration order, so each parent must stay above its child.
struct Rig {
  SceneObject& root = CreateObject("Character");
  SceneObject& arm = CreateObject("Arm", &root.transform());
  SceneObject& hand = CreateObject("Hand", &arm.transform());
  Animation& animation = root.AddComponent<Animation>();
};

}  // namespace

TEST(Animation, KeyframesPlayAndWrapModesEndAsStated) {
  struct Case {
    WrapMode mode;
    float seconds;
    bool playing;
    float x;  // Hand's x afterwards
  };
  // At 1.25 s Loop has wrapped to 0.25 s, giving x = 0.5, while PingPong is on its way back at
  // 0.75 s, giving 1.5. Once stops at its end but ClampForever still counts as playing there.
  const Case cases[] = {
      {WrapMode::Once, 0.5f, true, 1.0f},         {WrapMode::Once, 1.2f, false, 2.0f},
      {WrapMode::Loop, 1.25f, true, 0.5f},        {WrapMode::PingPong, 1.25f, true, 1.5f},
      {WrapMode::ClampForever, 3.0f, true, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    TestWorld world;
    Rig rig;
    rig.animation.AddClip(Slide(c.mode));
    ASSERT_TRUE(rig.animation.Play("Slide"));
    world.StepSeconds(c.seconds);
    EXPECT_EQ(rig.animation.IsPlaying("Slide"), c.playing);
    EXPECT_NEAR(rig.hand.transform().LocalPosition().x, c.x, 0.02f);
    // Only the time is rewound: the hand was just found at x = 2, so the final pose stays.
    if (!c.playing) {
      EXPECT_EQ(rig.animation["Slide"].time(), 0.0f);  // rewound
    }
  }
}

TEST(Animation, StateSpeedTimeAndPlayByName) {
  TestWorld world;
  Rig rig;
  rig.animation.AddClip(Slide(WrapMode::Loop));
  rig.animation.AddClip(Hold("Rest", {0, 1, 0}));
  // The shortcut flow: take the state, speed 1, time 0, then play.
  AnimationState& s = rig.animation["Slide"];
  s.SetSpeed(1);
  s.SetTime(0);
  rig.animation.Play("Slide");
  world.StepSeconds(0.25f);
  EXPECT_NEAR(s.normalizedTime(), 0.25f, 0.01f);
  const Quat q = rig.hand.transform().LocalRotation();
  // The clip lasts one second and has not wrapped yet, so its time serves directly as the slerp
  // fraction.
  EXPECT_TRUE(ApproxEqual(q, Quat::Slerp(Quat::Identity(), Quat::AngleAxis(90, Vec3::Up()), s.time())));
  s.SetSpeed(2);
  world.StepSeconds(0.25f);
  // 0.25 s at speed 1 plus 0.25 s at speed 2 makes 0.75 s, hence x = 1.5 below.
  EXPECT_NEAR(s.time(), 0.75f, 0.02f);
  ExpectNear(rig.hand.transform().LocalPosition(), {1.5f, 0, 0}, 0.05f);

  EXPECT_TRUE(rig.animation.Play("Rest"));
  EXPECT_FALSE(rig.animation.IsPlaying("Slide"));
  EXPECT_EQ(s.time(), 0.0f);  // stopping rewinds
  // Playing and stopping show at once in the states; the pose is checked after a frame has sampled
  // Rest.
  world.Step();
  ExpectNear(rig.hand.transform().LocalPosition(), {0, 1, 0});

  EXPECT_FALSE(rig.animation.Play("Missing"));
  EXPECT_TRUE(world.Log().Contains("The animation state Missing could not be played because it couldn't be found!"));
  // Play reports an unknown name by returning false and logging, but indexing has no state to
  // return and throws.
  EXPECT_THROW(rig.animation["Missing"], std::out_of_range);
  rig.animation.Stop();
  EXPECT_FALSE(rig.animation.isPlaying());
}

TEST(Animation, CrossFadeBlendsThenLeavesOnlyTheTarget) {
  TestWorld world;
  Rig rig;
  rig.animation.AddClip(Hold("Left", {2, 0, 0}));
  rig.animation.AddClip(Hold("Up", {0, 0, 4}));
  rig.animation.Play("Left");
  world.Step();
  rig.animation.CrossFade("Up", 0.5f);
  world.StepSeconds(0.25f);
  EXPECT_TRUE(rig.animation.IsPlaying("Left"));
  // Halfway through the fade both weights are 0.5: half of (2, 0, 0) plus half of (0, 0, 4) is (1,
  // 0, 2).
  EXPECT_NEAR(rig.animation["Up"].weight(), 0.5f, 0.02f);
  ExpectNear(rig.hand.transform().LocalPosition(), {1, 0, 2}, 0.05f);
  // 0.55 s in total is past the 0.5 s fade, so Left must have stopped by itself.
  world.StepSeconds(0.3f);
  EXPECT_FALSE(rig.animation.IsPlaying("Left"));
  EXPECT_TRUE(rig.animation.IsPlaying("Up"));
  ExpectNear(rig.hand.transform().LocalPosition(), {0, 0, 4});
}

TEST(Animation, DefaultClipPlaysAutomaticallyAndCopiesKeepTheirStates) {
  TestWorld world;
  SceneObject& prefab = Engine::CreateTemplate("Walker");
  CreateObject("Arm", &prefab.transform());
  CreateObject("Hand", &prefab.transform().GetChild(0));
  Animation& a = prefab.AddComponent<Animation>();
  a.SetClip(Slide(WrapMode::Loop));
  // Set on the template before copying: the copy must inherit the speed, so one second of world
  // time is half a second of clip, or x = 1. Nothing calls Play.
  a["Slide"].SetSpeed(0.5f);
  SceneObject& copy = Instantiate(prefab);
  Animation& c = *copy.GetComponent<Animation>();
  world.StepSeconds(1.0f);
  EXPECT_TRUE(c.IsPlaying("Slide"));
  EXPECT_NEAR(c["Slide"].time(), 0.5f, 0.02f);
  EXPECT_FALSE(a.isPlaying());  // the template never runs
  EXPECT_NEAR(copy.transform().Find("Arm/Hand")->LocalPosition().x, 1.0f, 0.05f);
}

TEST(AnimationClip, CurvesRejectMismatchedKeysAndClampOutsideThem) {
  AnimationClip clip("c");
  // Two times with one value, then times in falling order. Neither rejected curve may be kept,
  // since front() below has to be the valid one.
  EXPECT_THROW(clip.AddPositionCurve("", {0, 1}, {{0, 0, 0}}), std::invalid_argument);
  EXPECT_THROW(clip.AddScaleCurve("", {1, 0}, {{1, 1, 1}, {2, 2, 2}}), std::invalid_argument);
  clip.AddScaleCurve("", {0.5f, 2}, {{1, 1, 1}, {3, 3, 3}}, TransformCurve::Interpolation::Step);
  // The length is the time of the last key, not the 1.5 s between the keys.
  EXPECT_EQ(clip.length(), 2.0f);
  const TransformCurve& c = clip.curves().front();
  EXPECT_EQ(c.SampleVector(0), (Vec3{1, 1, 1}));
  EXPECT_EQ(c.SampleVector(1.9f), (Vec3{1, 1, 1}));  // step holds the earlier key
  EXPECT_EQ(c.SampleVector(5), (Vec3{3, 3, 3}));
  clip.SetLength(4);
  EXPECT_EQ(clip.length(), 4.0f);
}
