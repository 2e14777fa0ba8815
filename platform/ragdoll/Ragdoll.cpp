#include "platform/ragdoll/Ragdoll.h"

#include <stdexcept>

#include "core/engine/Engine.h"

namespace ragdoll {

core::SceneObject& Ragdoll::Bone(const std::string& name) const {
  const int index = HumanoidBoneIndex(name);
  if (index < 0 || static_cast<size_t>(index) >= bones.size())
    throw std::invalid_argument("Ragdoll::Bone: no bone \"" + name + "\"");
  return *bones[static_cast<size_t>(index)];
}

std::vector<core::Ref<core::Transform>> Ragdoll::BoneTransforms() const {
  std::vector<core::Ref<core::Transform>> out;
  out.reserve(bones.size());
  for (const auto& bone : bones) out.emplace_back(&bone->transform());
  return out;
}

Ragdoll BuildRagdoll(const std::string& who, core::Vec3 position, const RagdollOptions& options) {
  Ragdoll doll;
  core::SceneObject& root = core::CreateObject(who + " Root");
  root.transform().SetPositionAndRotation(position, options.rotation);
  doll.root = &root;
  core::SceneObject& rig = core::CreateObject("Dollrig", &root.transform());
  doll.rig = &rig;

  const auto& table = HumanoidBones();
  doll.bones.reserve(table.size());
  for (const HumanoidBone& bone : table) {
    core::SceneObject& obj = core::CreateObject(bone.name, &rig.transform());
    obj.transform().SetLocalPosition(bone.head);
    doll.bones.emplace_back(&obj);
  }

  if (options.skinnedBody) {
    core::SceneObject& body = core::CreateObject(options.bodyName, &root.transform());
    doll.body = &AddSkinnedBody(body, doll, options.mesh ? options.mesh : BuildHumanoidMesh(options.meshOptions),
                                options.materials);
  }
  return doll;
}

core::SkinnedMeshRenderer& AddSkinnedBody(core::SceneObject& object, const Ragdoll& doll,
                                          std::shared_ptr<core::MeshData> mesh,
                                          std::vector<std::shared_ptr<core::Material>> materials) {
  if (!mesh || mesh->bindposes.size() != doll.bones.size())
    throw std::invalid_argument("AddSkinnedBody: the mesh needs one bind pose per humanoid bone");
  auto& renderer = object.AddComponent<core::SkinnedMeshRenderer>();
  renderer.SetSharedMesh(std::move(mesh));
  renderer.SetBones(doll.BoneTransforms());
  renderer.SetRootBone(&doll.bones.front()->transform());
  renderer.SetSharedMaterials(std::move(materials));
  return renderer;
}

}  // namespace ragdoll
