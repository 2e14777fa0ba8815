#include "core/render/SkinnedMeshRenderer.h"

#include "core/engine/SceneObject.h"
#include "core/mesh/Skinning.h"

namespace core {

void SkinnedMeshRenderer::BakeMesh(MeshData& out, bool useScale) const {
  if (!sharedMesh_) {
    std::string name = out.name;
    out.Clear();
    out.name = std::move(name);
    return;
  }
  const MeshData& mesh = *sharedMesh_;
  // A missing bone gets the matrix that leaves its share of the vertex where
  // the unskinned mesh would be: renderer local-to-world times the inverse
  // bind pose cancels the bind pose.
  const Mat4 selfToWorld = transform().LocalToWorldMatrix();
  std::vector<Mat4> boneToWorld(bones_.size());
  for (size_t k = 0; k < bones_.size(); ++k) {
    if (const Transform* bone = bones_[k].TryGet())
      boneToWorld[k] = bone->LocalToWorldMatrix();
    else if (k < mesh.bindposes.size())
      boneToWorld[k] = selfToWorld * mesh.bindposes[k].Inverse();
  }
  std::string name = out.name;
  SkinMesh(mesh, boneToWorld, transform().WorldToLocalMatrix(), useScale ? transform().LossyScale() : Vec3::One(), out);
  out.name = std::move(name);
}

const Transform& SkinnedMeshRenderer::BoundsSpace() const {
  const Transform* root = rootBone_.TryGet();
  return root ? *root : transform();
}

Bounds SkinnedMeshRenderer::PoseBounds(const Mat4& worldToSpace) const {
  MeshData baked;
  BakeMesh(baked);
  if (baked.vertices.empty()) return Bounds(worldToSpace.MultiplyPoint3x4(transform().Position()), Vec3::Zero());
  // The baked space is the renderer's rigid pose.
  const Mat4 toSpace = worldToSpace * Mat4::TRS(transform().Position(), transform().Rotation(), Vec3::One());
  for (Vec3& v : baked.vertices) v = toSpace.MultiplyPoint3x4(v);
  return VertexBounds(baked.vertices);
}

Bounds SkinnedMeshRenderer::localBounds() const {
  if (localBounds_) return *localBounds_;
  return PoseBounds(BoundsSpace().WorldToLocalMatrix());
}

Bounds SkinnedMeshRenderer::bounds() const {
  if (localBounds_) return TransformBounds(*localBounds_, BoundsSpace().LocalToWorldMatrix());
  return PoseBounds(Mat4::Identity());
}

void SkinnedMeshRenderer::OnCloned(const CloneMap& map) {
  for (auto& bone : bones_) bone = map.Remap(bone);
  rootBone_ = map.Remap(rootBone_);
}

}  // namespace core
