#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "slicing/EnumeratorExecuteManager.h"
#include "slicing/EnumeratorExecuteUpdater.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter::Demo;

namespace {

constexpr const char* kUpdaterName = "MeshCutter.Demo.EnumeratorExecuteUpdater";

// The world's engine reset empties the queues.
using QueueWorld = testing_support::TestWorld;

std::vector<SceneObject*> Updaters() {
  std::vector<SceneObject*> out;
  for (SceneObject* o : Engine::AllObjects())
    if (o->Name() == kUpdaterName) out.push_back(o);
  return out;
}

// Records each step it takes as "<name><step>", one step per frame.
Job Steps(std::vector<std::string>& log, std::string name, int steps) {
  for (int i = 0; i < steps; ++i) {
    log.push_back(name + std::to_string(i));
    if (i + 1 < steps) co_await NextFrame{};
  }
}

Job Outer(std::vector<std::string>& log) {
  log.push_back("outer start");
  co_await Steps(log, "inner", 3);
  log.push_back("outer end " + std::to_string(Time::FrameCount()));
}

}  // namespace

TEST(EnumeratorExecuteManager, FirstPushCreatesOneUpdaterAtTheTopKeptAcrossLoads) {
  QueueWorld world;
  world.Load("one", [] { CreateObject("Holder"); });
  std::vector<std::string> log;
  EXPECT_TRUE(Updaters().empty());

  EnumeratorExecuteManager::Push(Steps(log, "a", 1000));
  ASSERT_EQ(Updaters().size(), 1u);
  SceneObject* updater = Updaters().front();
  EXPECT_EQ(updater->transform().Parent(), nullptr);
  EXPECT_EQ(updater->Slot(), SceneSlot::Persistent);
  EXPECT_EQ(EnumeratorExecuteUpdater::Instance(), updater->GetComponent<EnumeratorExecuteUpdater>());
  EXPECT_TRUE(log.empty());  // started in the next drain, not at push time

  world.Step(2);
  world.Load("two", [] { CreateObject("Other"); });
  EnumeratorExecuteManager::Push(Steps(log, "b", 1));
  world.Step();
  ASSERT_EQ(Updaters().size(), 1u);
  EXPECT_EQ(Updaters().front(), updater);
  // The first job kept running through the load; the second ran on the same updater.
  // (The drain runs in Update, before the frame's job step.)
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "b0", "a2"}));
}

TEST(EnumeratorExecuteManager, JobsStartInPushOrderInTheNextDrain) {
  QueueWorld world;
  std::vector<std::string> log;
  EnumeratorExecuteManager::Push(Steps(log, "x", 2));
  EnumeratorExecuteManager::Push(Steps(log, "y", 2));
  EnumeratorExecuteManager::Push(Steps(log, "z", 2));
  EXPECT_TRUE(EnumeratorExecuteManager::IsAny());
  world.Step();  // the updater was made outside a frame: it drains in this one
  EXPECT_EQ(log, (std::vector<std::string>{"x0", "y0", "z0"}));
  EXPECT_FALSE(EnumeratorExecuteManager::IsAny());
  world.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"x0", "y0", "z0", "x1", "y1", "z1"}));
}

TEST(EnumeratorExecuteManager, PushStopWaitsForAnUpdaterAndStopsAfterTheFirstStep) {
  QueueWorld world;
  std::vector<std::string> log;
  auto job = std::make_shared<Enumerator>(Steps(log, "s", 5));
  EnumeratorExecuteManager::PushStop(job);
  EXPECT_TRUE(Updaters().empty());
  world.Step(3);
  EXPECT_TRUE(EnumeratorExecuteManager::IsAnyStop());  // nobody drained it
  EXPECT_TRUE(log.empty());

  EnumeratorExecuteManager::Push(job);
  world.Step(3);
  EXPECT_EQ(log, std::vector<std::string>{"s0"});  // started, then stopped in the same drain
  EXPECT_TRUE(job->Started());
  EXPECT_FALSE(EnumeratorExecuteManager::IsAnyStop());
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}

TEST(EnumeratorExecuteManager, StopEndsOnlyJobsOfThisUpdater) {
  QueueWorld world;
  std::vector<std::string> log;
  EnumeratorPtr running = EnumeratorExecuteManager::Push(Steps(log, "r", 100));
  world.Step(2);
  EnumeratorExecuteUpdater& updater = *EnumeratorExecuteUpdater::Instance();
  // A second updater (a duplicate, removed at the end of the frame) did not start it: nothing.
  CreateObject("Second").AddComponent<EnumeratorExecuteUpdater>().Stop(running);
  updater.Stop(std::make_shared<Enumerator>(Steps(log, "never", 1)));  // never started: nothing
  updater.Stop(nullptr);
  world.Step();
  EXPECT_EQ(log.back(), "r2");
  updater.Stop(running);
  world.Step(2);
  EXPECT_EQ(log.back(), "r2");
  updater.Stop(running);  // already ended: nothing
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}

// One run or test must not leak its queued jobs into the next.
TEST(EnumeratorExecuteManager, EngineResetEmptiesBothQueues) {
  QueueWorld world;
  std::vector<std::string> log;
  EnumeratorPtr job = EnumeratorExecuteManager::Push(Steps(log, "a", 3));
  EnumeratorExecuteManager::PushStop(job);
  Engine::Reset();
  EXPECT_FALSE(EnumeratorExecuteManager::IsAny());
  EXPECT_FALSE(EnumeratorExecuteManager::IsAnyStop());
  world.Step(2);
  EXPECT_TRUE(log.empty());
}

TEST(EnumeratorExecuteManager, PopOnEmptyQueuesIsACallersErrorAndNullJobsAreRefused) {
  QueueWorld world;
#ifndef NDEBUG
  EXPECT_DEATH(EnumeratorExecuteManager::Pop(), "callers check IsAny first");
  EXPECT_DEATH(EnumeratorExecuteManager::PopStop(), "callers check IsAnyStop first");
#endif
  EXPECT_THROW(EnumeratorExecuteManager::Push(EnumeratorPtr()), std::invalid_argument);
  EXPECT_THROW(EnumeratorExecuteManager::PushStop(nullptr), std::invalid_argument);
  EXPECT_TRUE(Updaters().empty());
}

TEST(EnumeratorExecuteManager, AnInnerJobRunsToItsEndBeforeTheOuterGoesOn) {
  QueueWorld world;
  std::vector<std::string> log;
  EnumeratorExecuteManager::Push(Outer(log));
  world.Step();
  const int startFrame = Time::FrameCount();
  world.Step(4);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "outer start");
  EXPECT_EQ(log[1], "inner0");
  EXPECT_EQ(log[3], "inner2");
  // The inner job's last step was two frames after the start; the outer goes on right there.
  EXPECT_EQ(log[4], "outer end " + std::to_string(startFrame + 2));
}

TEST(EnumeratorExecuteUpdater, ASecondInstanceWarnsAndRemovesItselfKeepingItsObject) {
  QueueWorld world;
  std::vector<std::string> log;
  EnumeratorExecuteManager::Push(Steps(log, "k", 1000));
  world.Step();
  EnumeratorExecuteUpdater* first = EnumeratorExecuteUpdater::Instance();

  // As if a scene saved with an updater were loaded again.
  world.Load("again", [] {
    SceneObject& parent = CreateObject("Scene Root");
    CreateObject("Saved Updater", &parent.transform()).AddComponent<EnumeratorExecuteUpdater>();
  });
  EXPECT_TRUE(
      world.Log().Contains("This instance will be deleted. Because this class is singleton behaviour. Saved Updater "
                           "(MeshCutter.Demo.EnumeratorExecuteUpdater)"));
  // A job pushed now must go to the updater in charge, not to the one leaving.
  EnumeratorExecuteManager::Push(Steps(log, "late", 3));
  world.Step(4);
  SceneObject* saved = Find("Scene Root/Saved Updater");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetComponent<EnumeratorExecuteUpdater>(), nullptr);
  EXPECT_EQ(saved->transform().Parent(), &Find("Scene Root")->transform());
  EXPECT_EQ(EnumeratorExecuteUpdater::Instance(), first);
  EXPECT_EQ(std::count(log.begin(), log.end(), "late2"), 1);
  EXPECT_EQ(Updaters().size(), 1u);
}

TEST(EnumeratorExecuteUpdater, AnUpdaterPlacedInASceneIsFoundAndMovedToTheTop) {
  QueueWorld world;
  world.Load("placed", [] {
    SceneObject& parent = CreateObject("Systems");
    CreateObject("Runner", &parent.transform()).AddComponent<EnumeratorExecuteUpdater>();
  });
  SceneObject* runner = Find("Runner");
  ASSERT_NE(runner, nullptr);
  EXPECT_EQ(runner->transform().Parent(), nullptr);
  std::vector<std::string> log;
  EnumeratorExecuteManager::Push(Steps(log, "p", 1));
  EXPECT_TRUE(Updaters().empty());  // the placed one serves
  world.Step();
  EXPECT_EQ(log, std::vector<std::string>{"p0"});
}
