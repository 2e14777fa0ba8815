#pragma once

#include "core/physics/Collider.h"

namespace core {

/// A sphere of `radius` around `center` (local space). The radius scales with
/// the largest axis of the object's lossy scale.
class SphereCollider final : public Collider {
 public:
  SphereCollider() = default;
  SphereCollider(const SphereCollider& other) = default;

  /// Default 0.5.
  float radius() const { return radius_; }
  void SetRadius(float radius);
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 center);

 protected:
  void FitToMesh(const std::shared_ptr<MeshData>& mesh) override;
  Bounds WorldBounds(const Mat4& localToWorld) const override;

 private:
  float radius_ = 0.5f;
  Vec3 center_;
};

}  // namespace core
