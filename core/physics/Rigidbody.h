#pragma once

#include "core/engine/Component.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace core {

struct BodyRecord;

enum class ForceMode {
  Force,           // mass x distance / s^2, acts over the next step
  Acceleration,    // distance / s^2 whatever the mass, acts over the next step
  Impulse,         // mass x distance / s, at once
  VelocityChange,  // distance / s whatever the mass, at once
};

/// Stored for the renderer; headless runs draw nothing between steps, so the
/// setting changes no simulated value.
enum class RigidbodyInterpolation { None, Interpolate, Extrapolate };

/// A rigid body simulated by the physics world. Its shape is the compound of
/// the colliders on its object and on child objects that have no body of their
/// own; the centre of mass and inertia follow from them (a body without
/// colliders has the inertia of a solid sphere of diameter 1). A plain
/// component: it is in the world while its object is active.
///
/// Dynamic bodies move under gravity, forces and contacts and write their pose
/// into the transform after each step; moving the transform teleports them.
/// Kinematic bodies follow their transform (pushed every step, with the
/// velocity that move implies) and push dynamic bodies without being pushed.
/// Values set while the body is not in the world are kept and used when it
/// enters. Velocities are in world space, angular ones in radians per second.
class Rigidbody : public Component {
 public:
  Rigidbody() = default;
  /// Copies the settings; the copy starts at rest.
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;

  /// Default 1; values below 1e-7 are raised to it.
  float mass() const { return mass_; }
  void SetMass(float mass);
  /// Switching keeps the body where it is and wakes it; turning kinematic
  /// drops its velocities.
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool value);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool value);
  RigidbodyInterpolation interpolation() const { return interpolation_; }
  void SetInterpolation(RigidbodyInterpolation value) { interpolation_ = value; }
  /// Linear and angular drag: each step scales the velocity by 1 / (1 + step x drag).
  /// Defaults 0 and 0.05.
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  /// Angular speed limit in radians per second; default 7.
  float maxAngularVelocity() const { return maxAngularVelocity_; }
  void SetMaxAngularVelocity(float value);

  Vec3 velocity() const;
  /// Ignored by kinematic bodies (their velocity comes from their moves).
  void SetVelocity(Vec3 velocity);
  Vec3 angularVelocity() const;
  void SetAngularVelocity(Vec3 velocity);

  /// Pose of the body's object as the physics world has it.
  Vec3 position() const;
  Quat rotation() const;
  /// Teleport: moves the object (and the body) at once.
  void SetPosition(Vec3 position);
  void SetRotation(Quat rotation);
  /// Moves the object to the pose at the next physics step; a kinematic body
  /// moves there with the matching velocity, so it drags what it touches.
  void MovePosition(Vec3 position);
  void MoveRotation(Quat rotation);
  /// World position of the centre of mass.
  Vec3 worldCenterOfMass() const;

  /// No effect on kinematic bodies or bodies not in the world. Every call wakes the body.
  void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
  /// Force given in the object's local axes.
  void AddRelativeForce(Vec3 force, ForceMode mode = ForceMode::Force);
  /// Torque in world axes; Acceleration and VelocityChange ignore the inertia.
  void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
  /// Force applied at a world point: adds the torque about the centre of mass.
  void AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode = ForceMode::Force);

  /// Puts the body to sleep until something touches or wakes it.
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  void ApplyForce(Vec3 force, ForceMode mode, bool torque);

  float mass_ = 1.0f;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  float maxAngularVelocity_ = 7.0f;
  Vec3 velocity_;         // used until the body enters the world
  Vec3 angularVelocity_;  // likewise
  BodyRecord* record_ = nullptr;
};

}  // namespace core
