#pragma once

#include "core/engine/Component.h"

namespace core {
class Collider;
}

/// A simple wanderer: runs forward at a speed drawn anew every frame, takes a
/// random heading at random moments (between chargeTime / 2 and just over
/// chargeTime s apart), and turns around when it touches the player.
class RandomMovement : public core::Behaviour {
 public:
  static constexpr float kMinSpeed = 4.0f;
  static constexpr float kMaxSpeed = 7.0f;

  float chargeTime = 1.0f;
  float timeCount = 0.0f;  // seconds since the last change of heading

  void Update() override;
  /// An object tagged "Player" turns it by 180 degrees about its own vertical axis.
  void OnTriggerEnter(core::Collider& other) override;
};
