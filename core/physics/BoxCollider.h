#pragma once

#include "core/physics/Collider.h"

namespace core {

/// A box of `size` around `center`, both in the object's local space.
class BoxCollider final : public Collider {
 public:
  BoxCollider() = default;
  BoxCollider(const BoxCollider& other) = default;

  /// Default (1, 1, 1); negative components count as positive.
  Vec3 size() const { return size_; }
  void SetSize(Vec3 size);
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 center);

 protected:
  void FitToMesh(const std::shared_ptr<MeshData>& mesh) override;
  Bounds WorldBounds(const Mat4& localToWorld) const override;

 private:
  Vec3 size_ = Vec3::One();
  Vec3 center_;
};

}  // namespace core
