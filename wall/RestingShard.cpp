#include "wall/RestingShard.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Rigidbody.h"

namespace {
// Bullet's own sleeping thresholds in this engine: slower than this is at rest.
constexpr float kHitSpeed = 0.05f;
constexpr float kHitAngularSpeed = 0.05f;
}  // namespace

void RestingShard::Start() {
  if (auto* body = sceneObject().GetComponent<core::Rigidbody>()) body->Sleep();
}

void RestingShard::FixedUpdate() {
  if (!resting_) return;
  auto* body = sceneObject().GetComponent<core::Rigidbody>();
  if (!body || body->IsSleeping()) return;
  if (body->velocity().Magnitude() > kHitSpeed || body->angularVelocity().Magnitude() > kHitAngularSpeed)
    resting_ = false;
  else
    body->Sleep();
}
