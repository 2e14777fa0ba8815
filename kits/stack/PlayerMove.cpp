/*
 * Updates the joystick every frame before reading its drag, then turns a held drag into velocity
 * and facing.
 */
#include "kits/stack/PlayerMove.h"

#include <limits>

#include "core/engine/Transform.h"
#include "core/input/Input.h"
#include "core/math/Quat.h"

namespace StackCore {

void PlayerMove::Update() {
  _entity.DetectInput();
  if (!core::Input::GetMouseButton(0)) return;
  const core::Vec3 delta = _entity.GetInputDelta();
  // Stops only a drag of zero length, which has no direction to normalise.
  if (delta.Magnitude() < std::numeric_limits<float>::denorm_min()) return;
  const core::Vec3 direction = core::Vec3(delta.x, 0.0f, delta.y).Normalized();
  _player->SetVelocity(direction * kSpeed);
  transform().SetRotation(core::Quat::LookRotation(direction));
}

}  // namespace StackCore
