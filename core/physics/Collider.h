#pragma once

#include <memory>

#include "core/engine/Component.h"
#include "core/math/Bounds.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace core {

class MeshData;
class Rigidbody;
struct ColliderRecord;

/// Base of the shapes that collide or detect overlap. A collider belongs to the
/// nearest Rigidbody on its object or above it (becoming part of that body's
/// compound shape); without one it is static. A trigger detects overlap and
/// never pushes. Shapes follow the object's lossy scale.
///
/// The collider enters the physics world when it is enabled on an active
/// object and leaves it when disabled or destroyed; leaving while overlapping
/// a trigger sends OnTriggerExit to both sides at once (components of an
/// object being destroyed are left out). Setting changes rebuild the shape at
/// once. A copy (Instantiate) takes the settings and builds its own shape.
class Collider : public Behaviour {
 public:
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool value);

  /// The body this collider moves with, or null.
  Rigidbody* attachedRigidbody() const;
  /// World axis-aligned box of the shape at the object's current pose
  /// (computed from the settings, so it is right before the first physics
  /// step too). A disabled collider, or one whose mesh could not be used,
  /// gives a zero box at its position. Cost: a mesh collider visits every vertex.
  Bounds bounds() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 protected:
  Collider() = default;
  Collider(const Collider& other) : Behaviour(other), isTrigger_(other.isTrigger_), fitToMesh_(false) {}

  /// Call after a setting that changes the shape.
  void ShapeChanged();
  /// Called at Awake of a new component (not a copy) when the mesh source
  /// knows the object's mesh: fit the shape's defaults around it.
  virtual void FitToMesh(const std::shared_ptr<MeshData>& mesh) = 0;
  /// World box of the shape under `localToWorld` (the object's matrix).
  virtual Bounds WorldBounds(const Mat4& localToWorld) const = 0;
  /// A setter was used before Awake: keep the values given.
  void KeepSettings() { fitToMesh_ = false; }

 private:
  friend class PhysicsWorld;
  bool isTrigger_ = false;
  bool fitToMesh_ = true;
  ColliderRecord* record_ = nullptr;
};

}  // namespace core
