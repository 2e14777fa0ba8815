/*
 * Builds a tree of scene objects from a loaded model. InstantiateModel first checks the indices it
 * will follow, then makes the materials, then the node objects, and last the renderers, which need
 * the finished objects as bones. The `nodes` table, indexed like the model's nodes, links these
 * passes and holds null for nodes not reached. ModelNodePath uses the same NodeName helper, so its
 * paths match the names of the created objects.
 */
#include "core/render/ModelInstance.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"

namespace core {

namespace {

std::string NodeName(const ModelFile& model, size_t i) {
  const std::string& n = model.nodes[i].name;
  return n.empty() ? fmt::format("Node {}", i) : n;
}

// Negative values fail too, so callers test optional indices (mesh, skin, skeleton) for >= 0
// first, while children, roots and joints must be valid.
void CheckIndex(int index, size_t size, const char* what, const ModelFile& model) {
  if (index < 0 || static_cast<size_t>(index) >= size)
    throw std::invalid_argument(
        fmt::format("model \"{}\": {} index {} out of range ({} present)", model.source, what, index, size));
}

// An explicit skeleton node wins. Otherwise, with joints {6, 5}, where 6 has parent 5 and 5 has
// parent 2, joint 6 is passed over and 5 is returned. The result is -1 when there are no joints or
// each one's parent is also a joint.
int RootBone(const ModelFile& model, const ModelSkin& skin) {
  if (skin.skeleton >= 0) return skin.skeleton;
  for (int j : skin.joints) {
    const int p = model.nodes[static_cast<size_t>(j)].parent;
    if (p < 0 || std::find(skin.joints.begin(), skin.joints.end(), p) == skin.joints.end()) return j;
  }
  return -1;
}

}  // namespace

std::string ModelNodePath(const ModelFile& model, int node) {
  if (node < 0 || static_cast<size_t>(node) >= model.nodes.size()) return {};
  std::string path = NodeName(model, static_cast<size_t>(node));
  // Parent links are acyclic in a loaded model; the bound guards a hand-made one.
  size_t guard = model.nodes.size();
  // Walks up from the node, putting each ancestor in front: "Spine", then "Hips/Spine", then
  // "Armature/Hips/Spine".
  for (int p = model.nodes[static_cast<size_t>(node)].parent; p >= 0 && guard-- > 0;
       p = model.nodes[static_cast<size_t>(p)].parent)
    path = NodeName(model, static_cast<size_t>(p)) + "/" + path;
  return path;
}

ModelInstance InstantiateModel(const ModelFile& model, Transform* parent) {
  // All checks come before the first CreateObject, so a bad index throws without leaving a
  // half-built model in the scene. The unchecked indexing further down relies on them.
  for (const ModelNode& n : model.nodes) {
    if (n.mesh >= 0) CheckIndex(n.mesh, model.meshes.size(), "mesh", model);
    if (n.skin >= 0) CheckIndex(n.skin, model.skins.size(), "skin", model);
    for (int c : n.children) CheckIndex(c, model.nodes.size(), "child node", model);
  }
  for (int r : model.roots) CheckIndex(r, model.nodes.size(), "root node", model);
  for (const ModelSkin& s : model.skins) {
    for (int j : s.joints) CheckIndex(j, model.nodes.size(), "joint node", model);
    if (s.skeleton >= 0) CheckIndex(s.skeleton, model.nodes.size(), "skeleton node", model);
  }

  ModelInstance inst;
  const std::string stem = std::filesystem::path(model.source).stem().string();
  inst.root = &CreateObject(stem.empty() ? "Model" : stem, parent);
  inst.nodes.assign(model.nodes.size(), nullptr);
  for (const std::string& name : model.materials) {
    auto m = std::make_shared<Material>();
    m->SetName(name);
    inst.materials.push_back(std::move(m));
  }
  std::shared_ptr<Material> fallback;

  // Objects first (parents before children), so that bones can be resolved after.
  std::vector<std::pair<int, Transform*>> todo;
  for (int r : model.roots) todo.emplace_back(r, &inst.root->transform());
  // The list grows while it is walked, as a breadth-first queue. Hence the loop by index and the
  // entry taken by value: emplace_back may reallocate and would invalidate iterators and
  // references.
  for (size_t i = 0; i < todo.size(); ++i) {
    const auto [index, under] = todo[i];
    // This also ends the walk when child links form a loop.
    if (inst.nodes[static_cast<size_t>(index)]) continue;  // reached twice: keep the first
    const ModelNode& n = model.nodes[static_cast<size_t>(index)];
    SceneObject& o = CreateObject(NodeName(model, static_cast<size_t>(index)), under);
    o.transform().SetLocalPosition(n.translation);
    o.transform().SetLocalRotation(n.rotation);
    o.transform().SetLocalScale(n.scale);
    inst.nodes[static_cast<size_t>(index)] = &o;
    for (int c : n.children) todo.emplace_back(c, &o.transform());
  }

  for (size_t i = 0; i < model.nodes.size(); ++i) {
    SceneObject* o = inst.nodes[i];
    const ModelNode& n = model.nodes[i];
    if (!o || n.mesh < 0) continue;
    const auto& mesh = model.meshes[static_cast<size_t>(n.mesh)];
    std::vector<std::shared_ptr<Material>> materials;
    const std::vector<int>* slots = static_cast<size_t>(n.mesh) < model.submeshMaterials.size()
                                        ? &model.submeshMaterials[static_cast<size_t>(n.mesh)]
                                        : nullptr;
    for (int s = 0; s < (mesh ? mesh->SubMeshCount() : 0); ++s) {
      // Material indices are not validated up front; a missing or out-of-range one falls back
      // instead of throwing. With three submeshes, slots {1, -1} and two materials, the submeshes
      // get material 1, the default and the default.
      const int mi = slots && static_cast<size_t>(s) < slots->size() ? (*slots)[static_cast<size_t>(s)] : -1;
      if (mi >= 0 && static_cast<size_t>(mi) < inst.materials.size()) {
        materials.push_back(inst.materials[static_cast<size_t>(mi)]);
      } else {
        // Made on first need and then shared by the whole instance. It is kept out of
        // inst.materials, which must stay parallel to the model's materials.
        if (!fallback) {
          fallback = std::make_shared<Material>();
          fallback->SetName("Default Material");
        }
        materials.push_back(fallback);
      }
    }
    if (n.skin >= 0) {
      const ModelSkin& skin = model.skins[static_cast<size_t>(n.skin)];
      auto& r = o->AddComponent<SkinnedMeshRenderer>();
      r.SetSharedMesh(mesh);
      std::vector<Ref<Transform>> bones;
      for (int j : skin.joints) {
        SceneObject* b = inst.nodes[static_cast<size_t>(j)];
        // A joint whose node was not reached still takes a null entry, so bone i keeps matching
        // joint i of the skin.
        bones.emplace_back(b ? &b->transform() : nullptr);
      }
      r.SetBones(std::move(bones));
      const int root = RootBone(model, skin);
      // With no root found, or one that was not created, the renderer's root bone is left unset.
      if (root >= 0 && inst.nodes[static_cast<size_t>(root)])
        r.SetRootBone(&inst.nodes[static_cast<size_t>(root)]->transform());
      r.SetSharedMaterials(std::move(materials));
    } else {
      o->AddComponent<MeshFilter>().SetSharedMesh(mesh);
      o->AddComponent<MeshRenderer>().SetSharedMaterials(std::move(materials));
    }
  }
  return inst;
}

}  // namespace core
