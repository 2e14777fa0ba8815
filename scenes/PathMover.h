#pragma once

#include <cstddef>
#include <vector>

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

namespace scenes {

/// Moves its object's kinematic body through `waypoints` at a steady `speed`
/// (units per second), once, each physics step. The object must carry a
/// Rigidbody (core::MissingReferenceError otherwise).
class PathMover : public core::Behaviour {
 public:
  std::vector<core::Vec3> waypoints;
  float speed = 1.0f;

  /// True once the last waypoint is reached.
  bool Done() const { return next_ >= waypoints.size(); }

  void FixedUpdate() override;

 private:
  size_t next_ = 0;
};

}  // namespace scenes
