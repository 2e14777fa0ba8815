#pragma once

#include <string>

#include "core/engine/Component.h"

namespace scenes {

/// Moves a scene on to `sceneName` on its first frame, with the same switch
/// as the match's own scenes (load, unload unused assets, collect garbage).
class LeadOnCode : public core::Behaviour {
 public:
  explicit LeadOnCode(std::string sceneName = {}) : sceneName(std::move(sceneName)) {}

  std::string sceneName;
  float timer = 0.0f;  // seconds left before the switch

  void Update() override;
};

}  // namespace scenes
