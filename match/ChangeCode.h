#pragma once

#include "core/engine/Component.h"

/// The restart interstitial ("change"): switches straight back to "game 1",
/// so the match scene is unloaded and built afresh. The switch is requested
/// on the scene's first frame, so "change" runs for exactly one frame.
class ChangeCode : public core::Behaviour {
 public:
  float timer = 0.0f;  // seconds left before the switch

  void Update() override;
};
