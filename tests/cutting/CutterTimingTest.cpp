#include <gtest/gtest.h>

#include <memory>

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
