/*
 * Keeps a body's settings and passes its motion to the physics world. Enabling the component adds
 * it to the world and disabling removes it; in between, `record_` is the link to the simulated
 * body. With a record, velocities, poses and forces go through the world. Without one, velocities
 * are kept in the component's fields, poses come from the transform, and forces and sleep requests
 * do nothing.
 */
#include "core/physics/Rigidbody.h"

#include <algorithm>

#include "core/engine/SceneObject.h"
#include "core/engine/Transform.h"
#include "core/physics/Physics.h"
#include "core/physics/PhysicsWorld.h"

namespace core {

namespace {
PhysicsWorld& World() { return Physics::Instance().World(); }
}  // namespace

// The velocities and `record_` are not copied: with a shared record, two components would drive
// one body and both destructors would ask the world to forget it.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass_(o.mass_),
      isKinematic_(o.isKinematic_),
      useGravity_(o.useGravity_),
      interpolation_(o.interpolation_),
      drag_(o.drag_),
      angularDrag_(o.angularDrag_),
      maxAngularVelocity_(o.maxAngularVelocity_) {}

Rigidbody::~Rigidbody() {
  if (record_) World().ForgetBody(*this);
}

void Rigidbody::OnEnable() { World().AddBody(*this); }
void Rigidbody::OnDisable() { World().RemoveBody(*this); }

void Rigidbody::SetMass(float mass) {
  // A mass of zero or below becomes 1e-7, which keeps its inverse finite.
  mass_ = std::max(mass, 1e-7f);
  if (record_) World().BodyChanged(*this);
}

void Rigidbody::SetIsKinematic(bool value) {
  if (value == isKinematic_) return;
  isKinematic_ = value;
  // The velocity setters ignore calls while the body is kinematic, so these stored values stay
  // zero until it is dynamic again.
  if (value) velocity_ = angularVelocity_ = Vec3::Zero();
  if (record_) World().BodyChanged(*this);
}

void Rigidbody::SetUseGravity(bool value) {
  if (value == useGravity_) return;
  useGravity_ = value;
  if (record_) World().GravityFlagChanged(*this);
}

// Negative drag becomes 0, as it would add speed. Unlike SetMass, these three setters do not
// notify the world.
void Rigidbody::SetDrag(float drag) { drag_ = std::max(drag, 0.0f); }
void Rigidbody::SetAngularDrag(float drag) { angularDrag_ = std::max(drag, 0.0f); }
void Rigidbody::SetMaxAngularVelocity(float value) { maxAngularVelocity_ = std::max(value, 0.0f); }

// With a record the world's value is the current one, and `velocity_` may be out of date.
Vec3 Rigidbody::velocity() const { return record_ ? World().Velocity(*record_) : velocity_; }

void Rigidbody::SetVelocity(Vec3 velocity) {
  if (isKinematic_) return;
  if (record_)
    World().SetVelocity(*record_, velocity);
  else
    velocity_ = velocity;
}

Vec3 Rigidbody::angularVelocity() const { return record_ ? World().AngularVelocity(*record_) : angularVelocity_; }

void Rigidbody::SetAngularVelocity(Vec3 velocity) {
  if (isKinematic_) return;
  if (record_)
    World().SetAngularVelocity(*record_, velocity);
  else
    angularVelocity_ = velocity;
}

Vec3 Rigidbody::position() const {
  if (!record_) return transform().Position();
  Vec3 p;
  Quat r;
  // BodyPose fills both halves of the pose; the rotation is dropped here.
  World().BodyPose(*record_, p, r);
  return p;
}

Quat Rigidbody::rotation() const {
  if (!record_) return transform().Rotation();
  Vec3 p;
  Quat r;
  World().BodyPose(*record_, p, r);
  return r;
}

void Rigidbody::SetPosition(Vec3 position) {
  // The transform must change first: Teleport is given no pose of its own.
  transform().SetPosition(position);
  if (record_) World().Teleport(*record_);
}

void Rigidbody::SetRotation(Quat rotation) {
  transform().SetRotation(rotation);
  if (record_) World().Teleport(*record_);
}

void Rigidbody::MovePosition(Vec3 position) {
  if (!record_) {
    transform().SetPosition(position);
    return;
  }
  // Only a request is stored and the transform stays put; a second call before it is used replaces
  // the first. The flag tells a move to the origin from no request.
  record_->movePosition = position;
  record_->movePositionSet = true;
}

void Rigidbody::MoveRotation(Quat rotation) {
  if (!record_) {
    transform().SetRotation(rotation);
    return;
  }
  record_->moveRotation = rotation.Normalized();
  record_->moveRotationSet = true;
}

Vec3 Rigidbody::worldCenterOfMass() const {
  return record_ ? World().WorldCenterOfMass(*record_) : transform().Position();
}

void Rigidbody::ApplyForce(Vec3 force, ForceMode mode, bool torque) {
  // Without a record the force is lost, not saved for later as a velocity is.
  if (record_) World().ApplyForce(*record_, force, mode, torque);
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode) { ApplyForce(force, mode, false); }
void Rigidbody::AddRelativeForce(Vec3 force, ForceMode mode) {
  // Turns a local direction into a world one: on an object turned 180 degrees about y, (0,0,1)
  // pushes along (0,0,-1).
  ApplyForce(transform().TransformDirection(force), mode, false);
}
void Rigidbody::AddTorque(Vec3 torque, ForceMode mode) { ApplyForce(torque, mode, true); }
void Rigidbody::AddRelativeTorque(Vec3 torque, ForceMode mode) {
  ApplyForce(transform().TransformDirection(torque), mode, true);
}

void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode) {
  if (record_) World().ApplyForceAtPosition(*record_, force, position, mode);
}

void Rigidbody::Sleep() {
  if (record_) World().Sleep(*record_);
}

void Rigidbody::WakeUp() {
  if (record_) World().WakeUp(*record_);
}

// A body without a record counts as awake.
bool Rigidbody::IsSleeping() const { return record_ && World().IsSleeping(*record_); }

}  // namespace core
