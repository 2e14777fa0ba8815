#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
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
