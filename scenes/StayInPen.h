#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

namespace scenes {

/// Keeps a runner in its pen: past `radius` from `centre` (on the ground
/// plane) and heading further out, it turns back for the centre.
class StayInPen : public core::Behaviour {
 public:
  core::Vec3 centre;
  float radius = 1.0f;

  void LateUpdate() override;
};

}  // namespace scenes
