/*
 * Connects the run-wide settings to the match scene, then drives the bodies and the cut pieces.
 * Awake collects the references and sets connected_, which Start and LateUpdate test before using
 * them. Start subscribes to the replay signal, applies the stored settings and may freeze the
 * bodies; LateUpdate then pushes a move point during a replay and polls for the cut halves until
 * their material is replaced. Freezing and releasing both go through Kinematic, which stores the
 * wanted state and schedules InvokeBodyKinematic by name.
 */
#include "match/GameCode.h"

#include <array>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/math/Vec3.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/render/MeshRenderer.h"
#include "core/ui/Text.h"
#include "input/RayTouchCode.h"
#include "match/MainCode.h"

namespace {

constexpr float kCheckInterval = 0.2f;   // seconds between material checks
constexpr float kPushStrength = 100.0f;  // impulse per second of replay
constexpr float kFreezeDelay = 0.1f;

struct Zoom {
  float fieldOfView;
  float wallScale;
};
// The row index is data_zoom, and the row count is also the upper bound that ApplyZoomAndWall
// tests, so a new row becomes usable there without another change.
constexpr std::array<Zoom, 3> kZoomTable{{{60.0f, 1.0f}, {70.0f, 1.275f}, {80.0f, 1.45f}}};

constexpr const char* kHalfPaths[2] = {"[Cutterd]human0/Split Object 0", "[Cutterd]human1/Split Object 1"};

core::SceneObject& Require(std::string_view path) {
  core::SceneObject* o = core::Find(path);
  if (!o) throw core::MissingReferenceError("scene object \"" + std::string(path) + "\" not found");
  return *o;
}

// A button without a "Text" child throws out of Start, so the settings that are applied after the
// labels are then not reached.
void SetLabel(const core::Ref<core::SceneObject>& button, const std::string& text) {
  core::Transform* child = button->transform().Find("Text");
  if (!child) throw core::MissingReferenceError("debug button \"" + button->Name() + "\" has no \"Text\" child");
  child->sceneObject().RequireComponent<core::Text>().SetText(text);
}

// Every active rigid body on `rig` and below; `skip` (if given) names objects left alone.
void SetKinematicBelow(std::string_view rig, bool kinematic, const char* skip) {
  for (core::Rigidbody* body : Require(rig).GetComponentsInChildren<core::Rigidbody>())
    if (!skip || body->sceneObject().Name() != skip) body->SetIsKinematic(kinematic);
}

}  // namespace

// Invoke finds its target by this string, so it must match the one used in Kinematic.
GameCode::GameCode() { RegisterInvokable("InvokeBodyKinematic", &GameCode::InvokeBodyKinematic); }

void GameCode::Awake() {
  core::ApplyFrameSettings();
  core::Physics::SetGravity({0.0f, -0.0f, 0.0f});
  try {
    core::SceneObject& main = Require("MainCode");
    mainCode = main.RequireComponent<MainCode>();
    camera = Require("Main Camera").RequireComponent<core::Camera>();
    objectWall = &Require("Wall");
    // Set last, so a failed lookup leaves it false and Start and LateUpdate stay idle while the
    // scene switch is under way.
    connected_ = true;
  } catch (const std::exception&) {
    // Without the run-wide controller the match cannot start: begin the run again.
    core::SceneSwitch("intro");
  }
}

void GameCode::Start() {
  if (!connected_) return;
  // The recorder tells when a replay begins: both bodies are released then.
  if (rayTouchCode) replaySubscription_ = rayTouchCode->OnReplayBegin.Subscribe([this] { Kinematic(false, 0.0f); });
  LabelDebugButtons();

  // The flag lives on MainCode, which survives scene loads, so a restarted match finds it true and
  // skips the start-up. It is set before the call, so a start-up that throws is not tried again by
  // the next match.
  if (!mainCode->setup) {
    mainCode->setup = true;
    mainCode->setupSDK();
  }

  Require("Canvas/ViewArea/Settings").SetActive(false);
  // MainCode carries this flag across restarts. It has to be cleared together with the panel, or
  // LateUpdate would keep returning early.
  mainCode->setting = false;

  ApplyZoomAndWall();
  if (mainCode->data_first_stop == 1) Kinematic(true, kFreezeDelay);

  check_timer = 0.0f;
  check_change = false;
}

void GameCode::LabelDebugButtons() {
  const MainCode& main = *mainCode;
  SetLabel(main.objectUIButtonDebug0, "<< Stage " + std::to_string(main.data_stage));
  SetLabel(main.objectUIButtonDebug1, "Stage " + std::to_string(main.data_stage) + " >>");
  SetLabel(main.objectUIButtonDebug2, "Zoom " + std::to_string(main.data_zoom));
  if (main.data_wall == 1) SetLabel(main.objectUIButtonDebug3, "Wall on");
  if (main.data_wall == 0) SetLabel(main.objectUIButtonDebug3, "Wall off");
  if (main.data_first_stop == 1) SetLabel(main.objectUIButtonDebug4, "Stop on");
  if (main.data_first_stop == 0) SetLabel(main.objectUIButtonDebug4, "Stop off");
}

void GameCode::ApplyZoomAndWall() {
  const int32_t zoom = mainCode->data_zoom;
  // Stored levels are loaded without a range check, so a value such as 5 can arrive here; it
  // leaves the camera and wall scale as the scene set them.
  if (zoom >= 0 && zoom < static_cast<int32_t>(kZoomTable.size())) {
    const Zoom& z = kZoomTable[static_cast<size_t>(zoom)];
    camera->SetFieldOfView(z.fieldOfView);
    objectWall->transform().SetLocalScale({z.wallScale, z.wallScale, z.wallScale});
  }
  if (mainCode->data_wall == 0) objectWall->SetActive(false);
  if (mainCode->data_wall == 1) objectWall->SetActive(true);
}

void GameCode::LateUpdate() {
  if (!connected_) return;
  // The material countdown stops along with the pushing, since neither step runs while the panel
  // is open.
  if (mainCode->setting) return;
  Push();
  if (!check_change) CheckMaterial();
}

void GameCode::Push() {
  const RayTouchCode& touch = *rayTouchCode;
  if (!touch.force) return;
  const core::Vec3 d = touch.force_vec;
  const float m = d.Magnitude();
  // A zero-length step pushes nothing rather than dividing by zero.
  const core::Vec3 n = m > 0.00001f ? d / m : core::Vec3::Zero();
  const core::Ref<core::SceneObject>& target = touch.control ? objectPlayerMovePoint : objectEnemyMovePoint;
  // Scaling by frame time keeps the total independent of the frame rate: a frame of 1/60 s adds
  // about 1.67 and one of 1/30 s about 3.33, both 100 per second.
  target->RequireComponent<core::Rigidbody>().AddForce(n * (core::Time::DeltaTime() * kPushStrength),
                                                       core::ForceMode::Impulse);
}

void GameCode::CheckMaterial() {
  // Start leaves the timer at 0, so the first call goes straight on to the check and later ones
  // wait 0.2 s.
  check_timer -= core::Time::DeltaTime();
  if (check_timer > 0.0f) return;
  check_timer = kCheckInterval;

  const int32_t stage = mainCode->data_stage;
  std::shared_ptr<core::Material> dead;
  if (stage == 0 || stage == 4)
    dead = mainCode->materialBlueDie;
  else if (stage == 7)
    dead = mainCode->materialBlueSuitDie;
  else
    return;  // the other stages keep the cut's own material

  try {
    for (const char* path : kHalfPaths) {
      auto& renderer = Require(path).RequireComponent<core::MeshRenderer>();
      std::vector<std::shared_ptr<core::Material>> materials = renderer.materials();
      // Only slot 0 is replaced, and the other slots are written back as read. An empty list makes
      // at() throw, which leads to another attempt.
      materials.at(0) = dead;
      renderer.SetMaterials(std::move(materials));
    }
    // Reached only when both halves succeeded. If the second is missing after the first was
    // changed, the next attempt sets the first again to the same material.
    check_change = true;
  } catch (const std::exception&) {
    // The halves are not there yet (or not complete): look again next time.
  }
}

void GameCode::Kinematic(bool flag, float timer) {
  body_kinematic = flag;
  // The flag is read when the call fires, not when it is scheduled, so the latest value wins. If a
  // replay begins within the 0.1 s freeze delay, the pending freeze call applies false as well and
  // the bodies stay released.
  Invoke("InvokeBodyKinematic", timer);
}

void GameCode::InvokeBodyKinematic() {
  SetKinematicBelow("player Root/Dollrig", body_kinematic, nullptr);
  // The enemy's weapon keeps its own state.
  SetKinematicBelow("enemy Root/Dollrig", body_kinematic, "pipe_enemy");
}

void GameCode::OnDestroy() {
  // The subscribed handler captures this object, so it must be removed before the object goes
  // away. A handle of 0 means there is no subscription.
  if (replaySubscription_ && rayTouchCode) rayTouchCode->OnReplayBegin.Unsubscribe(replaySubscription_);
  replaySubscription_ = 0;
}

void GameCode::OnCloned(const core::CloneMap& map) {
  map.RemapAll(mainCode, rayTouchCode, camera, objectWall, objectPlayerMovePoint, objectEnemyMovePoint);
  replaySubscription_ = 0;  // the copy subscribes at its own Start
}
