#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/input/Input.h"
#include "core/physics/Rigidbody.h"
#include "core/ui/Screen.h"
#include "kits/stack/PlayerMove.h"
#include "kits/stack/UserInputEntity.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Vec3;

// Calls DetectInput once per frame, in Update like its owners.
class EntityDriver : public core::Behaviour {
 public:
  UserInput::UserInputEntity entity;
  void Update() override { entity.DetectInput(); }
};

// The 1500-pixel screen: 0.5 reference pixels per screen pixel.
struct WideScreen : testing::Test {
  WideScreen() { core::Screen::SetResolution(1500, 2000); }
  testing_support::TestWorld world;
  testing_support::ScriptedInput input;
};

TEST_F(WideScreen, CentreTrailsTheFingerByTheRadiusAndDirectionHoldsUntilTheFingerPassesIt) {
  auto& driver = core::CreateObject("input").AddComponent<EntityDriver>();
  const UserInput::UserInputEntity& e = driver.entity;
  EXPECT_FLOAT_EQ(e.InputCoefficient(), 0.5f);
  world.Step(2);

  input.Press({400, 1000});
  world.Step();
  EXPECT_TRUE(e.InputStarted());
  EXPECT_EQ(e.GetInputDelta(), Vec3::Zero());  // the press frame: no deflection
  EXPECT_EQ(e.InputCenter(), Vec3(400, 1000, 0));

  input.Move({1000, 1000});  // 300 reference pixels to the right
  world.Step();
  EXPECT_EQ(e.InputCenter(), Vec3(800, 1000, 0));  // 200 reference (400 screen) pixels right of the press
  EXPECT_FLOAT_EQ(e.GetInputDelta().x, 100.0f);
  EXPECT_FLOAT_EQ(e.InputPosition().x - e.InputCenter().x, 200.0f);  // 200 screen pixels behind

  input.Move({980, 1000});  // 10 reference pixels back
  world.Step();
  EXPECT_EQ(e.InputCenter(), Vec3(800, 1000, 0));
  EXPECT_FLOAT_EQ(e.GetInputDelta().x, 90.0f);  // still to the right

  input.Move({980, 1060});  // (90, 30) reference pixels: inside the radius, the centre stays
  world.Step();
  EXPECT_EQ(e.InputCenter(), Vec3(800, 1000, 0));

  input.Release();
  world.Step();
  EXPECT_FALSE(e.InputStarted());
  EXPECT_EQ(e.GetInputDelta(), Vec3::Zero());
  EXPECT_EQ(e.InputCenter(), Vec3(800, 1000, 0));  // both points keep their last values
  EXPECT_EQ(e.InputPosition(), Vec3(980, 1060, 0));

  input.Press({100, 300});  // a new press elsewhere restarts the centre there
  world.Step();
  EXPECT_EQ(e.InputCenter(), Vec3(100, 300, 0));
  EXPECT_EQ(e.GetInputDelta(), Vec3::Zero());
}

TEST(UserInputEntityTest, CoefficientIsTakenOnceFromTheScreenWidth) {
  testing_support::TestWorld world;
  UserInput::UserInputEntity atDefault;
  EXPECT_FLOAT_EQ(atDefault.InputCoefficient(), 750.0f / 1080.0f);
  core::Screen::SetResolution(750, 1334);
  EXPECT_FLOAT_EQ(atDefault.InputCoefficient(), 750.0f / 1080.0f);
  EXPECT_FLOAT_EQ(UserInput::UserInputEntity().InputCoefficient(), 1.0f);
  EXPECT_EQ(atDefault.GetInputDelta(), Vec3::Zero());  // idle
}

struct PlayerMoveTest : WideScreen {
  PlayerMoveTest() {
    core::SceneObject& carrier = core::CreateObject("carrier");
    body = &carrier.AddComponent<core::Rigidbody>();
    body->SetUseGravity(false);
    move = &carrier.AddComponent<StackCore::PlayerMove>();
    move->_player = body;
    world.Step(2);
  }
  core::Rigidbody* body = nullptr;
  StackCore::PlayerMove* move = nullptr;
};

TEST_F(PlayerMoveTest, PressFrameLeavesVelocityAndFacingAlone) {
  body->SetVelocity({0.0f, 0.0f, 0.5f});
  const core::Quat facing = move->transform().Rotation();
  input.Press({700, 900});
  world.Step();
  EXPECT_EQ(body->velocity(), Vec3(0.0f, 0.0f, 0.5f));
  EXPECT_EQ(move->transform().Rotation(), facing);
}

TEST_F(PlayerMoveTest, SmallAndLargeDragsGiveTheSameSpeedWithNoVerticalVelocity) {
  struct Drag {
    core::Vec2 to;  // from a press at (700, 900); 2 screen pixels per reference pixel
    Vec3 direction;
  };
  const Drag drags[] = {
      {{800, 900}, {1, 0, 0}},                    // 50 right
      {{1300, 900}, {1, 0, 0}},                   // 300 right
      {{700, 1500}, {0, 0, 1}},                   // 300 up: world +z
      {{600, 800}, Vec3(-1, 0, -1).Normalized()}  // 50 down-left, diagonal
  };
  for (const Drag& d : drags) {
    body->SetVelocity({0.0f, -3.0f, 0.0f});
    input.Press({700, 900}).Move(d.to, 0, 1);
    world.Step(3);
    const Vec3 v = body->velocity();
    EXPECT_NEAR(v.Magnitude(), 2.0f, 1e-5f) << d.to.x << "," << d.to.y;
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_LT((v.Normalized() - d.direction).Magnitude(), 1e-5f);
    EXPECT_LT((move->transform().Forward() - d.direction).Magnitude(), 1e-5f);  // faces the drag

    // Released: velocity is the physics' own again.
    input.Release();
    world.Step();
    body->SetVelocity({0.0f, 0.0f, -0.25f});
    world.Step(3);
    EXPECT_EQ(body->velocity(), Vec3(0.0f, 0.0f, -0.25f));
  }
}

}  // namespace
