#pragma once

#include "core/engine/Component.h"

namespace core {
class Collider;
}

/// A vacuum nozzle: its trigger catches dust particles, which are pulled into
/// the nozzle's own position.
class VacuumCenter : public core::Behaviour {
 public:
  float _vacuumTime = 0.0f;  // seconds the full pull would take

  void OnTriggerEnter(core::Collider& other) override;
};
