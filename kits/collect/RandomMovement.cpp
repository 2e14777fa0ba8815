/*
 * Advances its object along its own forward direction every frame and swaps the heading for a
 * random yaw once enough time has built up; touching the player reverses it without resetting that
 * time.
 */
#include "kits/collect/RandomMovement.h"

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/math/Quat.h"
#include "core/math/Random.h"
#include "core/physics/Collider.h"

void RandomMovement::Update() {
  const float dt = core::Time::DeltaTime();
  timeCount += dt;
  core::Transform& t = transform();
  t.SetPosition(t.Position() + t.Forward() * (dt * core::Random::Range(kMinSpeed, kMaxSpeed)));
  const float factor = core::Random::Range(0.5f, 1.0f);
  // The threshold is redrawn every frame: with chargeTime 1, a count of 0.4 cannot turn it, while
  // 0.75 does about half the time.
  if (timeCount > chargeTime * factor) {
    t.SetLocalRotation(core::Quat::Euler(0.0f, static_cast<float>(core::Random::Range(0, 360)), 0.0f));
    timeCount = 0.0f;
  }
}

void RandomMovement::OnTriggerEnter(core::Collider& other) {
  if (other.sceneObject().CompareTag("Player")) transform().Rotate({0.0f, 180.0f, 0.0f}, core::Space::Self);
}
