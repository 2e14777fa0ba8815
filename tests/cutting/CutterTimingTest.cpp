#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/log/Log.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter;

// Headless runs must repeat exactly: the pieces of a cut requested in one
// frame exist in the next, whatever the worker's speed.
TEST(CutterTiming, PiecesAppearInTheFrameAfterTheRequest) {
  testing_support::TestWorld world;
  ASSERT_TRUE(Cutter::WaitForWorker());
  SceneObject& box = CreateObject("box");
  box.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::UvSphere(1.0f, 96, 64)));
  box.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
  CutterTarget& target = box.AddComponent<CutterTarget>();
  target.SetMesh(Ref<Transform>(box.transform()));
  Cutter& cutter = CreateObject("Cutter").AddComponent<Cutter>();
  cutter.SetAutoDestroyTarget(false);
  world.Step();
  for (int round = 0; round < 3; ++round) {
    const int requested = Time::FrameCount();
    bool called = false;
    cutter.Cut(target, Vec3(0.1f * round, 0, 0), Vec3(1, 0.2f, 0),
               [&](bool ok, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) {
                 called = ok;
                 EXPECT_EQ(Time::FrameCount(), requested + 1);
               });
    world.Step();
    EXPECT_TRUE(called) << "round " << round;
  }
}

// A request made earlier in a frame than the cutter's own step (a hit in the
// physics step, say) still waits for the next frame, however fast the worker.
TEST(CutterTiming, RequestInAFrameIsBuiltInTheNext) {
  testing_support::TestWorld world;
  struct Requester : Behaviour {
    std::function<void()> request;
    void Update() override {
      if (request) std::exchange(request, nullptr)();
    }
  };
  Requester& requester = CreateObject("Requester").AddComponent<Requester>();  // updates before the cutter
  SceneObject& box = CreateObject("box");
  box.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::Cube(1.0f, 1)));
  box.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
  CutterTarget& target = box.AddComponent<CutterTarget>();
  target.SetMesh(Ref<Transform>(box.transform()));
  Cutter& cutter = CreateObject("Cutter").AddComponent<Cutter>();
  world.Step();
  int requested = -1, built = -1;
  requester.request = [&] {
    requested = Time::FrameCount();
    cutter.Cut(target, Vec3::Zero(), Vec3::Up(),
               [&](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) {
                 built = Time::FrameCount();
               });
  };
  world.Step();
  EXPECT_EQ(built, -1);
  world.Step();
  EXPECT_EQ(built, requested + 1);
}

namespace {

// A cuttable sphere fine enough that its cut takes a while.
CutterTarget& Sphere(const char* name, Vec3 position) {
  SceneObject& o = CreateObject(name);
  o.transform().SetPosition(position);
  o.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::UvSphere(1.0f, 96, 64)));
  o.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
  CutterTarget& target = o.AddComponent<CutterTarget>();
  target.SetMesh(Ref<Transform>(o.transform()));
  return target;
}

}  // namespace

// The worker's lines travel with its request: however long the main thread
// waits, they reach the log only when the frame step takes the result up,
// just before its notifications.
TEST(CutterProtocol, WorkerLinesAreWrittenWhenTheResultIsTakenUp) {
  testing_support::TestWorld world;
  CutterTarget& target = Sphere("ball", Vec3::Zero());
  Cutter& cutter = CreateObject("Cutter").AddComponent<Cutter>();
  world.Step();
  bool called = false;
  cutter.Cut(target, Vec3::Zero(), Vec3::Up(),
             [&](bool ok, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) {
               called = ok;
               core::Log::Info("callback");
             });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker is done by now
  EXPECT_FALSE(world.Log().Contains("cutter finish"));
  world.Step();
  ASSERT_TRUE(called);
  const int finish = world.Log().IndexOf("cutter finish");
  ASSERT_GE(finish, 0);
  EXPECT_LT(finish, world.Log().IndexOf("callback"));
}

// Destroying a cutter while its worker is cutting: no pieces, no callback, no
// event, nothing left running (ThreadSanitizer watches the hand-over).
TEST(CutterProtocol, CutterDestroyedWithACutInFlightReportsNothing) {
  for (const bool wait : {true, false}) {
    testing_support::TestWorld world;  // its engine reset restores waiting
    Cutter::SetWaitForWorker(wait);
    CutterTarget& target = Sphere("ball", Vec3::Zero());
    SceneObject& cutterObject = CreateObject("Cutter");
    Cutter& cutter = cutterObject.AddComponent<Cutter>();
    int events = 0;
    cutter.OnCutted.Subscribe([&](const CutResultObjects&, const std::shared_ptr<const CutterPlane>&) { ++events; });
    world.Step();
    cutter.Cut(target, Vec3::Zero(), Vec3::Up(),
               [&](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) { ++events; });
    DestroyImmediate(cutterObject);
    world.Step(3);
    EXPECT_EQ(events, 0) << "wait " << wait;
    EXPECT_EQ(Find("[Cutterd]ball0"), nullptr) << "wait " << wait;
    EXPECT_TRUE(world.Errors().empty()) << world.Errors().front();
  }
}

// Two cutters cutting in the same frame, each on its own worker thread: both
// results arrive in the next frame, each with its own worker's lines.
TEST(CutterProtocol, TwoCuttersCutAtTheSameMoment) {
  testing_support::TestWorld world;
  CutterTarget& a = Sphere("left", Vec3(-2, 0, 0));
  CutterTarget& b = Sphere("right", Vec3(2, 0, 0));
  Cutter& first = CreateObject("First").AddComponent<Cutter>();
  Cutter& second = CreateObject("Second").AddComponent<Cutter>();
  world.Step();
  const int requested = Time::FrameCount();
  int done[2] = {-1, -1};
  auto callback = [&](int which) {
    return
        [&done, which](bool ok, const CutResultObjects& pieces, std::shared_ptr<const CutterPlane>, const std::any&) {
          EXPECT_TRUE(ok);
          EXPECT_EQ(pieces.size(), 2u);
          done[which] = Time::FrameCount();
        };
  };
  first.Cut(a, Vec3(-2, 0, 0), Vec3(0.3f, 1, 0), callback(0));
  second.Cut(b, Vec3(2, 0, 0), Vec3(-0.3f, 1, 0), callback(1));
  world.Step();
  EXPECT_EQ(done[0], requested + 1);
  EXPECT_EQ(done[1], requested + 1);
  EXPECT_EQ(world.Log().Count("cutter finish"), 2);
  EXPECT_NE(Find("[Cutterd]left0"), nullptr);
  EXPECT_NE(Find("[Cutterd]right1"), nullptr);
}

// In a window nothing waits: the frame step takes what has finished, and a
// result still comes in a later frame than its request.
TEST(CutterProtocol, WithoutWaitingResultsComeWhenFinished) {
  testing_support::TestWorld world;
  Cutter::SetWaitForWorker(false);
  CutterTarget& target = Sphere("ball", Vec3::Zero());
  Cutter& cutter = CreateObject("Cutter").AddComponent<Cutter>();
  world.Step();
  const int requested = Time::FrameCount();
  int built = -1;
  cutter.Cut(target, Vec3::Zero(), Vec3::Up(),
             [&](bool, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) {
               built = Time::FrameCount();
             });
  for (int i = 0; i < 600 && built < 0; ++i) {
    world.Step();
    if (built < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(built, requested);
}

// One run or test must not leak its switch into the next.
TEST(CutterProtocol, EngineResetRestoresWaitingAndItsLimit) {
  Cutter::SetWaitForWorker(false);
  Cutter::SetWorkerWaitLimit(std::chrono::milliseconds(1));
  Engine::Reset();
  EXPECT_TRUE(Cutter::WaitForWorker());
  EXPECT_EQ(Cutter::WorkerWaitLimit(), Cutter::kWorkerWaitLimit);
}

// The frame step never waits without a bound: a request that is not back in
// time is reported and the game goes on; its result still comes later, and
// later requests do not wait for it.
TEST(CutterProtocol, AWaitPastTheLimitIsReportedAndTheResultComesLater) {
  testing_support::TestWorld world;
  SceneObject& o = CreateObject("big");
  o.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::UvSphere(1.0f, 600, 400)));
  o.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
  CutterTarget& target = o.AddComponent<CutterTarget>();
  target.SetMesh(Ref<Transform>(o.transform()));
  Cutter& cutter = CreateObject("Cutter").AddComponent<Cutter>();
  cutter.SetAutoDestroyTarget(false);
  world.Step();
  Cutter::SetWorkerWaitLimit(std::chrono::milliseconds(1));
  const int requested = Time::FrameCount();
  int built = -1;
  cutter.Cut(target, Vec3::Zero(), Vec3::Up(),
             [&](bool ok, const CutResultObjects&, std::shared_ptr<const CutterPlane>, const std::any&) {
               EXPECT_TRUE(ok);
               built = Time::FrameCount();
             });
  world.Step();
  ASSERT_EQ(world.Errors().size(), 1u);
  EXPECT_NE(world.Errors().front().find(fmt::format("cut requests of frame {} not back after 1 ms", requested)),
            std::string::npos)
      << world.Errors().front();
  for (int i = 0; i < 2000 && built < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    world.Step();
  }
  EXPECT_GT(built, requested);
  EXPECT_EQ(world.Errors().size(), 1u);  // later frames did not wait for it again
}
