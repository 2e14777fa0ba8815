#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

namespace core {

/// Moves its object over a flat, unobstructed ground plane at the object's
/// own height: the path to a destination is the straight horizontal segment
/// to it (the destination's y is replaced by the agent's). Each frame
/// (Update) the velocity turns and changes speed toward the wanted one by at
/// most acceleration x frame time, the object moves by it, and it never runs
/// past the end of its path; it arrives there with zero velocity.
///
/// Wanted speed: `speed` along the path; 0 when stopped, without a path,
/// within stoppingDistance of the destination, and in the frame the
/// destination was set (the path is pending then). With autoBraking the agent
/// slows down ahead of the stopping distance so that it comes to rest there.
/// With updateRotation the object turns toward its direction of motion at
/// angularSpeed degrees per second.
class NavMeshAgent : public Behaviour {
 public:
  NavMeshAgent() = default;
  NavMeshAgent(const NavMeshAgent&) = default;

  /// Units per second; default 3.5.
  float speed() const { return speed_; }
  void SetSpeed(float v) { speed_ = v; }
  /// Units per second squared; default 8.
  float acceleration() const { return acceleration_; }
  void SetAcceleration(float v) { acceleration_ = v; }
  /// Degrees per second; default 120.
  float angularSpeed() const { return angularSpeed_; }
  void SetAngularSpeed(float v) { angularSpeed_ = v; }
  float stoppingDistance() const { return stoppingDistance_; }
  void SetStoppingDistance(float v) { stoppingDistance_ = v; }
  /// Default true.
  bool autoBraking() const { return autoBraking_; }
  void SetAutoBraking(bool on) { autoBraking_ = on; }
  /// Default true.
  bool updateRotation() const { return updateRotation_; }
  void SetUpdateRotation(bool on) { updateRotation_ = on; }
  /// Default true; when false the agent simulates nextPosition() only.
  bool updatePosition() const { return updatePosition_; }
  void SetUpdatePosition(bool on);
  /// While set the agent brakes to a halt (at acceleration) and keeps its path.
  bool isStopped() const { return isStopped_; }
  void SetIsStopped(bool on) { isStopped_ = on; }

  /// Sets the path to (x, agent y, z); always succeeds on the open plane.
  bool SetDestination(Vec3 target);
  /// The path's end; the agent's position when it has no path.
  Vec3 destination() const;
  /// True during the frame in which the destination was set.
  bool pathPending() const;
  /// From SetDestination until ResetPath or Warp (arriving keeps the path).
  bool hasPath() const { return hasPath_; }
  /// Horizontal distance left along the path; 0 without a path.
  float remainingDistance() const;
  Vec3 velocity() const { return velocity_; }
  void SetVelocity(Vec3 v) { velocity_ = {v.x, 0.0f, v.z}; }
  /// The simulated position (the object's, unless updatePosition is off).
  Vec3 nextPosition() const;
  void ResetPath();
  /// Moves the agent to `position` at once, dropping its path and velocity.
  bool Warp(Vec3 position);

  void Update() override;

 private:
  Vec3 Position() const;
  float WantedSpeed(float distance) const;

  float speed_ = 3.5f;
  float acceleration_ = 8.0f;
  float angularSpeed_ = 120.0f;
  float stoppingDistance_ = 0.0f;
  bool autoBraking_ = true;
  bool updateRotation_ = true;
  bool updatePosition_ = true;
  bool isStopped_ = false;

  bool hasPath_ = false;
  Vec3 destination_;
  int pathFrame_ = -1;  // frame in which the destination was set
  Vec3 velocity_;
  bool simulated_ = false;  // position_ is ahead of the transform (updatePosition off)
  Vec3 position_;
};

}  // namespace core
