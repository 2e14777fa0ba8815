#pragma once

#include "core/engine/Component.h"

/// Sits in the scene that leads into the match and switches to "game 1" on
/// its first frame (the timer starts at 0).
class LoadingCode : public core::Behaviour {
 public:
  float timer = 0.0f;  // seconds left before the switch

  void Update() override;
};
