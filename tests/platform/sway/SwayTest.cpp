#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Quat.h"
#include "platform/sway/BoneSway.h"
#include "platform/sway/SwayChain.h"
#include "tests/support/TestWorld.h"

namespace {

using core::Quat;
using core::Vec3;
using sway::Pose;
using sway::SwayChain;

constexpr float kStep = 0.02f;

std::vector<Pose> StraightChain(int nodes, float edge) {
  return std::vector<Pose>(static_cast<size_t>(nodes), Pose{{0.0f, edge, 0.0f}, Quat::Identity()});
}

SwayChain MakeChain(int nodes, float amount, float rapidity, const Pose& base = {}) {
  SwayChain chain;
  chain.SetSimulatorAmount(amount);
  chain.SetMusclesRapidity(rapidity);
  chain.Reset(StraightChain(nodes, 0.5f), base);
  return chain;
}

float Deviation(const SwayChain& chain, int node) {
  return (chain.Poses()[static_cast<size_t>(node)].position - chain.RestPoses()[static_cast<size_t>(node)].position)
      .Magnitude();
}

TEST(SwayChainTest, StrengthZeroKeepsTheChainRigidWhileTheBaseAcceleratesAndTurns) {
  SwayChain chain = MakeChain(6, 0.0f, 0.5f);
  Vec3 velocity;
  Pose base;
  for (int step = 0; step < 200; ++step) {
    velocity += Vec3(3.0f, 0.0f, -1.0f) * kStep;
    base.position += velocity * kStep;
    base.rotation = Quat::Euler(0.0f, step * 1.5f, 0.0f);
    chain.Step(base, kStep);
    Pose parent = base;
    for (int i = 0; i < chain.NodeCount(); ++i) {
      const Pose& node = chain.Poses()[static_cast<size_t>(i)];
      const Vec3 expected = parent.position + parent.rotation * Vec3(0.0f, 0.5f, 0.0f);
      ASSERT_LT((node.position - expected).Magnitude(), 1e-4f) << "step " << step << " node " << i;
      ASSERT_TRUE(core::ApproxEqual(node.rotation, base.rotation)) << "step " << step << " node " << i;
      parent = node;
    }
  }
}

// The base speeds up sideways to 2 units/s, runs, and stops dead.
TEST(SwayChainTest, TopTrailsTheBaseUnderAccelerationAndIsBackWithinOneCentimetreInThreeSeconds) {
  SwayChain chain = MakeChain(10, 1.0f, 0.5f);
  Pose base;
  float speed = 0.0f;
  float mostLag = 0.0f;
  for (int step = 0; step < 50; ++step) {  // 1 s: 0.5 s at 4 units/s^2, then 2 units/s
    speed = std::min(2.0f, speed + 4.0f * kStep);
    base.position.x += speed * kStep;
    chain.Step(base, kStep);
    const Vec3 top = chain.Poses().back().position;
    const Vec3 restTop = chain.RestPoses().back().position;
    mostLag = std::max(mostLag, restTop.x - top.x);
    if (step < 25) {
      EXPECT_LT(top.x, restTop.x) << "step " << step;  // behind while pulled along
    }
    EXPECT_LT(top.y, restTop.y + 1e-4f);  // the links keep their length
  }
  EXPECT_GT(mostLag, 0.2f);  // a visible lean of a 5-unit stack

  // Stopped: it swings past the rest pose, then settles.
  float overshoot = 0.0f;
  int lastAway = -1;  // last step more than 1 cm from rest
  for (int step = 0; step < 500; ++step) {
    chain.Step(base, kStep);
    overshoot = std::max(overshoot, chain.Poses().back().position.x - chain.RestPoses().back().position.x);
    if (Deviation(chain, 9) >= 0.01f) lastAway = step;
  }
  EXPECT_GT(overshoot, 0.01f);
  EXPECT_LT((lastAway + 1) * kStep, 3.0f);
}

struct EnergyCase {
  int nodes;
  float rapidity;
  float amount;
};

class SwayEnergyTest : public testing::TestWithParam<EnergyCase> {};

// Kicked once, then left alone with the base still: the energy never rises
// above the kick's and dies out; shaken for 10,000 steps it stays bounded.
TEST_P(SwayEnergyTest, EnergyDoesNotGrowOverTenThousandSteps) {
  const EnergyCase c = GetParam();
  SwayChain chain = MakeChain(c.nodes, c.amount, c.rapidity);
  Pose base;
  base.position = {0.3f, 0.0f, -0.2f};  // a jump: every spring stretched at once
  chain.Step(base, kStep);
  chain.Step(base, kStep);  // energy is measured against the base, still from here on
  const float kick = chain.Energy();
  ASSERT_GT(kick, 0.0f);
  float most = kick;
  for (int step = 0; step < 10000; ++step) {
    chain.Step(base, kStep);
    most = std::max(most, chain.Energy());
    ASSERT_TRUE(std::isfinite(chain.Poses().back().position.x));
  }
  EXPECT_LE(most, kick * 1.0001f);
  EXPECT_LT(chain.Energy(), kick * 1e-6f);

  SwayChain shaken = MakeChain(c.nodes, c.amount, c.rapidity);
  float early = 0.0f;
  float late = 0.0f;
  for (int step = 0; step < 10000; ++step) {
    const float t = step * kStep;
    Pose moving;
    moving.position = {0.5f * std::sin(2.0f * t), 0.0f, 0.3f * std::sin(3.1f * t)};
    moving.rotation = Quat::Euler(0.0f, 20.0f * std::sin(1.3f * t), 0.0f);
    shaken.Step(moving, kStep);
    if (step >= 1000 && step < 3000) early = std::max(early, shaken.Energy());
    if (step >= 8000) late = std::max(late, shaken.Energy());
  }
  EXPECT_LE(late, early * 1.05f);
}

INSTANTIATE_TEST_SUITE_P(Chains, SwayEnergyTest,
                         testing::Values(EnergyCase{1, 0.0f, 1.0f}, EnergyCase{1, 1.0f, 1.0f},
                                         EnergyCase{2, 0.5f, 0.5f}, EnergyCase{10, 0.0f, 1.0f},
                                         EnergyCase{10, 1.0f, 1.0f}, EnergyCase{50, 0.0f, 1.0f},
                                         EnergyCase{50, 0.5f, 0.5f}, EnergyCase{50, 1.0f, 1.0f}));

TEST(SwayChainTest, FrequencyRisesWithRapidityAndIsClamped) {
  EXPECT_FLOAT_EQ(SwayChain::Frequency(0.0f), 2.0f);
  EXPECT_FLOAT_EQ(SwayChain::Frequency(1.0f), 20.0f);
  EXPECT_FLOAT_EQ(SwayChain::Frequency(-1.0f), 2.0f);
  EXPECT_FLOAT_EQ(SwayChain::Frequency(2.0f), 20.0f);
  // A quicker chain is back at rest sooner after the same jolt.
  auto settle = [](float rapidity) {
    SwayChain chain = MakeChain(5, 1.0f, rapidity);
    Pose base;
    base.position.x = 0.4f;
    int step = 0;
    do {
      chain.Step(base, kStep);
    } while (Deviation(chain, 4) > 1e-3f && ++step < 2000);
    return step;
  };
  EXPECT_LT(settle(1.0f), settle(0.0f));
}

// Through the engine: the component moves real node transforms each physics step.
TEST(BoneSwayTest, MovesTheNodesEachPhysicsStepAndKeepsThemOnTheirParents) {
  testing_support::TestWorld world;
  core::SceneObject& base = core::CreateObject("base");
  std::vector<core::Ref<core::Transform>> nodes;
  core::Transform* parent = &base.transform();
  for (int i = 0; i < 4; ++i) {
    core::SceneObject& node = core::CreateObject("Node" + std::to_string(i), parent);
    node.transform().SetLocalPosition({0.0f, 0.4f, 0.0f});
    nodes.emplace_back(node.transform());
    parent = &node.transform();
  }
  core::SceneObject& holder = core::CreateObject("Bone");
  auto& sway = holder.AddComponent<sway::BoneSway>();
  sway.SetSimulatorAmount(1.0f);
  sway.SetMusclesRapidity(0.5f);
  sway.SetNodes(nodes);
  world.Step(2);

  float lag = 0.0f;
  for (int frame = 0; frame < 30; ++frame) {
    base.transform().SetPosition(base.transform().Position() + Vec3(0.05f, 0.0f, 0.0f));
    world.Step();
    lag = std::max(lag, base.transform().Position().x - nodes.back()->Position().x);
  }
  EXPECT_GT(lag, 0.05f);       // the top trails the base
  for (int i = 1; i < 4; ++i)  // links keep their length
    EXPECT_NEAR(nodes[i]->LocalPosition().Magnitude(), 0.4f, 1e-4f);

  world.StepSeconds(6.0f);
  for (int i = 0; i < 4; ++i) EXPECT_LT((nodes[i]->LocalPosition() - Vec3(0.0f, 0.4f, 0.0f)).Magnitude(), 1e-3f);

  // Strength 0 holds the rest pose whatever the base does.
  sway.SetSimulatorAmount(0.0f);
  base.transform().SetPosition({5.0f, 0.0f, 0.0f});
  world.Step(3);
  EXPECT_LT((nodes.back()->Position() - Vec3(5.0f, 1.6f, 0.0f)).Magnitude(), 1e-4f);
  EXPECT_TRUE(world.Errors().empty());
}

}  // namespace
