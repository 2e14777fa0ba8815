#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/math/Vec3.h"

namespace scenes {

/// Keeps its object (a camera) at a fixed offset from the middle of its
/// targets, easing after them, its rotation as set in the scene: walkers stay
/// in the picture wherever they go. Targets that are gone are left out; with
/// none left the camera stays where it is. Drawing only: it moves nothing else.
class FollowCamera : public core::Behaviour {
 public:
  std::vector<core::Ref<core::Transform>> targets;
  core::Vec3 offset;  // camera position minus the targets' middle
  /// How fast the lag closes, per second: 1 - exp(-rate x dt) of it each frame.
  float rate = 4.0f;

  /// Starts on the spot, without easing in.
  void Start() override;
  void LateUpdate() override;

  /// The middle of the targets still there; false when there are none.
  bool Middle(core::Vec3& middle) const;
};

}  // namespace scenes
