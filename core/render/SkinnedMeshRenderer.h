#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/mesh/MeshData.h"
#include "core/render/Renderer.h"

namespace core {

/// Draws a mesh deformed by a skeleton: vertex i follows the bones named by
/// its skin weights, bone k being bones()[k] with bind pose
/// sharedMesh()->bindposes[k] (the bone's world-to-local matrix at bind time,
/// times the mesh's local-to-world then).
///
/// A bone slot that is empty or destroyed, and a vertex without any weight,
/// leave that share of the vertex where the unskinned mesh would be drawn.
class SkinnedMeshRenderer : public Renderer {
 public:
  SkinnedMeshRenderer() = default;
  SkinnedMeshRenderer(const SkinnedMeshRenderer&) = default;

  const std::shared_ptr<MeshData>& sharedMesh() const { return sharedMesh_; }
  void SetSharedMesh(std::shared_ptr<MeshData> mesh) { sharedMesh_ = std::move(mesh); }

  const std::vector<Ref<Transform>>& bones() const { return bones_; }
  void SetBones(std::vector<Ref<Transform>> bones) { bones_ = std::move(bones); }
  const Ref<Transform>& rootBone() const { return rootBone_; }
  void SetRootBone(Ref<Transform> bone) { rootBone_ = std::move(bone); }

  /// Writes the current linear-blend-skinned pose into `out`: positions,
  /// normals (when the shared mesh has them), the shared mesh's UVs and
  /// submeshes; skin weights and bind poses are left empty and the bounds
  /// recalculated; out's name is kept. With useScale (the default) positions
  /// are in this renderer's local space scaled by its lossy scale,
  /// Scale(lossy) * world-to-local (without skewing parents: world = renderer
  /// position + renderer rotation * p); without it, plain local space. Normals
  /// are unit length in the same space. Without a shared mesh `out` is cleared.
  /// Throws std::invalid_argument (out untouched) when the mesh's arrays are
  /// not parallel or a weighted vertex names a bone beyond bones() or the
  /// bind poses. Cost: one matrix per bone plus a blend per vertex.
  void BakeMesh(MeshData& out, bool useScale = true) const;

  /// Box set with SetLocalBounds, else the current pose's box; both in the
  /// space of the root bone (this object when there is none).
  Bounds localBounds() const;
  void SetLocalBounds(Bounds b) { localBounds_ = b; }
  /// World box of the current pose (or of the set local box). Cost: a bake.
  Bounds bounds() const override;

  /// Points bones and root bone that were copied along at the copies.
  void OnCloned(const CloneMap& map) override;

 private:
  const Transform& BoundsSpace() const;
  // Box of the current pose's vertices carried into a space given from world space.
  Bounds PoseBounds(const Mat4& worldToSpace) const;

  std::shared_ptr<MeshData> sharedMesh_;
  std::vector<Ref<Transform>> bones_;
  Ref<Transform> rootBone_;
  std::optional<Bounds> localBounds_;
};

}  // namespace core
