/*
 * Reads the held keys each frame and moves the player's transform directly, without forces.
 */
#include "scenes/CollectPlayerMover.h"

#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/input/Input.h"
#include "core/math/Quat.h"

namespace scenes {

void CollectPlayerMover::Update() {
  using core::Input;
  using core::KeyCode;
  using core::Vec3;
  const float x =
      (Input::GetKey(KeyCode::RightArrow) ? 1.0f : 0.0f) - (Input::GetKey(KeyCode::LeftArrow) ? 1.0f : 0.0f);
  const float z = (Input::GetKey(KeyCode::UpArrow) ? 1.0f : 0.0f) - (Input::GetKey(KeyCode::DownArrow) ? 1.0f : 0.0f);
  // Normalizing keeps a diagonal walk as fast as a straight one. Opposite keys cancel to zero,
  // which skips the block below and leaves the last facing unchanged.
  const Vec3 direction = Vec3(x, 0.0f, z).Normalized();
  core::Transform& t = transform();
  if (direction != Vec3::Zero()) {
    t.SetPosition(t.Position() + direction * (speedSlider->Value() * core::Time::DeltaTime()));
    t.SetRotation(core::Quat::LookRotation(direction));
  }
  nozzle->SetEnabled(Input::GetKey(KeyCode::Space));
}

}  // namespace scenes
