/*
 * Cuts a unit cube for real through two trigger variants and checks what each does with the
 * halves. CutScene builds the box and the trigger object and steps one frame, after which a test
 * calls `cut` and steps further frames until the result shows. The cut is computed on a worker
 * thread, so the number of frames it takes is not fixed, and the tests poll for a visible sign of
 * completion before they assert anything about it. A plane that misses the box is covered too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "slicing/CutTrigger.h"
#include "slicing/CutterTest.h"
#include "slicing/CutterTest2.h"
#include "slicing/CutterTest3.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter;
using namespace MeshCutter::Demo;

namespace {

// A cube "box" standing on the plane's origin and a trigger object "Trigger"
// (Cutter + the trigger variant T) whose plane runs through the origin.
template <typename T>
struct CutScene {
  explicit CutScene(testing_support::TestWorld& w) : world(w) {
    SceneObject& box = CreateObject("box");
    auto mesh = std::make_shared<MeshData>(ProceduralMesh::Cube(1.0f, 2));
    box.AddComponent<MeshFilter>().SetSharedMesh(mesh);
    box.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
    CutterTarget& target = box.AddComponent<CutterTarget>();
    target.SetMesh(Ref<Transform>(box.transform()));
    target.SetCutMaterial(std::make_shared<Material>("Cap"));
    SceneObject& triggerObject = CreateObject("Trigger");
    triggerObject.AddComponent<Cutter>();
    trigger = &triggerObject.AddComponent<T>();
    trigger->_target = target;
    world.Step();  // Start: looks up the cutter and subscribes
  }

  // The worker runs on its own thread: steps frames until `done` holds.
  template <typename F>
  bool StepUntil(F done) {
    // Tests `done` before the first step, so a condition that already holds advances no frame. The
    // pause gives the worker time to run; 2000 rounds of at least 1 ms let a stuck cut fail after
    // a little over two seconds instead of hanging.
    for (int i = 0; i < 2000 && !done(); ++i) {
      world.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more because the last round may have fulfilled it. `done` can therefore run again
    // after returning true and must not have side effects.
    return done();
  }
  bool WaitForPieces() {
    return StepUntil([] { return Find("[Cutterd]box0/Split Object 0") && Find("[Cutterd]box1/Split Object 1"); });
  }

  // Held by reference, so the world has to be declared before the scene and outlive it.
  testing_support::TestWorld& world;
  T* trigger = nullptr;
};

}  // namespace

TEST(CutterTest3, PushesHalvesApartAndLogsInOrder) {
  testing_support::TestWorld world;
  CutScene<CutterTest3> scene(world);
  scene.trigger->cut();
  ASSERT_TRUE(scene.WaitForPieces());
  SceneObject& piece0 = *Find("[Cutterd]box0/Split Object 0");
  SceneObject& piece1 = *Find("[Cutterd]box1/Split Object 1");

  // Each root moved by exactly 0.1 on its local y: piece 0 (below the plane) down.
  EXPECT_FLOAT_EQ(piece0.transform().Parent()->LocalPosition().y, -0.1f);
  EXPECT_FLOAT_EQ(piece1.transform().Parent()->LocalPosition().y, 0.1f);
  // These bounds are in mesh space, which the push on the roots does not change: the cut at y = 0
  // still has to be the upper end of piece 0 and the lower end of piece 1. The 1e-5 absorbs
  // rounding.
  EXPECT_LE(piece0.RequireComponent<MeshFilter>().sharedMesh()->GetBounds().Max().y, 1e-5f);
  EXPECT_GE(piece1.RequireComponent<MeshFilter>().sharedMesh()->GetBounds().Min().y, -1e-5f);

  for (SceneObject* piece : {&piece0, &piece1}) {
    EXPECT_TRUE(piece->RequireComponent<MeshCollider>().convex());
    EXPECT_EQ(piece->RequireComponent<Rigidbody>().interpolation(), RigidbodyInterpolation::Interpolate);
    EXPECT_EQ(piece->Layer(), kIgnoreRaycastLayer);
  }
  // Equal and opposite impulses of 50 x dt along world x, piece 0 towards +x.
  const float v0 = piece0.RequireComponent<Rigidbody>().velocity().x;
  const float v1 = piece1.RequireComponent<Rigidbody>().velocity().x;
  EXPECT_GT(v0, 0.0f);
  EXPECT_NEAR(v0, -v1, 1e-4f);

  const auto& log = world.Log();
  const int start = log.IndexOf("Cut Start");
  const int end = log.IndexOf("### Cut End", start);
  const int cutted = log.IndexOf("### On cutted: Trigger", end);
  // A message that never came would break this chain of comparisons, and so would one logged out
  // of turn.
  EXPECT_GE(start, 0);
  EXPECT_GT(end, start);
  EXPECT_GT(cutted, end);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(CutterTest2, KeepsTwoPiecesAndLeavesOtherSlots) {
  testing_support::TestWorld world;
  CutScene<CutterTest2> scene(world);
  SceneObject& chara = CreateObject("Chara");
  SceneObject& old = CreateObject("Old");
  scene.trigger->objectChara = chara;
  // Slot 3 is filled beforehand to show that a cut writes slots 0 and 1 and leaves the rest as
  // they were.
  scene.trigger->objectBody[3] = old;
  scene.trigger->cut(1);
  ASSERT_TRUE(scene.StepUntil([&] { return bool(scene.trigger->objectBody[0]); }));
  ASSERT_TRUE(scene.trigger->objectBody[1]);
  EXPECT_FALSE(scene.trigger->objectBody[2]);
  EXPECT_EQ(scene.trigger->objectBody[3].TryGet(), &old);
  EXPECT_FALSE(scene.trigger->objectBody[0]->ActiveSelf());  // type 1 hides piece 0
  EXPECT_EQ(scene.trigger->objectBody[1]->transform().Parent(), &chara.transform());
  EXPECT_TRUE(world.Log().Contains("On cutted: Trigger"));

  // Works on what the slots hold, not on cut results alone: the object put into slot 3 by hand
  // gets a Rigidbody as well, and the empty slot 2 causes no error.
  scene.trigger->add();
  EXPECT_NE(scene.trigger->objectBody[1]->GetComponent<Rigidbody>(), nullptr);
  EXPECT_NE(old.GetComponent<Rigidbody>(), nullptr);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(CutterTest3, FailedCutLogsTheCallbackOnly) {
  testing_support::TestWorld world;
  CutScene<CutterTest3> scene(world);
  scene.trigger->transform().SetPosition({0, 5, 0});  // the plane misses the box
  scene.trigger->cut();
  // Waiting for the callback gives the two negative checks below their meaning; asked right after
  // `cut`, they would pass merely because the worker had not answered yet.
  EXPECT_TRUE(scene.StepUntil([&] { return world.Log().Contains("### On cutted: Trigger"); }));
  EXPECT_FALSE(world.Log().Contains("### Cut End"));
  EXPECT_EQ(Find("[Cutterd]box0"), nullptr);
}
