#pragma once

#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/render/Color.h"
#include "core/render/Renderer.h"

namespace MeshCutter {
class Cutter;
}

namespace scenes {

/// Lets the two halves of a cut fall apart and settle on the floor: when the
/// cutter's pieces exist (after the cut trigger has moved and pushed them), a
/// piece reaching below the floor's top is lifted onto it, and every piece
/// falls with full gravity of its own (the match's world gravity is nearly
/// zero). Put it on the cutter's object, after the cut trigger.
class HalvesOnFloor : public core::Behaviour {
 public:
  float floorTop = 0.0f;
  /// Downward acceleration of the pieces (m/s^2).
  float gravity = 9.81f;

  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  void Settle(const std::vector<core::Ref<core::SceneObject>>& pieces);

  core::Ref<MeshCutter::Cutter> cutter_;
  int subscription_ = 0;
  std::vector<core::Ref<core::SceneObject>> pieces_;
};

/// Shows that a body stands frozen (stop at start): while every rigid body
/// under `rig` is kinematic, `renderer` is drawn in a frosted tint of its own
/// colour; the colour comes back when the body is released.
class FrozenLook : public core::Behaviour {
 public:
  std::string rig;  // path of the body's rig object, e.g. "player Root/Dollrig"
  core::Ref<core::Renderer> renderer;
  core::Color frost{0.75f, 0.88f, 1.0f, 1.0f};

  void LateUpdate() override;

  bool Frozen() const { return frozen_; }

 private:
  bool frozen_ = false;
  core::Color original_;
};

}  // namespace scenes
