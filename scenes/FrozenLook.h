#pragma once

#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/render/Color.h"
#include "core/render/Renderer.h"

namespace core {
class Rigidbody;
}

namespace scenes {

/// Shows that a body stands frozen (stop at start): while every rigid body
/// under `rig` is kinematic, `renderer` is drawn in a frosted tint of its own
/// colour; the colour comes back when the body is released.
class FrozenLook : public core::Behaviour {
 public:
  std::string rig;  // path of the body's rig object, e.g. "player Root/Dollrig"
  core::Ref<core::Renderer> renderer;
  core::Color frost{0.75f, 0.88f, 1.0f, 1.0f};

  void Start() override;
  void LateUpdate() override;

  bool Frozen() const { return frozen_; }

 private:
  std::vector<core::Ref<core::Rigidbody>> bodies_;  // found once: the rig's bodies do not change
  bool frozen_ = false;
  core::Color original_;
};

}  // namespace scenes
