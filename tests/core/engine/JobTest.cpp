#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

std::vector<std::string> steps;

void Mark(const std::string& what) { steps.push_back(what + "@" + std::to_string(Time::FrameCount())); }

Job Inner() {
  Mark("inner.begin");
  co_await NextFrame{};
  Mark("inner.end");
}

Job Outer() {
  Mark("outer.begin");
  co_await NextFrame{};
  Mark("outer.next");
  co_await WaitForSeconds{0.05f};
  Mark("outer.seconds");
  co_await EndOfFrame{};
  Mark("outer.eof");
  co_await Inner();
  Mark("outer.after-inner");
}

Job Forever(int* count) {
  for (;;) {
    ++*count;
    co_await NextFrame{};
  }
}

Job Throws() {
  co_await NextFrame{};
  throw std::runtime_error("job failed");
}

struct Host : Behaviour {};

struct JobTest : ::testing::Test {
  JobTest() { steps.clear(); }
  TestWorld world;
};

}  // namespace

TEST_F(JobTest, EachWaitKindAndInnerJobs) {
  Host& h = CreateObject("H").AddComponent<Host>();
  h.StartJob(Outer());
  EXPECT_EQ(steps, (std::vector<std::string>{"outer.begin@0"}));  // first step at once
  world.Step(8);
  // frame 1: next; seconds due at t >= 1/60 + 0.05 -> frame 4; end of frame 4; inner starts in
  // the same step, ends the frame after, and the outer goes on right then.
  EXPECT_EQ(steps, (std::vector<std::string>{"outer.begin@0", "outer.next@1", "outer.seconds@4", "outer.eof@4",
                                             "inner.begin@4", "inner.end@5", "outer.after-inner@5"}));
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}

TEST_F(JobTest, StopAndOwnerLifetime) {
  Host& h = CreateObject("H").AddComponent<Host>();
  int count = 0;
  JobHandle j = h.StartJob(Forever(&count));
  world.Step(3);
  EXPECT_EQ(count, 4);
  h.StopJob(j);
  world.Step(3);
  EXPECT_EQ(count, 4);

  int count2 = 0;
  h.StartJob(Forever(&count2));
  h.sceneObject().SetActive(false);  // an inactive owner ends its jobs
  world.Step(2);
  EXPECT_EQ(count2, 1);
  h.sceneObject().SetActive(true);
  int count3 = 0;
  h.StartJob(Forever(&count3));
  Destroy(h.sceneObject());
  world.Step(3);
  EXPECT_EQ(count3, 2);  // the destroying frame still ran it
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}

// Jobs that stop others (earlier and later in start order) or themselves inside
// one pass, and jobs started during a pass, which take their first step at once
// and wait for the next pass for their second.
TEST_F(JobTest, StopsAndStartsDuringAPass) {
  Host& h = CreateObject("H").AddComponent<Host>();
  int early = 0, late = 0, started = 0;
  JobHandle earlyJob = h.StartJob(Forever(&early));
  JobHandle lateJob;
  auto killer = [&]() -> Job {
    co_await NextFrame{};
    h.StopJob(earlyJob);
    h.StopJob(lateJob);
    h.StartJob(Forever(&started));
    co_await NextFrame{};
    Mark("killer.never");
  };
  JobHandle killerJob = h.StartJob(killer());
  lateJob = h.StartJob(Forever(&late));
  EXPECT_EQ(Engine::RunningJobCount(), 3);
  world.Step();
  EXPECT_EQ(early, 2);    // it ran before the killer in that pass
  EXPECT_EQ(late, 1);     // stopped before its turn
  EXPECT_EQ(started, 1);  // first step at once, not again in the same pass
  h.StopJob(killerJob);
  world.Step(2);
  EXPECT_EQ(started, 3);
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(Engine::RunningJobCount(), 1);
  h.StopAllJobs();
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}

// A job that starts another (whose first step runs inside its own) and then stops
// itself or destroys its owner must end when it suspends, not be freed mid-step.
TEST_F(JobTest, JobStopsItselfAfterStartingAnother) {
  Host& h = CreateObject("H").AddComponent<Host>();
  int inner = 0;
  JobHandle self;
  auto job = [&]() -> Job {
    co_await NextFrame{};
    h.StartJob(Forever(&inner));
    h.StopJob(self);
    Mark("self.after-stop");
    co_await NextFrame{};
    Mark("self.never");
  };
  self = h.StartJob(job());
  world.Step(3);
  EXPECT_EQ(steps, (std::vector<std::string>{"self.after-stop@1"}));
  EXPECT_EQ(inner, 3);

  Host& g = CreateObject("G").AddComponent<Host>();
  auto destroyer = [&]() -> Job {
    co_await NextFrame{};
    g.StartJob(Forever(&inner));
    DestroyImmediate(g.sceneObject());
    Mark("destroyer.after");
    co_await NextFrame{};
    Mark("destroyer.never");
  };
  steps.clear();
  g.StartJob(destroyer());
  world.Step(2);
  EXPECT_EQ(steps, (std::vector<std::string>{"destroyer.after@4"}));
  EXPECT_EQ(Engine::RunningJobCount(), 1);  // h's inner job
}

TEST_F(JobTest, ExceptionInJobIsLogged) {
  Host& h = CreateObject("H").AddComponent<Host>();
  h.StartJob(Throws());
  world.Step(2);
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_EQ(world.Errors()[0], "Exception in job of Host on \"H\": job failed");
  EXPECT_EQ(Engine::RunningJobCount(), 0);
}
