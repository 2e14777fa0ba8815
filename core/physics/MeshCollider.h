#pragma once

#include <memory>

#include "core/mesh/MeshData.h"
#include "core/physics/Collider.h"

namespace core {

/// A collider shaped by a mesh, in the object's local space.
///
/// Convex: the convex hull of the vertices (edges rounded by 1 cm); it may
/// belong to a moving body. Not convex: the triangles themselves, hit from the
/// side they face, and always static: on an object with a rigid body the mesh
/// stays where the transform puts it but is no part of the body (a dynamic
/// body logs a warning once).
///
/// The shape is built from the mesh when it is assigned (and when the convex
/// flag or the object's scale changes): later edits to the MeshData reach the
/// collider only by assigning the mesh again. Assigning a triangle mesh with
/// the same triangles as the current one refits the existing tree instead of
/// building a new one (about 25 times cheaper for 5k triangles), so a mesh
/// re-baked every frame stays affordable. A new MeshCollider takes the mesh of
/// its object from Physics::SetMeshSource when it has none at Awake.
/// A mesh that fails MeshData::Validate or has no triangles leaves the
/// collider without a shape and logs a warning.
class MeshCollider final : public Collider {
 public:
  MeshCollider() = default;
  MeshCollider(const MeshCollider& other) = default;

  const std::shared_ptr<MeshData>& sharedMesh() const { return sharedMesh_; }
  void SetSharedMesh(std::shared_ptr<MeshData> mesh);
  bool convex() const { return convex_; }
  void SetConvex(bool value);

 protected:
  void FitToMesh(const std::shared_ptr<MeshData>& mesh) override;
  Bounds WorldBounds(const Mat4& localToWorld) const override;

 private:
  std::shared_ptr<MeshData> sharedMesh_;
  bool convex_ = false;
};

}  // namespace core
