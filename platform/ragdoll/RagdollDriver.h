#pragma once

#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"
#include "core/physics/Rigidbody.h"

namespace ragdoll {

/// The active-ragdoll driver: keeps a jointed body upright and makes it follow
/// its move point (a separate rigid body that game code pushes).
///
/// Model: a target pose is the body's rest pose carried along by the move
/// point, turned by `facing`. Each physics step every muscle's body gets
///  - a pin: an acceleration (at its centre of mass) pulling its object's origin
///    (the bone's joint) toward its target position, a spring on the offset
///    plus a damper on the velocity relative to the move point's, scaled by the
///    muscle's pin weight;
///  - a muscle: an angular acceleration turning it toward its target rotation,
///    a spring on the rotation error plus a damper on its angular velocity,
///    scaled by the muscle's muscle weight.
/// Both are accelerations (mass and inertia do not change the response), so
/// one set of gains suits every part; the joints carry the rest.
///
/// Disabling the component leaves the body to its joints and gravity (limp).
/// Kinematic bodies are left alone, so turning them all kinematic freezes the
/// body whatever the driver does. Without a live move point it keeps the body
/// upright but pins nothing. Runs in FixedUpdate; cost: one small pass per muscle.
class RagdollDriver : public core::Behaviour {
 public:
  struct Muscle {
    core::Ref<core::Rigidbody> body;
    core::Vec3 targetOffset;    // object origin in rest pose, relative to the move point, facing frame
    core::Quat targetRotation;  // rest rotation in the facing frame
    float pinWeight = 0.0f;
    float muscleWeight = 1.0f;
  };

  core::Ref<core::Rigidbody> movePoint;
  core::Quat facing;  // world rotation of the target pose
  std::vector<Muscle> muscles;
  float pinSpring = 150.0f;     // 1/s^2
  float pinDamper = 24.0f;      // 1/s
  float muscleSpring = 300.0f;  // 1/s^2 per radian
  float muscleDamper = 30.0f;   // 1/s

  RagdollDriver() = default;
  RagdollDriver(const RagdollDriver&) = default;

  /// Adds `body` as a muscle whose target is its current pose relative to the
  /// move point and `facing` (call in rest pose, after setting both). Throws
  /// core::MissingReferenceError without a live move point.
  void AddMuscle(core::Rigidbody& body, float pinWeight, float muscleWeight);

  /// Where the muscle's object origin is wanted now (world space).
  core::Vec3 TargetPosition(const Muscle& muscle) const;
  /// Rotation the muscle's body is turned toward (world space).
  core::Quat TargetRotation(const Muscle& muscle) const { return facing * muscle.targetRotation; }

  void FixedUpdate() override;
  void OnCloned(const core::CloneMap& map) override;
};

/// Rotation vector (axis x angle in radians, the short way round) that turns
/// `from` onto `to`: to = AngleAxis(|v|, v) * from.
core::Vec3 RotationError(core::Quat from, core::Quat to);

}  // namespace ragdoll
