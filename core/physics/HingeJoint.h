#pragma once

#include "core/physics/Joint.h"

namespace core {

/// Lets the two bodies turn about `axis` through `anchor` only. With limits,
/// the angle about the axis (right-handed, 0 at the rest pose) stays within
/// [limits.min, limits.max] degrees.
class HingeJoint final : public Joint {
 public:
  HingeJoint() = default;
  HingeJoint(const HingeJoint& other) = default;

  bool useLimits() const { return useLimits_; }
  void SetUseLimits(bool value);
  JointLimits limits() const { return limits_; }
  /// min above max throws std::invalid_argument.
  void SetLimits(JointLimits limits);

 private:
  bool useLimits_ = false;
  JointLimits limits_;
};

}  // namespace core
