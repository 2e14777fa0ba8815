#include "scenes/Game1.h"

#include <memory>

#include "behaviours/CreateSkinedMeshCollider3.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Color.h"
#include "core/render/Material.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ParticleSystem.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "core/ui/Screen.h"
#include "cutting/Cutter.h"
#include "cutting/CutterTarget.h"
#include "cutting/ProceduralMesh.h"
#include "input/LookPointCode.h"
#include "input/MeshCreateCode.h"
#include "input/RayTouchCode.h"
#include "match/GameCode.h"
#include "platform/ragdoll/Humanoid.h"
#include "platform/ragdoll/Ragdoll.h"
#include "scenes/ControlMarker.h"
#include "scenes/FrozenLook.h"
#include "scenes/PieceOnFloor.h"
#include "scenes/SceneParts.h"
#include "scenes/WallScene.h"
#include "slicing/CutterTest3.h"
#include "slicing/DamageTriggerCode.h"

namespace scenes {

namespace {

using core::Vec3;

constexpr int kBodyLayer = 8;     // the ragdolls' parts
constexpr int kHitBodyLayer = 9;  // the enemy's baked hit body

core::SceneObject& Marker(const char* name, core::Transform* parent = nullptr) {
  core::SceneObject& o = core::CreateObject(name, parent);
  o.transform().SetPosition({-1000.0f, 0.0f, 0.0f});
  return o;
}

// A pipe held in the right hand, reaching out toward the other body along
// `direction` (world x): a trigger and a kinematic body until a hit frees it.
core::SceneObject& Pipe(const char* name, const ragdoll::Ragdoll& doll, float direction,
                        const std::shared_ptr<core::Material>& material) {
  const ragdoll::HumanoidBone& bone =
      ragdoll::HumanoidBones()[static_cast<size_t>(ragdoll::HumanoidBoneIndex("LowerArm.R"))];
  const Vec3 grip = doll.root->transform().TransformPoint(bone.tail);
  core::SceneObject& pipe = Box(name, grip + Vec3(direction * 0.4f, 0.0f, 0.0f), {0.8f, 0.05f, 0.05f}, material);
  pipe.AddComponent<core::BoxCollider>().SetIsTrigger(true);
  core::Rigidbody& body = pipe.AddComponent<core::Rigidbody>();
  body.SetIsKinematic(true);
  body.SetMass(1.0f);
  // Held outside the rig, so releasing the rig's bodies for a replay keeps it in the hand.
  ragdoll::AttachProp(doll, "LowerArm.R", pipe);
  return pipe;
}

// The match's materials, made once per load.
struct MatchMaterials {
  std::shared_ptr<core::Material> skin = MakeMaterial("Skin", {0.93f, 0.76f, 0.62f, 1.0f});
  std::shared_ptr<core::Material> enemySkin = MakeMaterial("EnemySkin", {0.85f, 0.35f, 0.3f, 1.0f});
  std::shared_ptr<core::Material> cap = MakeMaterial("Cut", {0.7f, 0.05f, 0.05f, 1.0f});
  std::shared_ptr<core::Material> metal = MakeMaterial("Pipe", {0.6f, 0.6f, 0.65f, 1.0f});
  std::shared_ptr<core::Material> stone = MakeMaterial("Stone", {0.5f, 0.5f, 0.5f, 1.0f});
  std::shared_ptr<core::Material> ribbon = [] {
    auto ribbon = MakeMaterial("Ribbon", {1.0f, 1.0f, 1.0f, 0.6f});
    ribbon->SetShaderName("Unlit");  // a stroke reads the same in any light
    return ribbon;
  }();
  std::shared_ptr<core::Material> marker = MakeMaterial("ControlMarker", {0.25f, 1.0f, 0.5f, 0.9f}, "Unlit");
};

// Camera and arena (the wall comes last): "Main Camera", the floor and the
// invisible "Touch" surface.
core::Camera& BuildArena(const MatchMaterials& m) {
  core::SceneObject& cameraObject = core::CreateObject("Main Camera");
  cameraObject.SetTag("MainCamera");
  cameraObject.transform().SetPosition(kCameraPosition);
  core::Camera& camera = cameraObject.AddComponent<core::Camera>();
  camera.SetFieldOfView(60.0f);
  // Framed for the phone's 9:16 screen: narrower screens see as wide an arena.
  camera.SetFitAspect(static_cast<float>(core::Screen::kDefaultWidth) / core::Screen::kDefaultHeight);
  core::SceneObject& floor = Box("Floor", {0.0f, -0.25f, 0.0f}, {12.0f, 0.5f, 6.0f}, m.stone);
  floor.AddComponent<core::BoxCollider>();
  // Touch rays pass the floor: a press anywhere over the arena reaches "Touch".
  floor.SetLayer(core::kIgnoreRaycastLayer);

  // The invisible surface strokes are drawn on: a trigger, so bodies pass it.
  core::SceneObject& touch = core::CreateObject("Touch");
  touch.transform().SetPosition({0.0f, 1.0f, kTouchZ});
  auto& touchCollider = touch.AddComponent<core::BoxCollider>();
  touchCollider.SetSize({40.0f, 40.0f, 0.2f});
  touchCollider.SetIsTrigger(true);
  return camera;
}

struct Bodies {
  ragdoll::Ragdoll player;
  ragdoll::Ragdoll enemy;
  core::SceneObject* pipePlayer = nullptr;
};

// The two ragdoll bodies with their pipes. The enemy's visible body is the
// cut target "human".
Bodies BuildBodies(const MatchMaterials& m) {
  // Body parts never test against the enemy's hit body: only the pipe matters there.
  core::Physics::IgnoreLayerCollision(kBodyLayer, kHitBodyLayer, true);
  ragdoll::RagdollOptions playerOptions;
  playerOptions.materials = {m.skin};
  playerOptions.boneLayer = kBodyLayer;
  Bodies bodies;
  bodies.player = ragdoll::BuildRagdoll("player", kPlayerPosition, playerOptions);
  ragdoll::RagdollOptions enemyOptions;
  enemyOptions.bodyName = "human";
  enemyOptions.materials = {m.enemySkin};
  enemyOptions.boneLayer = kBodyLayer;
  bodies.enemy = ragdoll::BuildRagdoll("enemy", kEnemyPosition, enemyOptions);
  bodies.pipePlayer = &Pipe("pipe_player", bodies.player, +1.0f, m.metal);
  Pipe("pipe_enemy", bodies.enemy, -1.0f, m.metal);
  return bodies;
}

struct EnemyCut {
  core::SceneObject* hitBody = nullptr;
  core::ParticleSystem* effect = nullptr;
  core::SceneObject* cutTrigger = nullptr;
};

// What cuts the enemy: "human" as the cut target, its baked hit body, the hit
// effect and the cut trigger at its waist.
EnemyCut BuildEnemyCut(const Bodies& bodies, const MatchMaterials& m) {
  const ragdoll::Ragdoll& enemy = bodies.enemy;
  core::SceneObject& human = enemy.body->sceneObject();
  MeshCutter::CutterTarget& target = human.AddComponent<MeshCutter::CutterTarget>();
  target.SetMesh(core::Ref<core::Transform>(human.transform()));
  target.SetCutMaterial(m.cap);
  // The halves settle on the floor (the pieces get this as they are made).
  target.OnCutted.Subscribe([](MeshCutter::CutterTarget&, const MeshCutter::CutResultObjects& pieces) {
    for (const auto& piece : pieces)
      if (core::SceneObject* o = piece.TryGet()) o->AddComponent<PieceOnFloor>();
  });

  // The hit body: a coarse copy of the body whose collider follows the pose.
  EnemyCut cut;
  core::SceneObject& hitBody = core::CreateObject("HitBody", &human.transform());
  cut.hitBody = &hitBody;
  hitBody.SetLayer(kHitBodyLayer);
  ragdoll::AddSkinnedBody(hitBody, enemy, ragdoll::BuildHumanoidMesh({8, 3, 0.06f}));
  hitBody.GetComponent<core::SkinnedMeshRenderer>()->SetEnabled(false);  // collision only, never drawn
  auto& hitCollider = hitBody.AddComponent<core::MeshCollider>();
  hitCollider.SetConvex(true);
  hitCollider.SetIsTrigger(true);
  auto& baking = hitBody.AddComponent<CreateSkinedMeshCollider3>();
  baking.auto_ = true;
  baking.interval = 0.1f;

  core::SceneObject& effectObject = core::CreateObject("HitEffect", &human.transform());
  auto& effect = effectObject.AddComponent<core::ParticleSystem>();
  cut.effect = &effect;
  effect.SetLoop(false);
  effect.SetPlayOnAwake(false);
  effect.SetDuration(0.5f);

  // The cut plane rides on the enemy's pelvis, through the waist, normal down.
  core::SceneObject& cutTrigger = core::CreateObject("CutTrigger", &enemy.Bone("Pelvis").transform());
  cut.cutTrigger = &cutTrigger;
  cutTrigger.transform().SetLocalPosition({0.0f, 0.1f, 0.0f});
  auto& cutter = cutTrigger.AddComponent<MeshCutter::Cutter>();
  cutter.SetNeedAnimation(false);
  cutter.SetCutDefaultMaterial(m.cap);
  auto& cutterTest = cutTrigger.AddComponent<MeshCutter::Demo::CutterTest3>();
  cutterTest._target = target;
  return cut;
}

struct TouchMarkers {
  core::SceneObject* touchDown = nullptr;
  core::SceneObject* touchMark = nullptr;
  core::SceneObject* touchEnd = nullptr;
  core::SceneObject* touchLate = nullptr;
  MeshCreateCode* meshCreate = nullptr;
};

// Touch markers and the ribbon with its guides.
TouchMarkers BuildTouchMarkersAndRibbon(const MatchMaterials& m) {
  TouchMarkers markers;
  markers.touchDown = &Marker("TouchDown");
  markers.touchMark = &Marker("TouchMark");
  markers.touchEnd = &Marker("TouchEnd");
  markers.touchLate = &Marker("TouchLate");
  core::SceneObject& ribbon = core::CreateObject("Ribbon");
  ribbon.AddComponent<core::MeshFilter>();
  ribbon.AddComponent<core::MeshRenderer>().SetSharedMaterials({m.ribbon});
  auto& meshCreate = ribbon.AddComponent<MeshCreateCode>();
  markers.meshCreate = &meshCreate;
  core::SceneObject& pointA = core::CreateObject("PointA");
  core::SceneObject& pointB = core::CreateObject("PointB");
  pointA.AddComponent<LookPointCode>().lookTransform = core::Ref<core::Transform>(pointB.transform());
  pointB.AddComponent<LookPointCode>().lookTransform = core::Ref<core::Transform>(pointA.transform());
  // A guide faces along its local x; its side markers sit across that, on
  // local y (left +y), half the ribbon's width out.
  constexpr float kHalfRibbonWidth = 0.06f;
  auto side = [](const char* name, core::SceneObject& guide, float y) -> core::SceneObject& {
    core::SceneObject& o = core::CreateObject(name, &guide.transform());
    o.transform().SetLocalPosition({0.0f, y, 0.0f});
    return o;
  };
  meshCreate.objectPointA = pointA;
  meshCreate.objectPointB = pointB;
  meshCreate.objectPointAL = side("PointAL", pointA, kHalfRibbonWidth);
  meshCreate.objectPointAR = side("PointAR", pointA, -kHalfRibbonWidth);
  meshCreate.objectPointBL = side("PointBL", pointB, kHalfRibbonWidth);
  meshCreate.objectPointBR = side("PointBR", pointB, -kHalfRibbonWidth);
  return markers;
}

// Match controller and touch recorder ("GameCode"), with the frosted look of
// a frozen body (stop at start: frosted until a replay frees it).
RayTouchCode& BuildMatchController(core::Camera& camera, const TouchMarkers& markers, const Bodies& bodies) {
  core::SceneObject& controller = core::CreateObject("GameCode");
  auto& rayTouch = controller.AddComponent<RayTouchCode>();
  auto& game = controller.AddComponent<GameCode>();
  rayTouch.meshCreateCode = *markers.meshCreate;
  rayTouch.camera = camera;
  rayTouch.objectTouchDown = *markers.touchDown;
  rayTouch.objectTouchMark = *markers.touchMark;
  rayTouch.objectTouchEnd = *markers.touchEnd;
  rayTouch.objectTouchLate = *markers.touchLate;
  game.rayTouchCode = rayTouch;
  game.objectPlayerMovePoint = bodies.player.movePoint;
  game.objectEnemyMovePoint = bodies.enemy.movePoint;

  for (const ragdoll::Ragdoll* doll : {&bodies.player, &bodies.enemy}) {
    auto& look = controller.AddComponent<FrozenLook>();
    look.rig = doll->root->Name() + "/" + doll->rig->Name();
    look.renderer = core::Ref<core::Renderer>(*doll->body);
  }
  return rayTouch;
}

// The ring under the body the strokes drive.
void BuildControlMarker(RayTouchCode& rayTouch, const Bodies& bodies, const MatchMaterials& m) {
  core::SceneObject& marker = core::CreateObject("ControlMarker");
  marker.AddComponent<core::MeshFilter>().SetSharedMesh(SharedMesh(ControlMarker::RingMesh(0.28f, 0.36f, 40), "Ring"));
  marker.AddComponent<core::MeshRenderer>().SetSharedMaterials({m.marker});
  auto& look = marker.AddComponent<ControlMarker>();
  look.rayTouchCode = rayTouch;
  look.player = bodies.player.Bone("Pelvis").transform();
  look.enemy = bodies.enemy.Bone("Pelvis").transform();
}

// The enemy's hit trigger, on its hit body: the player's pipe entering it
// while a replay pushes starts the cut.
void BuildHitTrigger(RayTouchCode& rayTouch, const EnemyCut& cut, const Bodies& bodies) {
  auto& hit = cut.hitBody->AddComponent<DamageTriggerCode>();
  hit.rayTouchCode = rayTouch;
  hit.objectCutter = *cut.cutTrigger;
  hit.pm = bodies.enemy.driver;
  hit.objectPipe = *bodies.pipePlayer;
  hit.effect = *cut.effect;
}

}  // namespace

// The steps run in this order: objects are created in it, which is the order
// the engine walks them in, so the log depends on it.
void BuildGame1() {
  const MatchMaterials materials;
  core::Camera& camera = BuildArena(materials);
  const Bodies bodies = BuildBodies(materials);
  const EnemyCut cut = BuildEnemyCut(bodies, materials);
  const TouchMarkers markers = BuildTouchMarkersAndRibbon(materials);
  RayTouchCode& rayTouch = BuildMatchController(camera, markers, bodies);
  BuildControlMarker(rayTouch, bodies, materials);
  BuildHitTrigger(rayTouch, cut, bodies);

  // "Wall", a breakable one, built after the match controller so that the
  // wall setting applies first: a hidden wall never breaks (nor draws random
  // numbers). The zoom scales "Wall" uniformly about its foot; the wall's
  // shape lives on its child, so it stays a wall on the floor.
  constexpr int kWallShards = 20;
  BuildBreakableWall("Wall", {0.0f, 0.0f, 1.5f}, {6.0f, 3.0f, 0.2f}, kWallShards);
}

}  // namespace scenes
