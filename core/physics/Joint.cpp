/*
 * Each setter here stores its value on the component and then goes through SettingsChanged, which
 * reaches the physics world only while the joint holds a record there; without a record the value
 * is just kept. Enabling and disabling hand the joint to the world and take it back, and the world
 * does all the Bullet work. Values are checked or clamped before they are stored, where they are
 * checked at all.
 */
#include "core/physics/Joint.h"

#include <algorithm>
#include <stdexcept>

#include "core/engine/SceneObject.h"
#include "core/physics/ConeTwistJoint.h"
#include "core/physics/HingeJoint.h"
#include "core/physics/Physics.h"
#include "core/physics/PhysicsWorld.h"
#include "core/physics/Rigidbody.h"

namespace core {

// ---- Joint ----

Joint::~Joint() {
  if (record_) Physics::Instance().World().ForgetJoint(*this);
}

void Joint::SetConnectedBody(Rigidbody* body) {
  connectedBody_ = body ? Ref<Rigidbody>(body) : Ref<Rigidbody>();
  SettingsChanged();
}

void Joint::SetAnchor(Vec3 anchor) {
  anchor_ = anchor;
  SettingsChanged();
}

void Joint::SetAxis(Vec3 axis) {
  // Only the zero vector is replaced; other lengths are kept unnormalized, so (0, 0, 5) stays (0,
  // 0, 5).
  axis_ = axis.SqrMagnitude() > 0 ? axis : Vec3::Right();
  SettingsChanged();
}

void Joint::SetEnableCollision(bool value) {
  enableCollision_ = value;
  SettingsChanged();
}

void Joint::Awake() {
  if (!sceneObject().GetComponent<Rigidbody>()) sceneObject().AddComponent<Rigidbody>();
}

void Joint::OnEnable() { Physics::Instance().World().AddJoint(*this); }
void Joint::OnDisable() { Physics::Instance().World().RemoveJoint(*this); }
void Joint::OnCloned(const CloneMap& map) { connectedBody_ = map.Remap(connectedBody_); }

void Joint::SettingsChanged() {
  if (record_) Physics::Instance().World().JointChanged(*this);
}

// ---- HingeJoint ----

void HingeJoint::SetUseLimits(bool value) {
  useLimits_ = value;
  SettingsChanged();
}

void HingeJoint::SetLimits(JointLimits limits) {
  // Tested before the assignment, so a throw leaves the old limits in force. Equal values pass.
  if (limits.min > limits.max) throw std::invalid_argument("HingeJoint: limits.min is above limits.max");
  limits_ = limits;
  SettingsChanged();
}

// ---- ConeTwistJoint ----

void ConeTwistJoint::SetSwingAxis(Vec3 axis) {
  // Kept as given, even when zero or parallel to the main axis, so swingAxis() can return such a
  // vector.
  swingAxis_ = axis;
  SettingsChanged();
}

void ConeTwistJoint::SetSwing1Limit(float degrees) {
  // 200 becomes 180 and -5 becomes 0.
  swing1Limit_ = std::clamp(degrees, 0.0f, 180.0f);
  SettingsChanged();
}

void ConeTwistJoint::SetSwing2Limit(float degrees) {
  swing2Limit_ = std::clamp(degrees, 0.0f, 180.0f);
  SettingsChanged();
}

void ConeTwistJoint::SetTwistLimit(float degrees) {
  twistLimit_ = std::clamp(degrees, 0.0f, 180.0f);
  SettingsChanged();
}

}  // namespace core
