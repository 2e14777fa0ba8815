#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/SceneObject.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Color.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ParticleSystem.h"
#include "core/ui/Canvas.h"
#include "cutting/ProceduralMesh.h"
#include "kits/stack/ItemCollector.h"
#include "kits/stack/ItemDeployObject.h"
#include "kits/stack/ItemDeployer.h"
#include "kits/stack/ItemStorage.h"
#include "kits/stack/ParticleDeployEffect.h"
#include "kits/stack/PlaneStackController.h"
#include "kits/stack/PlayerMove.h"
#include "kits/stack/StackController.h"
#include "kits/stack/StackItem.h"
#include "kits/stack/StorageItemCollector.h"
#include "scenes/FloatingJoystickView.h"
#include "scenes/FollowCamera.h"
#include "scenes/KitScene.h"
#include "scenes/SceneParts.h"

namespace scenes {

namespace {

using core::Vec3;
using namespace StackCore;

// Two carriers walk side by side up the screen (world +z), steered by the one
// joystick: the swaying stack in the left lane, the plane stack in the right
// one. Each passes a storage, then loose items, then both stop in the one
// deploy zone.
constexpr float kSwayLane = -1.5f;
constexpr float kPlaneLane = 1.5f;
constexpr float kStartZ = -7.5f;
constexpr float kItemHeight = 0.5f;
constexpr Vec3 kStartMiddle{0.5f * (kSwayLane + kPlaneLane), 0.5f, kStartZ};  // between the carriers
constexpr Vec3 kCameraOffset{-5.5f, 8.0f, -10.0f};
constexpr Vec3 kCameraAim{0.6f, 2.6f, 0.5f};  // looked at, from the carriers' middle

// Press at frame 30 and drag up: walk to the storages (135 frames at 2
// units/s), stand 3 s collecting, walk up over the loose items (160 frames),
// step sideways to the right (45 frames: the stacks swing round), walk up
// into the deploy zone (80 frames) and stand while the stacks are deployed.
// A release stops a carrier at once (its body's drag).
constexpr const char* kStackScript = R"(# the floating joystick: up, up, right, up
30f   press 540 500
+1f   move 540 700 over 5f
+129f release
+180f press 540 500
+1f   move 540 700 over 5f
+159f release
+2f   press 540 500
+1f   move 740 500 over 5f
+44f  release
+2f   press 540 500
+1f   move 540 700 over 5f
+79f  release
+240f end
)";

// The look of Box for an object that already exists, such as a template; position and scale are
// left to the caller.
void AddBoxLook(core::SceneObject& o, const std::shared_ptr<core::Material>& material) {
  o.AddComponent<core::MeshFilter>().SetSharedMesh(UnitCube());
  o.AddComponent<core::MeshRenderer>().SetSharedMaterials({material});
}

// A trigger child of the carrier; its collider joins the carrier's body.
core::SceneObject& CarrierTrigger(core::SceneObject& carrier, const char* name, Vec3 size) {
  core::SceneObject& o = core::CreateObject(name, &carrier.transform());
  auto& box = o.AddComponent<core::BoxCollider>();
  // The carrier itself isn't scaled, only its Body child is, so this size is in world units.
  box.SetSize(size);
  box.SetIsTrigger(true);
  return o;
}

// The carrier: a box body driven by PlayerMove, its three triggers, the
// deploy effect and a stack root in front of it at waist height.
template <typename Controller>
Controller& Carrier(const char* name, float lane, const std::shared_ptr<core::Material>& look) {
  core::SceneObject& carrier = core::CreateObject(name);
  // Half the body's height, so the carrier stands on the ground, whose top is at y = 0.
  carrier.transform().SetPosition({lane, 0.5f, kStartZ});
  // Box takes a world position even with a parent; passing the carrier's own position centres the
  // body on it.
  core::SceneObject& body = Box("Body", carrier.transform().Position(), {0.6f, 1.0f, 0.6f}, look, &carrier.transform());
  body.AddComponent<core::BoxCollider>();
  auto& rigidbody = carrier.AddComponent<core::Rigidbody>();
  rigidbody.SetMass(60.0f);
  rigidbody.SetDrag(1.0f);
  rigidbody.SetAngularDrag(20.0f);
  carrier.AddComponent<PlayerMove>()._player = rigidbody;

  core::SceneObject& root = core::CreateObject("StackRoot", &carrier.transform());
  // Local to the carrier: 0.25 above the ground and 0.3 beyond the body's front face, so the stack
  // turns and moves with the carrier.
  root.transform().SetLocalPosition({0.0f, -0.25f, 0.6f});
  CarrierTrigger(carrier, "ItemCollector", {1.2f, 1.0f, 1.2f}).AddComponent<ItemCollector>();
  // Wider than the item trigger because the storages stand beside the lane: it reaches 1.3 out
  // towards a storage centred 1.5 away. The lanes are 3 apart, so the two carriers' triggers stay
  // 0.4 clear of each other while they keep to their lanes.
  CarrierTrigger(carrier, "StorageCollector", {2.6f, 1.0f, 2.6f}).AddComponent<StorageItemCollector>();
  CarrierTrigger(carrier, "Deployer", {1.0f, 1.0f, 1.0f}).AddComponent<ItemDeployer>();

  core::SceneObject& fx = core::CreateObject("DeployFx", &carrier.transform());
  fx.transform().SetLocalPosition({0.0f, 1.0f, 0.6f});
  auto& particle = fx.AddComponent<core::ParticleSystem>();
  // Keeps the burst from playing when the scene starts; the deploy effect is given the particle
  // system below.
  particle.SetPlayOnAwake(false);
  particle.SetLoop(false);
  particle.SetDuration(0.3f);
  fx.AddComponent<ParticleDeployEffect>()._particle = particle;

  // Both controller types have the fields set here; those that differ are set by the caller on the
  // returned reference.
  auto& controller = carrier.AddComponent<Controller>();
  controller._root = root.transform();
  controller._deployInterval = 0.15f;
  return controller;
}

// An item template: a crate of one item height, kept in the template store.
core::SceneObject& CratePrefab(const char* name, const std::shared_ptr<core::Material>& material) {
  core::SceneObject& prefab = core::Engine::CreateTemplate(name);
  prefab.transform().SetLocalScale({0.45f, 0.45f, 0.45f});
  AddBoxLook(prefab, material);
  prefab.AddComponent<StackItem>()._itemHeight = kItemHeight;
  // Switched off last, once it is fully set up, so the template itself takes no part in the scene.
  prefab.SetActive(false);
  return prefab;
}

ItemStorage& Storage(const char* name, Vec3 at, core::SceneObject& prefab, int count, bool refill,
                     const std::shared_ptr<core::Material>& plate) {
  core::SceneObject& o = core::CreateObject(name);
  o.transform().SetPosition(at);
  o.AddComponent<core::BoxCollider>().SetIsTrigger(true);
  // The storages are placed at y 0.25, so the plate's centre comes to 0.01 and its underside lies
  // on the ground.
  Box("Plate", at - Vec3(0.0f, 0.24f, 0.0f), {1.6f, 0.02f, 1.1f}, plate, &o.transform());
  auto& s = o.AddComponent<ItemStorage>();
  s._itemSize = {0.5f, kItemHeight, 0.5f};
  s._itemBody = prefab;
  // Three by two cells hold 6 crates in a layer, the count both storages start with. At 0.5 a cell
  // the grid covers 1.5 by 1.0, just inside the plate.
  s._gridWidth = 3;
  s._gridDepth = 2;
  s._initialItemCount = count;
  // The capacity equals the starting count, so a storage begins full and refilling can only
  // replace what was taken.
  s._capacity = count;
  s._collectItemInterval = 0.2f;
  s._autoAddItem = refill;
  s._addItemInterval = 0.3f;
  return s;
}

// A loose crate on the ground, pushed around until a carrier takes it.
void LooseItem(Vec3 at, const std::shared_ptr<core::Material>& material) {
  core::SceneObject& o = Box("Loose", at, {0.45f, 0.45f, 0.45f}, material);
  o.AddComponent<core::BoxCollider>();
  // Unlike the crate templates, a loose crate has its own collider and body, so a carrier can push
  // it before taking it.
  o.AddComponent<core::Rigidbody>().SetMass(2.0f);
  o.AddComponent<StackItem>()._itemHeight = kItemHeight;
}

void BuildStackScene() {
  const auto ground = MakeMaterial("Ground", {0.55f, 0.57f, 0.6f, 1.0f});
  const auto zone = MakeMaterial("DeployZone", {0.25f, 0.75f, 0.35f, 1.0f});
  const auto plate = MakeMaterial("Plate", {0.3f, 0.3f, 0.33f, 1.0f});
  const auto swayLook = MakeMaterial("SwayCarrier", {0.2f, 0.4f, 0.9f, 1.0f});
  const auto planeLook = MakeMaterial("PlaneCarrier", {0.95f, 0.55f, 0.15f, 1.0f});
  const auto yellow = MakeMaterial("CrateYellow", {0.95f, 0.85f, 0.2f, 1.0f});
  const auto red = MakeMaterial("CrateRed", {0.85f, 0.2f, 0.2f, 1.0f});
  const auto green = MakeMaterial("CrateGreen", {0.3f, 0.8f, 0.4f, 1.0f});

  // The camera follows the carriers from behind and to the left, looking a
  // little ahead of them and up to where a full stack's top sways.
  core::SceneObject& cameraObject = core::CreateObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition(kStartMiddle + kCameraOffset);
  cameraObject.transform().LookAt(kStartMiddle + kCameraAim);
  cameraObject.AddComponent<core::Camera>().SetFieldOfView(55.0f);

  Box("Ground", {0.0f, -0.25f, 0.0f}, {12.0f, 0.5f, 20.0f}, ground).AddComponent<core::BoxCollider>();
  // Beyond the ground's far end, as the following camera sees it; nothing stands there.
  Box("Verge", {0.0f, -0.25f, 20.0f}, {12.0f, 0.5f, 20.0f}, ground);

  core::SceneObject& deploy = Box("DeployZone", {0.0f, 0.0f, 5.0f}, {8.0f, 0.02f, 3.0f}, zone);
  auto& deployBox = deploy.AddComponent<core::BoxCollider>();
  deployBox.SetSize({1.0f, 10.0f, 1.0f});  // in the flat box's scale: 0.2 high
  deployBox.SetIsTrigger(true);
  deploy.AddComponent<ItemDeployObject>();

  // The far storage refills; the near one empties for good.
  Storage("RefillStorage", {kSwayLane - 1.5f, 0.25f, -3.0f}, CratePrefab("YellowCrate", yellow), 6, true, plate);
  Storage("Storage", {kPlaneLane + 1.5f, 0.25f, -3.0f}, CratePrefab("RedCrate", red), 6, false, plate);
  for (float z : {-0.5f, 0.5f, 1.5f}) {
    LooseItem({kSwayLane, 0.225f, z}, green);
    LooseItem({kPlaneLane, 0.225f, z}, green);
  }

  auto& sway = Carrier<StackController>("SwayCarrier", kSwayLane, swayLook);
  sway._capacity = 14;
  sway._itemHeight = kItemHeight;
  sway._simulatorAmount = 1.0f;
  sway._musclesRapidity = 0.25f;
  auto& plane = Carrier<PlaneStackController>("PlaneCarrier", kPlaneLane, planeLook);
  plane._capacity = 8;

  auto& follow = cameraObject.AddComponent<FollowCamera>();
  follow.targets = {sway.transform(), plane.transform()};
  follow.offset = kCameraOffset;

  // The joystick both carriers walk by (they read the same finger), drawn while dragged.
  core::SceneObject& canvas = core::CreateObject("JoystickCanvas");
  canvas.AddComponent<core::Canvas>();
  canvas.AddComponent<FloatingJoystickView>().move = sway.sceneObject().GetComponent<PlayerMove>();
}

// Looked up afresh on each call, so no pointer outlives a scene reload. The base type matches both
// controllers, and a carrier that isn't found is skipped.
std::vector<StackControllerBase*> Controllers() {
  std::vector<StackControllerBase*> out;
  for (const char* name : {"SwayCarrier", "PlaneCarrier"})
    if (core::SceneObject* o = core::Find(name))
      if (auto* c = o->GetComponent<StackControllerBase>()) out.push_back(c);
  return out;
}

SceneOutcome StackOutcome() {
  int taken = 0;
  int deployed = 0;
  std::string most;
  for (const StackControllerBase* c : Controllers()) {
    taken += c->TakenCount();
    deployed += c->DeployedCount();
    // The separator is added only after the first entry, giving for example "9 SwayCarrier, 8
    // PlaneCarrier".
    most += fmt::format("{}{} {}", most.empty() ? "" : ", ", c->MostCarried(), c->sceneObject().Name());
  }
  int left = 0;
  // The total covers both storages, including crates that the refilling one has added.
  for (const ItemStorage* s : core::FindObjectsOfType<ItemStorage>()) left += s->ItemCount();
  SceneOutcome out;
  out.summary = fmt::format("stack: items taken {}, carried at most {}, deployed {}, left in storages {}", taken,
                            most.empty() ? "0" : most, deployed, left);
  // The totals are summed over both carriers, so one working carrier is enough to pass.
  out.ok = taken > 0 && deployed > 0;
  return out;
}

bool StackFinished() {
  int deployed = 0;
  for (const StackControllerBase* c : Controllers()) {
    if (c->ItemCount() > 0) return false;
    deployed += c->DeployedCount();
  }
  // Both stacks are empty before anything is collected too; requiring a deployed item keeps the
  // run from ending on its first frames.
  return deployed > 0;
}

}  // namespace

KitScene StackScene() {
  KitScene scene;
  scene.name = "stack";
  scene.description = "two carriers take crates from storages and the ground and deploy them; one stack sways";
  scene.build = BuildStackScene;
  // The script ends at frame 30 + 135 + 180 + 240 + 240 = 825, so it fits within this limit. A
  // longer script needs a higher one.
  scene.frames = 900;
  scene.script = kStackScript;
  scene.finished = StackFinished;
  scene.outcome = StackOutcome;
  return scene;
}

}  // namespace scenes
