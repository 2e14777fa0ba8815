#pragma once

#include "core/physics/Collider.h"

namespace core {

/// A capsule along a local axis: `height` is the full length including both
/// caps (a height below twice the radius gives a sphere). The radius scales
/// with the larger of the two other axes of the lossy scale, the height with
/// the capsule's own axis.
class CapsuleCollider final : public Collider {
 public:
  CapsuleCollider() = default;
  CapsuleCollider(const CapsuleCollider& other) = default;

  /// Default 0.5.
  float radius() const { return radius_; }
  void SetRadius(float radius);
  /// Default 2.
  float height() const { return height_; }
  void SetHeight(float height);
  /// 0 = x, 1 = y (default), 2 = z; other values throw std::invalid_argument.
  int direction() const { return direction_; }
  void SetDirection(int axis);
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 center);

 protected:
  void FitToMesh(const std::shared_ptr<MeshData>& mesh) override;
  Bounds WorldBounds(const Mat4& localToWorld) const override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
  Vec3 center_;
};

}  // namespace core
