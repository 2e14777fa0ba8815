#pragma once

#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/engine/Object.h"
#include "core/render/Color.h"
#include "core/render/Renderer.h"

namespace core {
class Rigidbody;
}

namespace scenes {

/// Lets a half of a cut fall and settle on the floor: added to each piece
/// as the cut target reports its pieces (before the cut trigger moves and
/// pushes them). At the end of that frame, once they are placed, a piece
/// reaching below the floor's top is lifted onto it; each physics step after
/// that it falls with full gravity of its own (the match's world gravity is
/// nearly zero). Nothing of it exists before the cut.
class PieceOnFloor : public core::Behaviour {
 public:
  float floorTop = 0.0f;
  /// Downward acceleration (m/s^2).
  float gravity = 9.81f;

  void OnEnable() override;
  void FixedUpdate() override;

 private:
  core::Job LiftOutOfTheFloor();
};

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
