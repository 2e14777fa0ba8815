/*
 * Takes a stroke from touch to replay through the state machine in Update(). While drawing,
 * checkRay() moves the mark to the hit point, and Record() stores the follower's position, not the
 * mark's, and rebuilds the ribbon; updateLate() then moves the follower at the end of the frame. A
 * release on the surface starts mode 1, and once the follower has caught up, ReplayFrame() walks
 * the mark along the stored points with the follower trailing it. Mode 3 waits for the follower
 * again before drawing resumes.
 */
#include "input/RayTouchCode.h"

#include <algorithm>
#include <exception>

#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/input/Input.h"
#include "core/math/Bounds.h"
#include "core/physics/Collider.h"
#include "core/physics/Physics.h"
#include "core/render/Camera.h"
#include "core/render/Renderer.h"
#include "core/ui/EventSystem.h"

namespace {

constexpr float kRayDistance = 100.0f;
constexpr float kStepInterval = 0.01f;  // seconds between replay steps
constexpr float kCatchDistance = 1.0f;  // follower counts as arrived within this
const core::Vec3 kParked{-1000.0f, 0.0f, 0.0f};
const core::Vec3 kReplayGravity{0.0f, -0.05f, 0.0f};

}  // namespace

void RayTouchCode::Awake() { core::ApplyFrameSettings(); }

void RayTouchCode::Start() {
  input = false;
  mode = 0;
  point = -1;
  run_point = 0;
  run_point_timer = 0.0f;
  point_array.fill(core::Vec3::Zero());
  point_qua_array.fill(core::Quat(0.0f, 0.0f, 0.0f, 0.0f));
  control = true;
  force = false;
  force_vec = core::Vec3::Zero();
  count = 0;
  SetRibbonVisible(false);
  resetPoint();
  meshCreateCode->reset();
}

void RayTouchCode::Update() {
  switch (mode) {
    case 0:
      DrawingFrame();
      break;
    case 1:
      if (updateLate()) {
        mode = 2;
        run_point = 0;
        run_point_timer = 0.0f;
        core::Physics::SetGravity(kReplayGravity);
        OnReplayBegin.Raise();
      }
      break;
    case 2:
      ReplayFrame();
      break;
    case 3:
      if (updateLate()) mode = 0;
      break;
    case 10:
      mode = 0;
      break;
    default:
      break;
  }
}

void RayTouchCode::DrawingFrame() {
  if (core::Input::GetMouseButtonDown(0)) {
    // A press on the UI is not a tap: not counted, and the follower waits too.
    if (checkUIHit()) return;
    // Start() sets control to true, so it is false during strokes 1 and 3 and true during 2 and 4.
    // A tap counts even when its ray misses "Touch"; the fifth leaves before a ray is cast.
    count += 1;
    control = !control;
    if (count >= 5) {
      core::SceneSwitch("change");
      return;
    }
    checkRay(INPUT_DOWN);
  }
  if (core::Input::GetMouseButton(0)) checkRay(INPUT_DOWNING);
  if (core::Input::GetMouseButtonUp(0)) checkRay(INPUT_UP);
  updateLate();
}

void RayTouchCode::ReplayFrame() {
  // The frame that brings the timer to zero still returns, and force keeps its value meanwhile.
  // With 0.01 s to wait and frames of 0.016 s, the mark steps on every second frame.
  if (run_point_timer != 0.0f) {
    run_point_timer -= core::Time::DeltaTime();
    if (run_point_timer <= 0.0f) run_point_timer = 0.0f;
    return;
  }
  if (run_point == 0) SetRibbonVisible(false);
  force = false;
  // With point = 3 the steps are 0 to 1, 1 to 2 and 2 to 3; after that force stays false while the
  // follower closes up.
  if (run_point < point) {
    try {
      objectTouchMark->transform().SetPosition(point_array[run_point + 1]);
      force = true;
      force_vec = point_array[run_point + 1] - point_array[run_point];
    } catch (const std::exception&) {
      // The step still advances, from where the mark stands.
      objectTouchMark->transform().SetPosition(point_array[run_point]);
    }
    run_point += 1;
    run_point_timer = kStepInterval;
    updateLate();
  } else if (updateLate()) {
    mode = 3;
  }
}

bool RayTouchCode::checkUIHit() {
  if (core::Input::TouchCount() < 1) return false;
  return core::EventSystem::IsPointerOverGameObject(core::Input::GetTouch(0).fingerId);
}

void RayTouchCode::checkRay(int type) {
  const core::Ray ray = camera->ScreenPointToRay(core::Input::MousePosition());
  core::RaycastHit hit;
  if (!core::Physics::Raycast(ray, hit, kRayDistance)) return;
  if (!hit.collider || hit.collider->sceneObject().Name() != "Touch") return;
  const core::Vec3 p = hit.point;

  switch (type) {
    case INPUT_DOWN:
      input = true;
      objectTouchDown->transform().SetPosition(p);
      objectTouchMark->transform().SetPosition(p);
      // The follower must take the mark's position before resetPoint() parks the mark far away.
      resetLate();
      resetPoint();  // the mark stays parked until the next held event
      meshCreateCode->reset();
      // Strokes 1 and 3 drive the enemy and are shown; 2 and 4 are built hidden.
      if (count == 1 || count == 3) SetRibbonVisible(true);
      // The path was just emptied, so the press position becomes point 0 without a distance test.
      Record();
      break;
    case INPUT_DOWNING:
      if (!input) return;
      objectTouchMark->transform().SetPosition(p);
      Record();
      break;
    case INPUT_UP:
      if (!input) return;
      input = false;
      objectTouchEnd->transform().SetPosition(p);
      objectTouchMark->transform().SetPosition(p);
      Record();
      mode = 1;
      break;
    default:
      break;
  }
}

void RayTouchCode::Record() {
  const core::Transform& late = objectTouchLate->transform();
  addPoint(late.Position(), true, late.Rotation());
  meshCreate();
}

void RayTouchCode::addPoint(core::Vec3 vec, bool use_quaternion, core::Quat qua) {
  // Index 255 is the last that fits; later points are dropped and the stroke goes on.
  if (point + 1 >= POINT_MAX) return;
  if (point != -1 && core::Vec3::Distance(vec, point_array[point]) <= POINT_DISTANCE) return;
  point += 1;
  point_array[point] = vec;
  if (use_quaternion) point_qua_array[point] = qua;
}

void RayTouchCode::resetPoint() {
  point = -1;
  objectTouchMark->transform().SetPosition(kParked);
}

void RayTouchCode::resetLate() {
  objectTouchLate->transform().SetPosition(objectTouchMark->transform().Position());
  velocity_for_late_position = core::Vec3::Zero();
}

bool RayTouchCode::updateLate() {
  const float dt = core::Time::DeltaTime();
  // The floor keeps omega finite when delta time is 0; x and t are then 0 and the follower stays
  // put.
  const float smoothTime = std::max(0.0001f, dt * 2.5f);
  core::Transform& late = objectTouchLate->transform();
  const core::Vec3 f = late.Position();
  const core::Vec3 m = objectTouchMark->transform().Position();
  core::Vec3 v = velocity_for_late_position;

  // Critically damped spring, no speed limit. With T = 2.5 dt the factor x is
  // always 0.8: the follower lags by frames, whatever the frame rate.
  const float omega = 2.0f / smoothTime;
  const float x = omega * dt;
  const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const core::Vec3 c = f - m;
  const core::Vec3 t = (v + c * omega) * dt;
  v = (v - t * omega) * e;
  // From rest, x = 0.8 makes t = 0.8c and e about 0.449, so about 81% of the gap remains: 10 units
  // become about 8.1.
  core::Vec3 next = m + (c + t) * e;
  // A positive product means next lies beyond the mark as seen from the old position, so the
  // follower is put on the mark and stopped.
  if (core::Vec3::Dot(m - f, next - m) > 0.0f) {
    next = m;
    v = core::Vec3::Zero();
  }
  velocity_for_late_position = v;
  late.SetPosition(next);
  return core::Vec3::Distance(m, next) <= kCatchDistance;
}

void RayTouchCode::meshCreate() {
  MeshCreateCode& ribbon = *meshCreateCode;
  ribbon.reset();
  // Record() has stored a point by now, so point is at least 0. With point = 5, five blocks (90
  // slots) are reserved and the loop fills four.
  ribbon.setVecsCount(point);
  for (int32_t i = 0; i <= point - 2; ++i) ribbon.addVecs(i, point_array[i], point_array[i + 1]);
  ribbon.createAndShowMesh();
}

void RayTouchCode::SetRibbonVisible(bool visible) {
  meshCreateCode->sceneObject().RequireComponent<core::Renderer>().SetEnabled(visible);
}

void RayTouchCode::OnCloned(const core::CloneMap& map) {
  meshCreateCode = map.Remap(meshCreateCode);
  camera = map.Remap(camera);
  objectTouchDown = map.Remap(objectTouchDown);
  objectTouchMark = map.Remap(objectTouchMark);
  objectTouchEnd = map.Remap(objectTouchEnd);
  objectTouchLate = map.Remap(objectTouchLate);
}
