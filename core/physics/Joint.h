#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

namespace core {

class Rigidbody;
struct JointRecord;

/// Base of the joints that tie the body on this object to `connectedBody`
/// (or to the world when it is empty). A joint needs a Rigidbody on its object
/// and adds one at Awake when there is none.
///
/// `anchor` and `axis` are in this object's local space. The connected side
/// keeps the relative pose the two bodies had when the joint first came into
/// the world: that pose is the joint's rest pose. By default the two bodies do
/// not collide with each other. Changing a setting rebuilds the joint (the rest
/// pose stays). A copy made by Instantiate points at the copy of the connected
/// body when that body was copied too.
class Joint : public Component {
 public:
  ~Joint() override;

  Rigidbody* connectedBody() const { return connectedBody_.TryGet(); }
  void SetConnectedBody(Rigidbody* body);
  Vec3 anchor() const { return anchor_; }
  void SetAnchor(Vec3 anchor);
  /// Main axis; default (1, 0, 0). A zero axis is replaced by the default.
  Vec3 axis() const { return axis_; }
  void SetAxis(Vec3 axis);
  bool enableCollision() const { return enableCollision_; }
  void SetEnableCollision(bool value);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnCloned(const CloneMap& map) override;

 protected:
  Joint() = default;
  Joint(const Joint& other)
      : Component(other),
        connectedBody_(other.connectedBody_),
        anchor_(other.anchor_),
        axis_(other.axis_),
        enableCollision_(other.enableCollision_) {}
  void SettingsChanged();

 private:
  friend class PhysicsWorld;
  Ref<Rigidbody> connectedBody_;
  Vec3 anchor_;
  Vec3 axis_ = Vec3::Right();
  bool enableCollision_ = false;
  JointRecord* record_ = nullptr;
};

/// Rotation limits in degrees.
struct JointLimits {
  float min = 0.0f;
  float max = 0.0f;
};

}  // namespace core
