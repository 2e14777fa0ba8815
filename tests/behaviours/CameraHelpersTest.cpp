/*
 * Steps the camera shake, the look-at behaviours and the collider saver through a TestWorld and
 * checks the transform each one leaves behind. The world is created first in each test, then the
 * objects and components, and behaviour code runs as Step advances frames of 1/60 s. Targets and
 * rates are plain public fields, set between steps, so a change shows in the next frame. Expected
 * values follow from the frame length, for example a turn rate of 30 covers 30/60 of the way in
 * one frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "behaviours/LookAtCode.h"
#include "behaviours/LookAtSmoothCode.h"
#include "behaviours/LookAtSmoothXYCode.h"
#include "behaviours/SaveChildMeshColliders.h"
#include "behaviours/VibCamCode.h"
#include "core/engine/Engine.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// Compares axis by axis, so tol bounds each component and not the distance; a tol of 0 demands
// exact equality.
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(VibCamCode, ShakesWithinSizeForItsTimeThenKeepsTheLastOffset) {
  TestWorld world;
  SceneObject& parent = CreateObject("Rig");
  parent.transform().SetPosition({10, 0, 0});
  SceneObject& cam = CreateObject("Main Camera", &parent.transform());
  cam.transform().SetLocalPosition({1, 2, -10});
  auto& vib = cam.AddComponent<VibCamCode>();
  world.Step();  // Start: idle
  EXPECT_EQ(vib.timer, 0.0f);
  EXPECT_EQ(vib.size, 0.0f);
  // The parent sits at x = 10, so a world position would read 11 here; 1 shows that the resting
  // place is kept in local space.
  ExpectNear(vib.localPos, {1, 2, -10}, 0);

  // 0.04 s at 1/60 s per frame: three shaking frames, then still.
  vib.setVib(0.5f, 0.04f);
  std::vector<Vec3> seen;
  // The timer runs 0.04, 0.023, 0.007 and then runs out, so samples 0 to 2 move and samples 3 and
  // 4 must repeat sample 2.
  for (int i = 0; i < 5; ++i) {
    world.Step();
    seen.push_back(cam.transform().LocalPosition());
  }
  // Offsets are measured from the original resting place, not from the previous sample, so the
  // shake must not drift as frames add up.
  for (int i = 0; i < 3; ++i) {
    const Vec3 off = seen[static_cast<size_t>(i)] - Vec3(1, 2, -10);
    EXPECT_LE(std::fabs(off.x), 0.5f);
    EXPECT_LE(std::fabs(off.y), 0.5f);
    EXPECT_LE(std::fabs(off.z), 0.5f);
    EXPECT_FALSE(off.x == off.y && off.y == off.z);  // axes drawn independently
  }
  EXPECT_FALSE(seen[0] == seen[1]);
  // Exact zero: the third frame would take the timer to -0.01, so it has to be clamped.
  EXPECT_EQ(vib.timer, 0.0f);
  EXPECT_EQ(seen[3], seen[2]);
  EXPECT_EQ(seen[4], seen[2]);

  // The next shake rests where the last one left the camera.
  vib.setVib(0.0f, 0.1f);
  // With size 0 the camera stays exactly on its base, which exposes the base that setVib picked
  // up. Three frames use 0.05 s of the 0.1 s, so the timer is still positive.
  world.Step(3);
  EXPECT_EQ(vib.localPos, seen[2]);
  EXPECT_EQ(cam.transform().LocalPosition(), seen[2]);
  EXPECT_GT(vib.timer, 0.0f);

  // Time 0: nothing moves even with a large size.
  world.Step(10);
  // The ten frames just run outlast the remaining 0.05 s, so only the zero time is under test
  // here.
  vib.setVib(3.0f, 0.0f);
  world.Step(3);
  EXPECT_EQ(cam.transform().LocalPosition(), seen[2]);
}

TEST(VibCamCode, OffsetsCoverTheRange) {
  TestWorld world;
  SceneObject& cam = CreateObject("Main Camera");
  auto& vib = cam.AddComponent<VibCamCode>();
  world.Step();
  // 100 s is far longer than the 300 frames sampled, so every sample is a shaking one.
  vib.setVib(0.2f, 100.0f);
  // Starting lo above and hi below the range lets the first sample replace both.
  Vec3 lo = Vec3::One() * 10, hi = Vec3::One() * -10;
  for (int i = 0; i < 300; ++i) {
    world.Step();
    lo = Vec3::Min(lo, cam.transform().LocalPosition());
    hi = Vec3::Max(hi, cam.transform().LocalPosition());
  }
  // The camera rests at the origin, so its local position is the offset itself. With even draws,
  // one sample in twenty lands within 0.02 of a given end, so 300 samples reach both ends on each
  // axis.
  ExpectNear(lo, Vec3::One() * -0.2f, 0.02f);
  ExpectNear(hi, Vec3::One() * 0.2f, 0.02f);
}

TEST(LookAtCode, FacesTheTargetEveryFrame) {
  TestWorld world;
  SceneObject& self = CreateObject("Eye");
  SceneObject& target = CreateObject("Target");
  self.transform().SetPosition({1, 1, 1});
  target.transform().SetPosition({4, 5, 1});
  self.AddComponent<LookAtCode>().lookTransform = &target.transform();
  world.Step();
  ExpectNear(self.transform().Forward(), Vec3(3, 4, 0).Normalized());
  EXPECT_NEAR(Vec3::Dot(self.transform().Right(), Vec3::Up()), 0.0f, 1e-5f);  // world up hint: no roll
  // The target is now straight behind on z, and the turn must be complete after one frame, without
  // smoothing.
  target.transform().SetPosition({1, 1, -5});
  world.Step();
  ExpectNear(self.transform().Forward(), {0, 0, -1});
}

TEST(LookAtCode, MissingTargetIsReportedByTheFrame) {
  TestWorld world;
  CreateObject("Eye").AddComponent<LookAtCode>();
  world.Step();
  // The unset lookTransform, from the hook that needs it, once per frame.
  ASSERT_EQ(world.Errors().size(), 1u);
  const std::string error = world.Errors()[0];
  EXPECT_TRUE(error.starts_with("Exception in LookAtCode.")) << error;
  EXPECT_NE(error.find("on \"Eye\""), std::string::npos) << error;
  EXPECT_NE(error.find("was never assigned"), std::string::npos) << error;
  // The exception does not switch the component off: the next frame runs it again and adds a
  // second error.
  world.Step();
  EXPECT_EQ(world.Errors().size(), 2u);
}

// The share of the turn made in a frame is time / 60, capped at 1. A time of 30 leaves half of 90
// degrees, 60 arrives exactly, and 500 would give 8.3 but must not overshoot.
TEST(LookAtSmoothCode, TurnsByTheFractionOfTimeAndArrivesWhenItReachesOne) {
  struct Case {
    float time;
    float angleLeft;  // degrees between rotation and wanted after one frame
  };
  // From facing +z to facing +x is 90 degrees; one frame is 1/60 s.
  for (const Case c :
       {Case{1.0f, 90.0f * (1.0f - 1.0f / 60.0f)}, Case{30.0f, 45.0f}, Case{60.0f, 0.0f}, Case{500.0f, 0.0f}}) {
    SCOPED_TRACE(c.time);
    TestWorld world;
    SceneObject& self = CreateObject("Eye");
    SceneObject& target = CreateObject("Target");
    target.transform().SetPosition({5, 0, 0});
    auto& look = self.AddComponent<LookAtSmoothCode>();
    look.time = c.time;
    look.lookTransform = &target.transform();
    world.Step();
    EXPECT_NEAR(Quat::Angle(self.transform().Rotation(), Quat::LookRotation({1, 0, 0})), c.angleLeft, 0.05f);
  }
}

TEST(LookAtSmoothCode, SkipsFramesWithoutTarget) {
  TestWorld world;
  SceneObject& self = CreateObject("Eye");
  const Quat start = Quat::Euler(10, 20, 30);
  self.transform().SetRotation(start);
  auto& look = self.AddComponent<LookAtSmoothCode>();
  EXPECT_EQ(look.time, 1.0f);
  world.Step(2);
  EXPECT_TRUE(ApproxEqual(self.transform().Rotation(), start));

  // A destroyed target, and a target on the object itself, leave the rotation alone.
  SceneObject& target = CreateObject("Target");
  look.lookTransform = &target.transform();
  world.Step();
  EXPECT_TRUE(ApproxEqual(self.transform().Rotation(), start));
  // The pointer is left set on purpose, so the behaviour has to treat a destroyed target like a
  // missing one.
  Destroy(target);
  world.Step(2);
  // Covers the whole test, including the first frames with no target, where LookAtCode would
  // report an error.
  EXPECT_TRUE(world.Errors().empty());
  EXPECT_TRUE(ApproxEqual(self.transform().Rotation(), start));
}

TEST(LookAtSmoothXYCode, TurnsInTheXYPlaneIgnoringZ) {
  struct Case {
    Vec3 target;
    Vec3 forward;  // after arriving (time high enough for one frame)
  };
  // The target (3, 3, 40) flattens to (3, 3, 0), whose unit direction is (h, h, 0).
  const float h = std::sqrt(0.5f);
  for (const Case c : {Case{{0, 1, 5}, {0, 1, 0}}, Case{{0, 1, -5}, {0, 1, 0}}, Case{{3, 3, 40}, {h, h, 0}},
                       Case{{-2, 0, 0}, {-1, 0, 0}}}) {
    SCOPED_TRACE(c.target.ToString());
    TestWorld world;
    SceneObject& self = CreateObject("Eye");
    SceneObject& target = CreateObject("Target");
    target.transform().SetPosition(c.target);
    auto& look = self.AddComponent<LookAtSmoothXYCode>();
    EXPECT_EQ(look.time, 5.0f);
    // 100/60 is above 1, so a single frame completes the turn.
    look.time = 100.0f;
    look.lookTransform = &target.transform();
    world.Step();
    ExpectNear(self.transform().Forward(), c.forward);
    // Forward alone leaves roll open; the cross product with up pins it.
    ExpectNear(Vec3::Cross(self.transform().Forward(), self.transform().Up()).Normalized(),
               Vec3::Cross(c.forward, Vec3::Forward()));  // up hint is world +z
  }
}

TEST(LookAtSmoothXYCode, HoldsStillNearTheTargetOrStraightAlongZ) {
  TestWorld world;
  SceneObject& self = CreateObject("Eye");
  SceneObject& target = CreateObject("Target");
  self.transform().SetPosition({1, 1, 1});
  const Quat start = Quat::Euler(0, 0, 30);
  self.transform().SetRotation(start);
  auto& look = self.AddComponent<LookAtSmoothXYCode>();
  look.lookTransform = &target.transform();
  // The first two are closer than 0.01. The third is 3 away, but only along z, so it gives no
  // direction within the plane.
  for (Vec3 p : {Vec3{1.009f, 1, 1}, Vec3{1, 1, 1.005f}, Vec3{1, 1, 4}}) {
    target.transform().SetPosition(p);
    world.Step();
    EXPECT_TRUE(ApproxEqual(self.transform().Rotation(), start)) << p.ToString();
  }
  // Just beyond 0.01 it turns, at the default rate: 5/60 of the way.
  target.transform().SetPosition({1.011f, 1, 1});
  world.Step();
  const Quat wanted = Quat::LookRotation({1, 0, 0}, Vec3::Forward());
  EXPECT_NEAR(Quat::Angle(self.transform().Rotation(), wanted), Quat::Angle(start, wanted) * (1.0f - 5.0f / 60.0f),
              0.05f);
}

TEST(SaveChildMeshColliders, DoesNothingWhileRunning) {
  TestWorld world;
  SceneObject& obj = CreateObject("Saver");
  auto& saver = obj.AddComponent<SaveChildMeshColliders>();
  EXPECT_EQ(saver.assetPath, "Assets/SavedMeshes/");
  // Both entry points are called directly, before any frame, and must leave neither an error nor a
  // moved object.
  saver.Save();
  saver.SaveMeshCollidersInChildren();
  world.Step(3);
  EXPECT_TRUE(world.Errors().empty());
  EXPECT_EQ(obj.transform().Position(), Vec3::Zero());
}
