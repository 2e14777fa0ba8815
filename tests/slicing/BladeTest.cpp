#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "slicing/Blade.h"
#include "slicing/BladeController.h"
#include "slicing/Slicer.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter;
using namespace MeshCutter::Demo;

namespace {

// Frames of 1/8 s, so that positions and speeds are exact in float: a blade
// moving 0.25 per frame measures exactly 2 units per second.
constexpr float kFrame = 0.125f;

struct BladeWorld : testing_support::TestWorld {
  BladeWorld() {
    Engine::SetFrameTime(kFrame);
    fade = std::make_shared<Material>("Dissolve");
    skin = std::make_shared<Material>("Skin");
    SceneObject& bladeObject = CreateObject("Blade");
    bladeObject.AddComponent<Cutter>();
    blade = &bladeObject.AddComponent<Blade>();
    blade->_overrideMaterial = fade;
    blade->_effectPrefab = Engine::CreateTemplate("Spark");
    auto& trigger = bladeObject.AddComponent<BoxCollider>();
    trigger.SetIsTrigger(true);
    trigger.SetSize({0.05f, 0.05f, 2.0f});  // long along its forward axis
    bladeObject.AddComponent<Rigidbody>().SetIsKinematic(true);
    blade->OnCutted.Subscribe([this](SceneObject& hit) {
      hits.push_back(hit.Name());
      piecesAtRequest = Find("[Cutterd]Crate0") != nullptr;
    });
  }

  // A unit cube "Crate" at `position`, cuttable by a blade.
  SceneObject& Crate(Vec3 position) {
    SceneObject& crate = CreateObject("Crate");
    crate.transform().SetPosition(position);
    crate.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::Cube(1.0f, 1)));
    crate.AddComponent<MeshRenderer>().SetSharedMaterials({skin});
    crate.AddComponent<CutterTarget>().SetMesh(Ref<Transform>(crate.transform()));
    crate.AddComponent<BoxCollider>();
    crate.AddComponent<Slicer>();
    return crate;
  }

  // Moves the blade by `step` before each of `frames` frames.
  void Sweep(Vec3 step, int frames) {
    for (int i = 0; i < frames; ++i) {
      Transform& t = blade->transform();
      t.SetPosition(t.Position() + step);
      Step();
    }
  }

  Blade* blade = nullptr;
  std::shared_ptr<Material> fade, skin;
  std::vector<std::string> hits;
  bool piecesAtRequest = true;
};

Slicer& SlicerOf(const char* path) { return Find(path)->RequireComponent<Slicer>(); }

}  // namespace

TEST(Blade, CutsFromTwoUnitsPerSecond) {
  struct Case {
    float speed;
    bool cuts;
  };
  for (const Case c : {Case{1.9f, false}, Case{2.0f, true}}) {
    SCOPED_TRACE(c.speed);
    BladeWorld world;
    Ref<SceneObject> crate(world.Crate({0, 0, 0}));
    world.blade->transform().SetPosition({-2, 0, 0});
    world.Sweep({c.speed * kFrame, 0, 0}, 16);
    EXPECT_NEAR(world.blade->Velocity().x, c.speed, 1e-5f);
    EXPECT_EQ(world.blade->CanCut(), c.cuts);
    EXPECT_EQ(world.hits.size(), c.cuts ? 1u : 0u);
    EXPECT_EQ(Find("[Cutterd]Crate0") != nullptr, c.cuts);
    EXPECT_EQ(bool(crate), !c.cuts);
    EXPECT_TRUE(world.Errors().empty());
  }
}

TEST(Blade, ACutRemovesTheObjectAndItsPiecesDriftApartAlongTheNormal) {
  BladeWorld world;
  world.Crate({0, 0, 0});
  world.blade->transform().SetPosition({-2, 0, 0});
  world.Sweep({0.25f, 0, 0}, 16);  // 2 units per second along +x, forward +z: normal -y
  ASSERT_EQ(world.hits, std::vector<std::string>{"Crate"});
  EXPECT_FALSE(world.piecesAtRequest);  // raised at request time
  EXPECT_EQ(Find("Crate"), nullptr);
  ASSERT_NE(Find("[Cutterd]Crate0/Split Object 0"), nullptr);
  ASSERT_NE(Find("[Cutterd]Crate1/Split Object 1"), nullptr);
  ASSERT_EQ(world.blade->Sequencers().size(), 1u);
  EXPECT_EQ(world.blade->Sequencers()[0]->Slicers().size(), 2u);

  // Piece 0 lies on the side the normal (-y) points to and drifts that way.
  Slicer& lower = SlicerOf("[Cutterd]Crate0/Split Object 0");
  Slicer& upper = SlicerOf("[Cutterd]Crate1/Split Object 1");
  EXPECT_LT(lower.sceneObject().RequireComponent<MeshRenderer>().bounds().center.y, 0.0f);
  EXPECT_NEAR(lower.Velocity().y, -0.1f, 1e-5f);
  EXPECT_NEAR(upper.Velocity().y, 0.1f, 1e-5f);
  EXPECT_NEAR(lower.Velocity().x, 0.0f, 1e-6f);
  const SlicerCutSequencer& sequence = *world.blade->Sequencers()[0];
  const float before = upper.transform().Position().y, since = sequence.Time();
  world.Step(2);
  ASSERT_GT(sequence.Time(), since);
  EXPECT_NEAR(upper.transform().Position().y - before, 0.1f * (sequence.Time() - since), 1e-5f);
  EXPECT_NEAR(lower.transform().Position().y, -upper.transform().Position().y, 1e-5f);
  // Exact caps: both halves are closed boxes (a cap submesh of two triangles each).
  const auto& mesh = *lower.sceneObject().RequireComponent<MeshFilter>().sharedMesh();
  ASSERT_EQ(mesh.SubMeshCount(), 2);
  EXPECT_GE(mesh.GetTriangles(1).size(), 6u);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(Blade, MovingAlongItsForwardAxisGivesNoPlaneAndTheTargetStaysCuttable) {
  BladeWorld world;
  Ref<SceneObject> crate(world.Crate({0, 0, 0}));
  world.blade->transform().SetPosition({0, 0, -3});
  world.Sweep({0, 0, 0.25f}, 10);                            // along +z, its own forward axis
  EXPECT_EQ(world.hits, std::vector<std::string>{"Crate"});  // the request was made...
  world.Step(2);
  EXPECT_TRUE(crate);  // ...and failed: nothing to cut with a zero normal
  EXPECT_EQ(Find("[Cutterd]Crate0"), nullptr);
  EXPECT_FALSE(crate->RequireComponent<Slicer>().Iscutting());
  EXPECT_TRUE(world.blade->Sequencers().empty());

  // Cuttable again: sweeping across it cuts.
  world.blade->transform().SetPosition({-2, 0, 0});
  world.Sweep({0, 0, 0}, 1);
  world.Sweep({0.25f, 0, 0}, 16);
  EXPECT_EQ(world.hits.size(), 2u);
  EXPECT_FALSE(crate);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(Blade, TwoContactsBeforeTheCutCompletesMakeOneRequest) {
  BladeWorld world;
  SceneObject& crate = world.Crate({0, 0, 0});
  crate.GetComponent<BoxCollider>()->SetEnabled(false);
  // Two colliders below the slicer, touched in the same step.
  for (const auto& [name, z] : {std::pair{"Front", -0.5f}, std::pair{"Back", 0.5f}}) {
    SceneObject& part = CreateObject(name, &crate.transform());
    part.transform().SetLocalPosition({0, 0, z});
    part.AddComponent<BoxCollider>().SetSize({1, 1, 0.5f});
  }
  world.blade->transform().SetPosition({-2, 0, 0});
  world.Sweep({0.25f, 0, 0}, 16);
  ASSERT_EQ(world.hits.size(), 1u);
  EXPECT_TRUE(world.hits[0] == "Front" || world.hits[0] == "Back");
  EXPECT_EQ(world.blade->Sequencers().size(), 1u);
  int roots = 0;
  for (SceneObject* o : Engine::AllObjects()) roots += o->Name().rfind("[Cutterd]", 0) == 0;
  EXPECT_EQ(roots, 2);
}

TEST(Blade, CuttingAPieceGrowsItsSequenceAndEverythingFadesAway) {
  BladeWorld world;
  world.Crate({0, 0, 0});
  world.blade->transform().SetPosition({-2, 0.25f, 0});
  world.Sweep({0.25f, 0, 0}, 14);  // horizontal cut at the crate's centre
  ASSERT_EQ(world.blade->Sequencers().size(), 1u);
  const std::shared_ptr<SlicerCutSequencer> sequence = world.blade->Sequencers()[0];
  Ref<SceneObject> upperRoot(*Find("[Cutterd]Crate1"));

  // Back across the upper half with the blade upright: normal -x × +y = -z,
  // a vertical plane through the piece. Raised, so it misses the lower half.
  world.blade->transform().SetRotation(Quat::Euler(-90, 0, 0));
  world.blade->transform().SetPosition(world.blade->transform().Position() + Vec3(0, 0.8f, 0));
  world.Sweep({0, 0, 0}, 1);
  world.Sweep({-0.25f, 0, 0}, 14);
  ASSERT_EQ(world.hits.size(), 2u);
  EXPECT_EQ(world.hits[1], "Split Object 1");
  EXPECT_FALSE(upperRoot);                          // the piece that was cut is gone
  ASSERT_EQ(world.blade->Sequencers().size(), 1u);  // grown, not a new one
  const auto& slicers = sequence->Slicers();
  ASSERT_EQ(slicers.size(), 3u);
  EXPECT_EQ(sequence->Effects().size(), 2u);
  // The quarters inherit the upper half's +y drift and add +-0.1 along z.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NEAR(slicers[i]->Velocity().y, 0.1f, 1e-5f);
    EXPECT_NEAR(std::fabs(slicers[i]->Velocity().z), 0.1f, 1e-5f);
  }
  EXPECT_NEAR(slicers[1]->Velocity().z + slicers[2]->Velocity().z, 0.0f, 1e-6f);

  std::vector<Ref<SceneObject>> roots;
  for (const auto& s : slicers) roots.emplace_back(s->transform().Parent()->sceneObject());
  world.StepSeconds(1.58f + 2.5f + 2 * kFrame);
  for (const auto& r : roots) EXPECT_FALSE(r);
  EXPECT_TRUE(world.blade->Sequencers().empty());
  EXPECT_TRUE(sequence->HasEnded());
  EXPECT_FALSE(world.fade->HasProperty("_Destruction"));  // the blade's asset is never written
  EXPECT_EQ(sequence->FadeMaterial()->GetFloat("_Destruction"), 1.0f);
  for (SceneObject* o : Engine::AllObjects()) EXPECT_NE(o->Name(), "Spark(Clone)");
  EXPECT_TRUE(world.Errors().empty());
}

TEST(Blade, ASolidBladeCutsABodyItHitsAtTheFirstContact) {
  BladeWorld world;
  // A heavy blade body flying into a light crate (the physics steps of 0.02 s
  // move it unevenly over frames of 1/8 s: 3 units per second stays above 2).
  world.blade->sceneObject().RequireComponent<BoxCollider>().SetIsTrigger(false);
  Rigidbody& bladeBody = world.blade->sceneObject().RequireComponent<Rigidbody>();
  bladeBody.SetIsKinematic(false);
  bladeBody.SetUseGravity(false);
  bladeBody.SetMass(1000.0f);
  world.blade->transform().SetPosition({-1.5f, 0.2f, 0});
  bladeBody.SetVelocity({3, 0, 0});
  SceneObject& crate = world.Crate({0, 0, 0});
  Rigidbody& body = crate.AddComponent<Rigidbody>();
  body.SetUseGravity(false);
  int cutted = 0;
  bool frozen = false;
  crate.RequireComponent<Slicer>().OnCutted.Subscribe([&] {
    ++cutted;
    frozen = body.isKinematic();
  });
  Ref<SceneObject> hit(crate);
  world.Step(8);
  ASSERT_EQ(world.hits, std::vector<std::string>{"Crate"});
  EXPECT_EQ(cutted, 1);
  EXPECT_TRUE(frozen);  // made kinematic before anyone hears of the cut
  EXPECT_FALSE(hit);
  // The plane ran through the contact, at the blade's height, not through the crate's centre.
  const MeshData& lower = *Find("[Cutterd]Crate0/Split Object 0")->RequireComponent<MeshFilter>().sharedMesh();
  EXPECT_GT(lower.GetBounds().Max().y, 0.1f);
  EXPECT_TRUE(world.Errors().empty());
}

TEST(BladeController, TurnsNinetyDegreesAfterTheDelayAndHolds) {
  testing_support::TestWorld world;
  SceneObject& arm = CreateObject("Arm");
  auto& controller = arm.AddComponent<BladeController>();
  controller._delay = 1.0f;
  controller._duration = 1.0f;
  controller._rotation = {0, 90, 0};
  auto yaw = [&] { return arm.transform().EulerAngles().y; };

  world.StepSeconds(1.0f);
  EXPECT_FALSE(controller.IsStarted());
  EXPECT_NEAR(yaw(), 0.0f, 1e-3f);
  world.Step(2);
  EXPECT_TRUE(controller.IsStarted());
  world.StepSeconds(0.5f);
  EXPECT_GT(yaw(), 30.0f);
  EXPECT_LT(yaw(), 60.0f);
  world.StepSeconds(0.6f);
  EXPECT_NEAR(yaw(), 90.0f, 1e-3f);
  world.Step(10);
  EXPECT_NEAR(yaw(), 90.0f, 1e-3f);
  EXPECT_NEAR(arm.transform().EulerAngles().x, 0.0f, 1e-3f);
  EXPECT_GE(controller.Time(), controller._duration);
}
