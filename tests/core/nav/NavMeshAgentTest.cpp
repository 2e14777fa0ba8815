/*
 * Sends one agent along paths through the frames of a test world and checks how it speeds up,
 * brakes, halts and resumes. The fixture gives each test a fresh walker at height 0.5; a test sets
 * a destination, steps the world, then reads the agent's velocity and remaining distance and the
 * walker's transform. Motion along a path comes from the steps, while Warp and ResetPath are
 * checked straight after the call, with no step between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/nav/NavMeshAgent.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

struct NavTest : ::testing::Test {
  // Stays the first member: members initialise in order, so the world exists before the walker is
  // created.
  TestWorld world;
  SceneObject& walker = CreateObject("Walker");
  NavMeshAgent& agent = walker.AddComponent<NavMeshAgent>();
  NavTest() { walker.transform().SetPosition({0, 0.5f, 0}); }

  // Steps until the agent has been still for a few frames (or the time runs out);
  // returns the largest x seen.
  float RunToRest(float maxSeconds = 20.0f) {
    float maxX = walker.transform().Position().x;
    int still = 0;
    // At 60 frames a second the default 20 s allows 1200 frames, which bounds the loop if the
    // agent never comes to rest.
    for (int f = 0; f < static_cast<int>(maxSeconds * 60) && still < 5; ++f) {
      world.Step();
      maxX = std::max(maxX, walker.transform().Position().x);
      // Only an exactly zero velocity counts, and any motion restarts the count, so a single still
      // frame does not end the run.
      still = agent.velocity().SqrMagnitude() == 0.0f ? still + 1 : 0;
    }
    return maxX;
  }
};

}  // namespace

TEST_F(NavTest, ReachesTheDestinationOnItsOwnHeight) {
  EXPECT_FALSE(agent.hasPath());
  EXPECT_EQ(agent.remainingDistance(), 0.0f);
  struct Case {
    bool autoBraking;
    float stopping;
  };
  for (Case c : {Case{true, 0.0f}, Case{false, 0.0f}, Case{true, 1.0f}, Case{false, 1.0f}}) {
    SCOPED_TRACE(std::string(c.autoBraking ? "braking" : "no braking") + " stop " + std::to_string(c.stopping));
    // Drops the path and speed left by the previous case, so every case starts from rest at x = 0.
    agent.Warp({0, 0.5f, 0});
    agent.SetAutoBraking(c.autoBraking);
    agent.SetStoppingDistance(c.stopping);
    agent.SetDestination({10, 3, 0});
    EXPECT_EQ(agent.destination(), (Vec3{10, 0.5f, 0}));
    EXPECT_FLOAT_EQ(agent.remainingDistance(), 10.0f);
    const float maxX = RunToRest();
    const Vec3 p = walker.transform().Position();
    EXPECT_LE(maxX, 10.0f);  // never past the end of the path
    EXPECT_EQ(p.y, 0.5f);
    // Braking ahead stops at the stopping distance; without it the agent
    // brakes from full speed there and slides on toward the destination.
    if (c.autoBraking || c.stopping == 0.0f)
      EXPECT_NEAR(agent.remainingDistance(), c.stopping, 0.05f);
    else
      EXPECT_LT(agent.remainingDistance(), c.stopping);
    EXPECT_TRUE(agent.hasPath());
  }
}

TEST_F(NavTest, PathIsPendingForTheFrameItWasSetAndSpeedBuildsUp) {
  struct Setter : Behaviour {
    NavMeshAgent* agent = nullptr;
    bool pendingSeen = false;
    void Update() override {
      // Sets the path once, during the second frame, so the pending flag can be read inside that
      // frame and again after it.
      if (Time::FrameCount() != 2) return;
      agent->SetDestination({0, 0, 20});
      pendingSeen = agent->pathPending();
    }
  };
  Setter& s = walker.AddComponent<Setter>();
  s.agent = &agent;
  world.Step(2);
  EXPECT_TRUE(s.pendingSeen);
  EXPECT_TRUE(agent.pathPending());
  world.Step();
  EXPECT_FALSE(agent.pathPending());
  // 0.25 s at acceleration 8 from rest: speed 2.
  world.StepSeconds(0.25f - 1.0f / 60.0f);
  // The single Step above supplied the first 1/60 s. The tolerance is a little more than one
  // frame's gain, 8 / 60 = 0.133.
  EXPECT_NEAR(agent.velocity().Magnitude(), 2.0f, 0.15f);
  EXPECT_NEAR(agent.velocity().x, 0.0f, 1e-4f);
  world.StepSeconds(1.0f);
  // After 1.25 s acceleration alone would give 8 x 1.25 = 10, so this checks the cap at the
  // agent's speed.
  EXPECT_NEAR(agent.velocity().Magnitude(), agent.speed(), 1e-3f);
  // Turned toward its motion at 120 degrees per second: facing +z at once here.
  EXPECT_GT(Vec3::Dot(walker.transform().Forward(), {0, 0, 1}), 0.999f);
}

TEST_F(NavTest, StoppedFlagBrakesAndResumes) {
  // With automatic braking off, the slowing below can only come from the stopped flag.
  agent.SetAutoBraking(false);
  agent.SetUpdateRotation(false);
  const Quat start = walker.transform().Rotation();
  agent.SetDestination({0, 0, 10});
  world.StepSeconds(1.5f);
  agent.SetIsStopped(true);
  world.Step();
  const float braking = agent.velocity().Magnitude();
  EXPECT_LT(braking, agent.speed());
  world.StepSeconds(1.0f);
  EXPECT_EQ(agent.velocity().SqrMagnitude(), 0.0f);
  const float left = agent.remainingDistance();
  EXPECT_GT(left, 0.0f);
  world.StepSeconds(0.5f);
  // Exact equality: a stopped agent keeps its path but must not creep along it.
  EXPECT_EQ(agent.remainingDistance(), left);
  agent.SetIsStopped(false);
  world.StepSeconds(5.0f);
  EXPECT_NEAR(agent.remainingDistance(), 0.0f, 1e-4f);
  EXPECT_EQ(walker.transform().Rotation(), start);
}

TEST_F(NavTest, WarpResetPathAndSimulatedPosition) {
  agent.SetDestination({5, 0, 0});
  world.StepSeconds(0.5f);
  EXPECT_TRUE(agent.Warp({-3, 0.5f, 2}));
  EXPECT_FALSE(agent.hasPath());
  EXPECT_EQ(agent.velocity(), Vec3::Zero());
  EXPECT_EQ(walker.transform().Position(), (Vec3{-3, 0.5f, 2}));
  EXPECT_EQ(agent.destination(), walker.transform().Position());

  agent.SetUpdatePosition(false);
  agent.SetDestination({-3, 0, 12});
  world.StepSeconds(1.0f);
  EXPECT_EQ(walker.transform().Position(), (Vec3{-3, 0.5f, 2}));
  // The simulated position started at z = 2 and moves on while the transform stays behind.
  EXPECT_GT(agent.nextPosition().z, 3.0f);
  agent.ResetPath();
  EXPECT_EQ(agent.remainingDistance(), 0.0f);

  NavMeshAgent& copy = *Instantiate(walker).GetComponent<NavMeshAgent>();
  EXPECT_EQ(copy.speed(), agent.speed());
  // Updating the position is on by default, as the other tests rely on, so false here must have
  // been copied.
  EXPECT_FALSE(copy.updatePosition());
}
