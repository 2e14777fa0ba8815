#include "cutting/TargetSnapshot.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/SceneObject.h"
#include "core/render/MeshFilter.h"
#include "core/render/SkinnedMeshRenderer.h"

namespace MeshCutter {
namespace {

core::Vec3 InverseScale(core::Vec3 s) {
  auto inverse = [](float v) { return v != 0.0f ? 1.0f / v : 0.0f; };
  return {inverse(s.x), inverse(s.y), inverse(s.z)};
}

}  // namespace

CutterObject TakeSnapshot(const CutterTarget& target) {
  const core::SceneObject& meshObject = target.MeshSceneObject();
  if (auto* filter = meshObject.GetComponent<core::MeshFilter>())
    return CutterObject(filter->mesh(), {}, meshObject.Name(), true);

  const auto* renderer = meshObject.GetComponent<core::SkinnedMeshRenderer>();
  if (!renderer)
    throw std::invalid_argument("CutterTarget \"" + target.sceneObject().Name() + "\": \"" + meshObject.Name() +
                                "\" has neither a mesh filter nor a skinned mesh renderer");

  auto pose = std::make_shared<core::MeshData>(renderer->sharedMesh() ? renderer->sharedMesh()->name : "");
  renderer->BakeMesh(*pose);
  if (renderer->sharedMesh()) pose->boneWeights = renderer->sharedMesh()->boneWeights;

  // The bake is in the mesh object's local space scaled by its lossy scale;
  // undoing that scale maps it back to the object's rigid frame, which is
  // what the bind poses must start from for the pieces to sit where the body
  // stood. The mesh object's own scale is used, not the target's: the two
  // differ when the mesh object or a parent of the target is scaled.
  const core::Transform& meshTransform = meshObject.transform();
  const core::Mat4 bakedToWorld =
      meshTransform.LocalToWorldMatrix() * core::Mat4::Scale(InverseScale(meshTransform.LossyScale()));
  std::vector<core::Mat4> bindposes;
  bindposes.reserve(renderer->bones().size());
  for (const core::Ref<core::Transform>& bone : renderer->bones()) {
    const core::Transform* b = bone.TryGet();
    bindposes.push_back(b ? b->WorldToLocalMatrix() * bakedToWorld : core::Mat4::Identity());
  }
  return CutterObject(std::move(pose), std::move(bindposes), meshObject.Name(), false);
}

}  // namespace MeshCutter
