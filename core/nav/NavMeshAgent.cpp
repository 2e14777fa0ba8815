/*
 * Steers an agent along a straight horizontal line by integrating a velocity each frame. Update
 * gets a target speed from WantedSpeed, shifts the velocity toward it, steps the position and
 * snaps to the destination when the step would reach or pass it. Position() picks the transform or
 * the private position according to simulated_, and SetUpdatePosition hands the location over when
 * that changes.
 */
#include "core/nav/NavMeshAgent.h"

#include <cmath>

#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/math/Quat.h"

namespace core {

namespace {

Vec3 Flat(Vec3 v) { return {v.x, 0.0f, v.z}; }

}  // namespace

Vec3 NavMeshAgent::Position() const { return simulated_ ? position_ : transform().Position(); }

Vec3 NavMeshAgent::nextPosition() const { return Position(); }

void NavMeshAgent::SetUpdatePosition(bool on) {
  if (on == updatePosition_) return;
  updatePosition_ = on;
  // Turning updates on moves the object to the simulated position; turning them off starts the
  // simulation from the object's position.
  if (on) {
    if (simulated_) transform().SetPosition(position_);
    simulated_ = false;
  } else {
    position_ = transform().Position();
    simulated_ = true;
  }
}

bool NavMeshAgent::SetDestination(Vec3 target) {
  destination_ = {target.x, Position().y, target.z};
  hasPath_ = true;
  // This stamp holds WantedSpeed at 0 until the frame count changes.
  pathFrame_ = Time::FrameCount();
  return true;
}

Vec3 NavMeshAgent::destination() const {
  if (!hasPath_) return Position();
  return {destination_.x, Position().y, destination_.z};
}

bool NavMeshAgent::pathPending() const { return hasPath_ && pathFrame_ == Time::FrameCount(); }

float NavMeshAgent::remainingDistance() const { return hasPath_ ? Flat(destination_ - Position()).Magnitude() : 0.0f; }

void NavMeshAgent::ResetPath() { hasPath_ = false; }

bool NavMeshAgent::Warp(Vec3 position) {
  hasPath_ = false;
  velocity_ = Vec3::Zero();
  if (simulated_) position_ = position;
  transform().SetPosition(position);
  return true;
}

float NavMeshAgent::WantedSpeed(float distance) const {
  if (isStopped_ || !hasPath_ || pathPending()) return 0.0f;
  const float left = distance - stoppingDistance_;
  if (left <= 0.0f) return 0.0f;
  // With acceleration 8 and 0.25 units left, the braking speed is sqrt(2 * 8 * 0.25) = 2.
  if (!autoBraking_ || acceleration_ <= 0.0f) return speed_;
  // The speed from which braking at `acceleration` ends exactly at the stopping distance.
  return std::min(speed_, std::sqrt(2.0f * acceleration_ * left));
}

void NavMeshAgent::Update() {
  const float dt = Time::DeltaTime();
  // A frame without elapsed time leaves velocity, position and rotation as they are.
  if (dt <= 0.0f) return;
  const Vec3 pos = Position();
  const Vec3 toEnd = hasPath_ ? Flat(destination_ - pos) : Vec3::Zero();
  const float distance = toEnd.Magnitude();

  const Vec3 wanted = distance > 0.0f ? toEnd / distance * WantedSpeed(distance) : Vec3::Zero();
  velocity_ = Vec3::MoveTowards(velocity_, wanted, acceleration_ * dt);

  Vec3 next = pos + velocity_ * dt;
  // The path ends at the destination: arriving there (or passing it) stops the agent on it.
  if (hasPath_ && distance > 0.0f && Vec3::Dot(Flat(destination_ - next), toEnd) <= 0.0f) {
    // With 0.05 left and a step of 0.07 the remainder points backwards, its dot product is
    // negative, and the agent lands here.
    next = {destination_.x, pos.y, destination_.z};
    velocity_ = Vec3::Zero();
  }

  if (updatePosition_)
    transform().SetPosition(next);
  else
    position_ = next;

  // The squared threshold means 0.0001 units per second; below it the velocity gives no usable
  // heading.
  if (updateRotation_ && velocity_.SqrMagnitude() > 1e-8f) {
    Transform& t = transform();
    t.SetRotation(Quat::RotateTowards(t.Rotation(), Quat::LookRotation(velocity_), angularSpeed_ * dt));
  }
}

}  // namespace core
