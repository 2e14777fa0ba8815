/*
 * Checks physics joints by stepping a simulated world and comparing where the bodies end up with
 * simple geometry. The tests share one fixture, whose world advances the simulation, and a helper
 * that builds a hinged pendulum. Bodies and joints are set up first, then stepped, and positions
 * are read back through the transforms. The hinge and cone tests check on every frame that the
 * link holds, while the last test checks that instantiating a template connects the copied joint
 * to the copied body.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/math/Mathf.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "tests/core/physics/PhysicsTestSupport.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace physics_test;
using testing_support::TestWorld;

namespace {

struct JointTest : ::testing::Test {
  TestWorld world;
};

// A small 1 kg block at `at`, hinged to the world at the origin about z.
SceneObject& MakePendulum(Vec3 at) {
  SceneObject& bob = CreateObject("Bob");
  bob.transform().SetPosition(at);
  bob.AddComponent<BoxCollider>().SetSize({0.2f, 0.2f, 0.2f});
  HingeJoint& hinge = bob.AddComponent<HingeJoint>();
  // The anchor is in the bob's own space. With no rotation or scale, a bob at (1, 0, 0) gets
  // anchor (-1, 0, 0), which lands on the world origin.
  hinge.SetAnchor(-at);
  hinge.SetAxis({0, 0, 1});
  return bob;
}

}  // namespace

TEST_F(JointTest, HingeKeepsItsBodyOnTheCircleAndWithinLimits) {
  SceneObject& bob = MakePendulum({1, 0, 0});
  ASSERT_NE(bob.GetComponent<Rigidbody>(), nullptr);  // added by the joint
  EXPECT_EQ(Physics::JointCount(), 1);
  float lowest = 0;
  for (int i = 0; i < 120; ++i) {
    world.Step();
    const Vec3 p = bob.transform().Position();
    ASSERT_NEAR(p.Magnitude(), 1.0f, 0.02f) << "frame " << i;
    ASSERT_NEAR(p.z, 0.0f, 1e-3f);
    lowest = std::min(lowest, p.y);
  }
  EXPECT_LT(lowest, -0.95f);  // swung through the bottom

  struct Case {
    JointLimits limits;
    float restingAngle;  // degrees about +z where the bob comes to rest
  } cases[] = {{{-30, 30}, -30}, {{0, 45}, 0}, {{-60, -20}, -60}};
  for (const Case& c : cases) {
    Engine::Reset();
    SceneObject& b = MakePendulum({1, 0, 0});
    HingeJoint& hinge = *b.GetComponent<HingeJoint>();
    hinge.SetUseLimits(true);
    hinge.SetLimits(c.limits);
    // Drag drains the swing, so the bob is at rest when its angle is read.
    b.GetComponent<Rigidbody>()->SetAngularDrag(2);
    world.StepSeconds(4.0f);
    const Vec3 p = b.transform().Position();
    EXPECT_NEAR(std::atan2(p.y, p.x) * Mathf::Rad2Deg, c.restingAngle, 3.0f) << c.limits.min << " " << c.limits.max;
  }
  EXPECT_THROW(MakePendulum({1, 0, 0}).GetComponent<HingeJoint>()->SetLimits({10, -10}), std::invalid_argument);
}

TEST_F(JointTest, ConeTwistHoldsTheAnchorAndLimitsTheSwing) {
  SceneObject& upper = CreateObject("Upper");
  upper.AddComponent<BoxCollider>();
  upper.AddComponent<Rigidbody>().SetIsKinematic(true);
  SceneObject& lower = CreateObject("Lower");
  lower.transform().SetPosition({0, -1.2f, 0});
  lower.AddComponent<BoxCollider>().SetSize({0.3f, 1, 0.3f});
  ConeTwistJoint& joint = lower.AddComponent<ConeTwistJoint>();
  joint.SetConnectedBody(upper.GetComponent<Rigidbody>());
  // The upper box ends at y = -0.5 and the lower one starts at -0.7, so the pivot sits in the gap
  // and the boxes can swing without touching at rest.
  joint.SetAnchor({0, 0.6f, 0});  // between the two, at y = -0.6
  joint.SetAxis({0, 1, 0});
  joint.SetSwingAxis({1, 0, 0});
  joint.SetSwing1Limit(30);
  joint.SetSwing2Limit(30);
  lower.GetComponent<Rigidbody>()->AddForce({3, 0, 1}, ForceMode::Impulse);
  float widest = 0;
  for (int i = 0; i < 180; ++i) {
    world.Step();
    const Vec3 anchor = lower.transform().TransformPoint({0, 0.6f, 0});
    ASSERT_LT((anchor - Vec3(0, -0.6f, 0)).Magnitude(), 0.03f) << "frame " << i;
    // The upper body is kinematic and never turns, so the tilt from world up is the swing itself.
    widest = std::max(widest, Vec3::Angle(lower.transform().Up(), Vec3::Up()));
  }
  EXPECT_GT(widest, 20.0f);  // the push swung it
  EXPECT_LT(widest, 36.0f);  // the cone held it

  // Every body kinematic freezes the jointed set; releasing it lets it swing on.
  Rigidbody& rb = *lower.GetComponent<Rigidbody>();
  rb.SetIsKinematic(true);
  const Vec3 frozen = lower.transform().Position();
  world.StepSeconds(1.0f);
  EXPECT_EQ(lower.transform().Position(), frozen);
  rb.SetIsKinematic(false);
  // The push must follow the release, because a kinematic body ignores forces.
  rb.AddForce({0, 0, -3}, ForceMode::Impulse);
  world.StepSeconds(0.2f);
  EXPECT_GT((lower.transform().Position() - frozen).Magnitude(), 0.05f);
  EXPECT_LT((lower.transform().TransformPoint({0, 0.6f, 0}) - Vec3(0, -0.6f, 0)).Magnitude(), 0.03f);
}

TEST_F(JointTest, CopiedJointsConnectToTheCopiedBodies) {
  SceneObject& templ = Engine::CreateTemplate("Arm");
  templ.AddComponent<BoxCollider>();
  templ.AddComponent<Rigidbody>().SetIsKinematic(true);
  SceneObject& hand = CreateObject("Hand", &templ.transform());
  hand.transform().SetLocalPosition({0, -1.5f, 0});
  hand.AddComponent<BoxCollider>();
  hand.AddComponent<Rigidbody>();
  ConeTwistJoint& j = hand.AddComponent<ConeTwistJoint>();
  j.SetConnectedBody(templ.GetComponent<Rigidbody>());
  j.SetAnchor({0, 0.75f, 0});
  // Templates are not simulated, so their joint does not count until a copy is made.
  EXPECT_EQ(Physics::JointCount(), 0);

  SceneObject& copy = Instantiate(templ, Vec3{5, 0, 0}, Quat::Identity());
  SceneObject& copiedHand = copy.transform().Find("Hand")->sceneObject();
  EXPECT_EQ(copiedHand.GetComponent<ConeTwistJoint>()->connectedBody(), copy.GetComponent<Rigidbody>());
  EXPECT_EQ(Physics::JointCount(), 1);
  world.StepSeconds(2.0f);
  // It hangs from the copied arm, not from the template.
  EXPECT_NEAR(copiedHand.transform().Position().x, 5.0f, 0.05f);
  EXPECT_NEAR(copiedHand.transform().Position().y, -1.5f, 0.05f);
}
