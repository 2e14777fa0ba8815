#pragma once

#include <vector>

#include "core/engine/Object.h"
#include "core/math/Vec3.h"

namespace core {

class Collider;
class Rigidbody;
class SceneObject;
class Transform;

/// One point where two colliders touch, as seen by the receiving side.
struct ContactPoint {
  Vec3 point;            // midway between the two surfaces
  Vec3 normal;           // unit, from the other collider towards this one
  float separation = 0;  // negative when the surfaces overlap
  Ref<Collider> thisCollider;
  Ref<Collider> otherCollider;
};

/// What OnCollisionEnter receives: the other side of a new contact.
struct Collision {
  /// The collider that was hit.
  Ref<Collider> collider;
  /// Its rigid body (on its object or a parent), or empty for a static collider.
  Ref<Rigidbody> rigidbody;
  /// Contact points between the two colliders after the step that began the contact.
  std::vector<ContactPoint> contacts;
  /// Velocity of the other body minus this body's, both taken before the step.
  Vec3 relativeVelocity;

  /// Object of the collider that was hit. Throws MissingReferenceError when it is gone.
  SceneObject& sceneObject() const;
  Transform& transform() const;
};

}  // namespace core
