#pragma once

#include "core/physics/Joint.h"

namespace core {

/// A ball joint with a cone limit, as used between the limbs of a ragdoll:
/// `axis` is the twist axis, `swingAxis` (made perpendicular to it) the first
/// swing axis. The swing about `swingAxis` stays within ±swing1Limit, the
/// swing about the third axis within ±swing2Limit, the twist about `axis`
/// within ±twistLimit (degrees, relative to the rest pose).
class ConeTwistJoint final : public Joint {
 public:
  ConeTwistJoint() = default;
  ConeTwistJoint(const ConeTwistJoint& other) = default;

  /// Default (0, 1, 0). A swing axis along `axis` is replaced by any perpendicular.
  Vec3 swingAxis() const { return swingAxis_; }
  void SetSwingAxis(Vec3 axis);
  /// Defaults 40 degrees each; clamped to [0, 180].
  float swing1Limit() const { return swing1Limit_; }
  void SetSwing1Limit(float degrees);
  float swing2Limit() const { return swing2Limit_; }
  void SetSwing2Limit(float degrees);
  /// Default 20 degrees; clamped to [0, 180].
  float twistLimit() const { return twistLimit_; }
  void SetTwistLimit(float degrees);

 private:
  Vec3 swingAxis_ = Vec3::Up();
  float swing1Limit_ = 40.0f;
  float swing2Limit_ = 40.0f;
  float twistLimit_ = 20.0f;
};

}  // namespace core
