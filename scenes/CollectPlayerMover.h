#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/physics/Collider.h"
#include "core/ui/Slider.h"

namespace scenes {

/// The collect scene's player: walks with the arrow keys at the slider's
/// speed (units per second), facing the way it goes, and runs the vacuum
/// (enables the nozzle's trigger) while Space is held.
class CollectPlayerMover : public core::Behaviour {
 public:
  core::Ref<core::Slider> speedSlider;
  core::Ref<core::Collider> nozzle;  // the nozzle's trigger

  void Update() override;
};

}  // namespace scenes
