/*
 * Checks which contacts with the hit trigger set off a cut and what such a hit switches over in
 * the scene. HitScene builds each object in the state opposite to the one a hit should leave, so
 * every change is visible. Enter passes the pipe's collider to the trigger, and the tests compare
 * the state right afterwards. They step no frames, so they cover the immediate effects and the
 * request for a cut, not the finished pieces.
 */
#include <gtest/gtest.h>

#include <memory>

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/engine/Engine.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ParticleSystem.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "input/RayTouchCode.h"
#include "slicing/CutterTest3.h"
#include "slicing/DamageTriggerCode.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace MeshCutter;

namespace {

// Has no behaviour of its own; the tests look at nothing but its enabled flag.
struct Driver : Behaviour {};

// The hit trigger's wiring, without a running match: OnTriggerEnter is called directly.
struct HitScene {
  HitScene(const char* parentName, const char* pipeName) {
    rayTouch = &CreateObject("Recorder").AddComponent<RayTouchCode>();
    SceneObject& parent = CreateObject(parentName);
    SceneObject& hitBody = CreateObject("HitBody", &parent.transform());
    baking = &hitBody.AddComponent<CreateSkinedMeshCollider3>();
    baking->auto_ = true;
    hit = &hitBody.AddComponent<DamageTriggerCode>();

    SceneObject& hand = CreateObject("Hand");
    // Hangs under the hand so that being let go shows as a null parent.
    pipe = &CreateObject(pipeName, &hand.transform());
    pipe->AddComponent<BoxCollider>().SetIsTrigger(true);
    pipe->AddComponent<Rigidbody>().SetIsKinematic(true);

    SceneObject& box = CreateObject("box");
    box.AddComponent<MeshFilter>().SetSharedMesh(std::make_shared<MeshData>(ProceduralMesh::Cube(1.0f, 1)));
    box.AddComponent<MeshRenderer>().SetSharedMaterials({std::make_shared<Material>("Skin")});
    auto& target = box.AddComponent<CutterTarget>();
    target.SetMesh(Ref<Transform>(box.transform()));
    SceneObject& cutterObject = CreateObject("CutTrigger");
    auto& cutter = cutterObject.AddComponent<Cutter>();
    auto& trigger = cutterObject.AddComponent<Demo::CutterTest3>();
    // Assigned by hand because the trigger's Start, which would look the cutter up, runs in a
    // frame and none is stepped here.
    trigger._cutter = cutter;
    trigger._target = target;

    driver = &CreateObject("Dollrig").AddComponent<Driver>();
    effect = &CreateObject("Effect").AddComponent<ParticleSystem>();
    // Kept from starting by itself, so that a playing effect can be put down to the hit.
    effect->SetPlayOnAwake(false);
    effect->Stop();
    hit->rayTouchCode = *rayTouch;
    hit->objectCutter = cutterObject;
    hit->pm = Ref<Behaviour>(driver);
    hit->objectPipe = *pipe;
    hit->effect = *effect;
  }

  void Enter() { hit->OnTriggerEnter(pipe->RequireComponent<BoxCollider>()); }

  RayTouchCode* rayTouch;
  CreateSkinedMeshCollider3* baking;
  DamageTriggerCode* hit;
  SceneObject* pipe;
  Driver* driver;
  ParticleSystem* effect;
};

}  // namespace

TEST(DamageTriggerCode, OnlyThePlayersPipeDuringAPushCuts) {
  struct Case {
    const char* parent;
    const char* pipe;
    bool force;
    bool cuts;
  } cases[] = {
      {"human", "pipe_player", true, true},
      {"human", "pipe_player", false, false},  // no replay push
      {"human", "pipe_enemy", true, false},    // another object
      {"human0", "pipe_player", true, false},  // parent must be exactly "human"
  };
  for (const Case& c : cases) {
    // Each row gets a fresh world, since a hit changes the pipe, driver and baking for good. It
    // must be declared before the scene whose pointers lead into it.
    testing_support::TestWorld world;
    HitScene scene(c.parent, c.pipe);
    scene.rayTouch->force = c.force;
    scene.Enter();
    SCOPED_TRACE(std::string(c.parent) + " " + c.pipe);
    // Counts requests, not completed cuts. The checks below flip together with it: a refused entry
    // has to leave all of these parts as they were built.
    EXPECT_EQ(world.Log().Count("Cut Start"), c.cuts ? 1 : 0);
    EXPECT_EQ(scene.pipe->transform().Parent() == nullptr, c.cuts);
    EXPECT_EQ(scene.pipe->RequireComponent<BoxCollider>().isTrigger(), !c.cuts);
    EXPECT_EQ(scene.pipe->RequireComponent<Rigidbody>().isKinematic(), !c.cuts);
    EXPECT_EQ(scene.driver->enabled(), !c.cuts);
    EXPECT_EQ(scene.baking->auto_, !c.cuts);
    EXPECT_EQ(scene.effect->isPlaying(), c.cuts);
  }
}

TEST(DamageTriggerCode, WithoutBakingItStillCutsAndEveryEntryRepeats) {
  testing_support::TestWorld world;
  HitScene scene("human", "pipe_player");
  // From here on `scene.baking` must not be read. The hit has to manage without the component that
  // it would otherwise switch off.
  Engine::DestroyImmediate(*scene.baking);
  scene.rayTouch->force = true;
  scene.Enter();
  // The first entry has already detached the pipe and made its collider solid, so this also shows
  // that neither state takes part in the decision.
  scene.Enter();  // a second qualifying entry issues another request
  EXPECT_EQ(world.Log().Count("Cut Start"), 2);
  EXPECT_TRUE(world.Errors().empty());
}
