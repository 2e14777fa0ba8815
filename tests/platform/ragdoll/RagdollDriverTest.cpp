#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/math/Mathf.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"
#include "core/physics/Physics.h"
#include "platform/ragdoll/Ragdoll.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace ragdoll;
using testing_support::TestWorld;

namespace {

// Pushes a move point as the match does: every frame after the updates, an
// impulse of direction x frame time x 100 while pushing.
class StrokePusher : public Behaviour {
 public:
  Ref<Rigidbody> target;
  Vec3 direction;
  float seconds = 0.0f;  // push time left
  void LateUpdate() override {
    if (seconds <= 0.0f) return;
    target->AddForce(direction.Normalized() * (Time::DeltaTime() * 100.0f), ForceMode::Impulse);
    seconds -= Time::DeltaTime();
  }
};

float TiltDegrees(const SceneObject& bone) { return Vec3::Angle(bone.transform().Up(), Vec3::Up()); }

struct Pose {
  std::vector<Vec3> positions;
  std::vector<Quat> rotations;
};

Pose PoseOf(const Ragdoll& doll) {
  Pose p;
  for (const auto& b : doll.bones) {
    p.positions.push_back(b->transform().Position());
    p.rotations.push_back(b->transform().Rotation());
  }
  return p;
}

// Signed bend of a hinged bone against its parent about the rig's x axis, degrees.
float BendDegrees(const Ragdoll& doll, const char* bone, const char* parent) {
  const Quat rel = Quat::Inverse(doll.Bone(parent).transform().Rotation()) * doll.Bone(bone).transform().Rotation();
  return RotationError(Quat::Identity(), rel).x * Mathf::Rad2Deg;
}

struct RagdollDriverTest : ::testing::Test {
  TestWorld world;
  void SetUp() override { Physics::SetGravity({0, -0.05f, 0}); }
  StrokePusher& Push(const Ragdoll& doll, Vec3 direction, float seconds) {
    auto& pusher = CreateObject("Pusher").AddComponent<StrokePusher>();
    pusher.target = &doll.MovePointBody();
    pusher.direction = direction;
    pusher.seconds = seconds;
    return pusher;
  }
};

}  // namespace

TEST(RotationError, ShortWayRoundAsAxisTimesAngle) {
  struct Case {
    Quat from, to;
    Vec3 expected;
  };
  const float pi = Mathf::PI;
  const Case cases[] = {
      {Quat::Identity(), Quat::AngleAxis(90, {0, 0, 1}), {0, 0, pi / 2}},
      {Quat::Identity(), Quat::AngleAxis(270, {0, 0, 1}), {0, 0, -pi / 2}},
      {Quat::AngleAxis(30, {1, 0, 0}), Quat::AngleAxis(-20, {1, 0, 0}), {-50 * Mathf::Deg2Rad, 0, 0}},
      {Quat::Euler(10, 20, 30), Quat::Euler(10, 20, 30), {0, 0, 0}},
      {Quat::Identity(), Quat::AngleAxis(0.001f, {0, 1, 0}), {0, 0.001f * Mathf::Deg2Rad, 0}},
  };
  for (const Case& c : cases) {
    const Vec3 v = RotationError(c.from, c.to);
    EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
  }
  // Applying the error turns `from` onto `to`.
  const Quat from = Quat::Euler(40, -70, 15), to = Quat::Euler(-5, 120, 60);
  const Vec3 v = RotationError(from, to);
  EXPECT_TRUE(ApproxEqual(Quat::AngleAxis(v.Magnitude() * Mathf::Rad2Deg, v) * from, to));
}

TEST_F(RagdollDriverTest, BuildsElevenBodiesAndTenJointsOnTheRig) {
  RagdollOptions opt;
  opt.boneLayer = 9;
  const Ragdoll doll = BuildRagdoll("player", {0, 0, 0}, opt);
  for (const auto& bone : doll.bones) EXPECT_EQ(bone->Layer(), 9);
  EXPECT_EQ(doll.rig->GetComponentsInChildren<Rigidbody>().size(), 11u);
  EXPECT_EQ(doll.rig->GetComponentsInChildren<HingeJoint>().size(), 4u);
  EXPECT_EQ(doll.rig->GetComponentsInChildren<ConeTwistJoint>().size(), 6u);
  EXPECT_EQ(doll.rig->GetComponent<RagdollDriver>(), doll.driver.Get());
  EXPECT_EQ(core::Find("player Root/MovePoint"), doll.movePoint.Get());
  EXPECT_FALSE(doll.movePoint->transform().IsChildOf(doll.rig->transform()));
  EXPECT_EQ(doll.MovePointBody().mass(), 10.0f);
  EXPECT_NEAR(doll.bones[0]->GetComponent<Rigidbody>()->mass(), HumanoidBones()[0].mass, 1e-6f);
}

// Left alone, the driven body keeps its rest pose: no self-collision or joint fight.
TEST_F(RagdollDriverTest, RestsStillWithoutPushes) {
  Physics::SetGravity({0, 0, 0});
  RagdollOptions turned;
  turned.rotation = Quat::Euler(0, 180, 0);
  const Ragdoll doll = BuildRagdoll("enemy", {1, 0, 2}, turned);
  const Pose before = PoseOf(doll);
  world.StepSeconds(3.0f);
  const Pose after = PoseOf(doll);
  for (size_t i = 0; i < before.positions.size(); ++i) {
    EXPECT_LT(Vec3::Distance(before.positions[i], after.positions[i]), 2e-3f) << HumanoidBones()[i].name;
    EXPECT_LT(Quat::Angle(before.rotations[i], after.rotations[i]), 0.5f) << HumanoidBones()[i].name;
  }
}

// A stroke's push (about 100 units of impulse per second) moves the move
// point, and within a second the pelvis has gone the same way, upright.
TEST_F(RagdollDriverTest, PelvisFollowsAPushedMovePointUpright) {
  for (const Vec3 dir : {Vec3{1, 0, 0}, Vec3{-1, 0.6f, 0}, Vec3{0.3f, -1, 0}, Vec3{0, 1, 0}}) {
    SCOPED_TRACE(dir.ToString());
    Engine::Reset();
    Physics::SetGravity({0, -0.05f, 0});
    const Ragdoll doll = BuildRagdoll("player", {0, 0, 0});
    const Vec3 pelvis0 = doll.Bone("Pelvis").transform().Position();
    const Vec3 point0 = doll.movePoint->transform().Position();
    const Bounds body0 = doll.body->bounds();
    Push(doll, dir, 0.5f);
    float worstTilt = 0;
    for (int f = 0; f < 60; ++f) {
      world.Step();
      worstTilt = std::max(worstTilt, TiltDegrees(doll.Bone("Chest")));
    }
    const Vec3 pointMove = doll.movePoint->transform().Position() - point0;
    const Vec3 pelvisMove = doll.Bone("Pelvis").transform().Position() - pelvis0;
    EXPECT_GT(Vec3::Dot(pointMove, dir.Normalized()), 0.5f);  // the push itself is visible
    EXPECT_GT(Vec3::Dot(pelvisMove, dir.Normalized()), 0.7f * pointMove.Magnitude());
    EXPECT_LT(Vec3::Angle(pelvisMove, pointMove), 10.0f);
    EXPECT_LT(worstTilt, 15.0f);
    // The drawn body goes along (its bake follows the bones).
    EXPECT_GT(Vec3::Dot(doll.body->bounds().center - body0.center, pelvisMove.Normalized()),
              0.7f * pelvisMove.Magnitude());
    // And settles on the move point once the push is over.
    world.StepSeconds(2.0f);
    EXPECT_LT(Vec3::Distance(doll.Bone("Pelvis").transform().Position(), doll.movePoint->transform().Position()),
              0.05f);
    EXPECT_LT(TiltDegrees(doll.Bone("Chest")), 3.0f);
  }
}

TEST_F(RagdollDriverTest, DisabledDriverLeavesTheBodyLimp) {
  const Ragdoll doll = BuildRagdoll("enemy", {0, 0, 0});
  doll.driver->SetEnabled(false);
  const Vec3 pelvis0 = doll.Bone("Pelvis").transform().Position();
  Push(doll, {1, 0, 0}, 0.5f);
  // A knock on the chest: limp, nothing turns it back.
  doll.Bone("Chest").GetComponent<Rigidbody>()->AddTorque({0, 0, 2}, ForceMode::VelocityChange);
  world.StepSeconds(2.0f);
  // 50 units of impulse on 10 kg with drag 6 carry the point 50 / 60 units.
  EXPECT_NEAR(doll.movePoint->transform().Position().x, 50.0f / 60.0f, 0.02f);
  EXPECT_LT(std::fabs(doll.Bone("Pelvis").transform().Position().x - pelvis0.x), 0.3f);
  EXPECT_LT(doll.Bone("Pelvis").transform().Position().y, pelvis0.y - 0.05f);  // drifting down under gravity
  EXPECT_GT(TiltDegrees(doll.Bone("Chest")), 10.0f);

  // Driven again, the same body stands back up on its move point.
  doll.driver->SetEnabled(true);
  world.StepSeconds(3.0f);
  EXPECT_LT(TiltDegrees(doll.Bone("Chest")), 3.0f);
  EXPECT_LT(Vec3::Distance(doll.Bone("Pelvis").transform().Position(), doll.movePoint->transform().Position()), 0.05f);
}

TEST_F(RagdollDriverTest, AllBodiesKinematicFreezeIt) {
  const Ragdoll doll = BuildRagdoll("player", {0, 0, 0});
  Push(doll, {0, 0.2f, 0}, 0.2f);
  world.StepSeconds(0.3f);  // moving when frozen
  for (Rigidbody* rb : doll.rig->GetComponentsInChildren<Rigidbody>()) rb->SetIsKinematic(true);
  const Pose frozen = PoseOf(doll);
  Push(doll, {1, 0, 0}, 0.5f);
  world.StepSeconds(1.0f);
  const Pose later = PoseOf(doll);
  for (size_t i = 0; i < frozen.positions.size(); ++i) {
    EXPECT_EQ(frozen.positions[i], later.positions[i]) << HumanoidBones()[i].name;
    EXPECT_TRUE(ApproxEqual(frozen.rotations[i], later.rotations[i])) << HumanoidBones()[i].name;
  }
  EXPECT_TRUE(world.Errors().empty());
  // Released, it catches up with the move point that went on without it.
  for (Rigidbody* rb : doll.rig->GetComponentsInChildren<Rigidbody>()) rb->SetIsKinematic(false);
  world.StepSeconds(1.5f);
  EXPECT_LT(Vec3::Distance(doll.Bone("Pelvis").transform().Position(), doll.movePoint->transform().Position()), 0.1f);
}

// Elbows bend only forward and knees only back, each within its limit, when
// a limp limb is thrown hard either way.
TEST_F(RagdollDriverTest, HingesBendOneWayWithinLimits) {
  struct Case {
    const char* bone;
    const char* parent;
    float spin;         // angular velocity about +x given to the bone, rad/s
    float lo, hi;       // allowed bend, degrees (with solver slack)
    float reachBeyond;  // the bend must get beyond this (sign gives the side)
  };
  const Case cases[] = {
      {"LowerArm.L", "UpperArm.L", 7, -8, 145, 60},
      {"LowerArm.R", "UpperArm.R", -7, -8, 145, 0},
      {"LowerLeg.L", "UpperLeg.L", -7, -145, 8, -60},
      {"LowerLeg.R", "UpperLeg.R", 7, -145, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bone);
    Engine::Reset();
    Physics::SetGravity({0, 0, 0});
    const Ragdoll doll = BuildRagdoll("player", {0, 0, 0});
    doll.driver->SetEnabled(false);
    doll.Bone(c.bone).GetComponent<Rigidbody>()->SetAngularVelocity({c.spin, 0, 0});
    float lo = 0, hi = 0;
    for (int f = 0; f < 90; ++f) {
      world.Step();
      const float bend = BendDegrees(doll, c.bone, c.parent);
      lo = std::min(lo, bend);
      hi = std::max(hi, bend);
    }
    EXPECT_GE(lo, c.lo);
    EXPECT_LE(hi, c.hi);
    if (c.reachBeyond > 0) {
      EXPECT_GT(hi, c.reachBeyond);
    } else if (c.reachBeyond < 0) {
      EXPECT_LT(lo, c.reachBeyond);
    }
  }
}

// A copy of a whole ragdoll drives its own bodies toward its own move point.
TEST_F(RagdollDriverTest, InstantiatedCopyFollowsItsOwnMovePoint) {
  const Ragdoll doll = BuildRagdoll("player", {0, 0, 0});
  SceneObject& copyRoot = Instantiate(*doll.root, Vec3{3, 0, 0}, Quat::Identity());
  Transform* copyPoint = copyRoot.transform().Find("MovePoint");
  Transform* copyPelvis = copyRoot.transform().Find("Dollrig/Pelvis");
  ASSERT_TRUE(copyPoint && copyPelvis);
  const auto* copyDriver = copyRoot.transform().Find("Dollrig")->sceneObject().GetComponent<RagdollDriver>();
  ASSERT_NE(copyDriver, nullptr);
  EXPECT_EQ(copyDriver->movePoint.Get(), copyPoint->sceneObject().GetComponent<Rigidbody>());
  EXPECT_EQ(copyDriver->muscles[0].body.Get(), copyPelvis->sceneObject().GetComponent<Rigidbody>());

  const Vec3 original0 = doll.Bone("Pelvis").transform().Position();
  copyPoint->sceneObject().GetComponent<Rigidbody>()->AddForce({0, 60, 0}, ForceMode::Impulse);
  world.StepSeconds(1.5f);
  EXPECT_GT(copyPelvis->Position().y, original0.y + 0.8f);  // the point goes 60 / (10 x 6) = 1 up
  EXPECT_NEAR(copyPelvis->Position().x, 3.0f, 0.05f);
  EXPECT_LT(Vec3::Distance(doll.Bone("Pelvis").transform().Position(), original0), 0.02f);
}

// A weapon in the hand: held through freezing and releasing the rig, let go
// when its body turns dynamic.
TEST_F(RagdollDriverTest, PropStaysInTheHandUntilItsBodyTurnsDynamic) {
  const Ragdoll doll = BuildRagdoll("player", {0, 0, 0});
  SceneObject& pipe = CreateObject("pipe_player");
  pipe.transform().SetPosition(HumanoidBones()[static_cast<size_t>(HumanoidBoneIndex("LowerArm.R"))].tail);
  pipe.AddComponent<BoxCollider>().SetIsTrigger(true);
  pipe.AddComponent<Rigidbody>().SetIsKinematic(true);
  HeldProp& held = AttachProp(doll, "LowerArm.R", pipe);
  EXPECT_EQ(pipe.transform().Parent(), &doll.root->transform());
  EXPECT_THROW(AttachProp(doll, "Hand", pipe), std::invalid_argument);

  const Transform& hand = doll.Bone("LowerArm.R").transform();
  auto gripOffset = [&] { return hand.InverseTransformPoint(pipe.transform().Position()); };
  const Vec3 grip = gripOffset();
  auto setRig = [&](bool kinematic) {
    for (Rigidbody* rb : doll.rig->GetComponentsInChildren<Rigidbody>()) rb->SetIsKinematic(kinematic);
  };
  setRig(true);
  world.StepSeconds(0.2f);
  setRig(false);
  Push(doll, {1, 1, 0}, 0.6f);
  float worst = 0;
  for (int f = 0; f < 60; ++f) {
    world.Step();
    worst = std::max(worst, Vec3::Distance(gripOffset(), grip));
  }
  EXPECT_TRUE(pipe.GetComponent<Rigidbody>()->isKinematic());
  EXPECT_TRUE(held.Holding());
  EXPECT_GT(hand.Position().x, 0.5f);
  EXPECT_LT(worst, 0.06f);  // at most one physics step behind the hand

  // The hit: detached, solid, dynamic; it flies on with the hand's last
  // velocity while the body turns back.
  pipe.transform().SetParent(nullptr, true);
  pipe.GetComponent<BoxCollider>()->SetIsTrigger(false);
  pipe.GetComponent<Rigidbody>()->SetIsKinematic(false);
  EXPECT_FALSE(held.Holding());
  const Vec3 dropped = pipe.transform().Position();
  Push(doll, {-1, 0, 0}, 0.6f);
  world.StepSeconds(1.0f);
  EXPECT_GT(Vec3::Distance(gripOffset(), grip), 0.5f);
  EXPECT_GT(pipe.transform().Position().x, dropped.x);
  EXPECT_LT(hand.Position().x, dropped.x - 1.0f);
}

// Built by a scene builder, where bodies enter the physics world only after
// the whole scene exists, the body drives just the same.
TEST_F(RagdollDriverTest, WorksWhenBuiltInASceneBuilder) {
  Ragdoll doll;
  world.Load("game", [&] {
    Physics::SetGravity({0, 0, 0});
    doll = BuildRagdoll("enemy", {0, 0, 0});
  });
  EXPECT_EQ(Physics::JointCount(), 10);
  const Pose rest = PoseOf(doll);
  world.StepSeconds(2.0f);  // the rest pose is the driver's target: nothing moves
  const Pose later = PoseOf(doll);
  for (size_t i = 0; i < rest.positions.size(); ++i)
    EXPECT_LT(Vec3::Distance(rest.positions[i], later.positions[i]), 2e-3f) << HumanoidBones()[i].name;
  Push(doll, {0, 1, 0}, 0.5f);
  world.StepSeconds(1.0f);
  EXPECT_GT(doll.Bone("Pelvis").transform().Position().y, 0.95f + 0.5f);
  EXPECT_LT(TiltDegrees(doll.Bone("Chest")), 10.0f);
}
