#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/engine/SceneObject.h"
#include "core/mesh/ModelFile.h"
#include "core/render/Material.h"

namespace core {

/// What InstantiateModel made.
struct ModelInstance {
  SceneObject* root = nullptr;
  /// Parallel to ModelFile::nodes: the object made for each node.
  std::vector<SceneObject*> nodes;
  /// Parallel to ModelFile::materials, shared by every renderer of the instance.
  std::vector<std::shared_ptr<Material>> materials;
};

/// Turns a model into scene objects under `parent` (a root object when null):
/// one object named after the model file (its stem; "Model" without a
/// source) holding the model's root nodes, and one object per node with the
/// node's name ("Node <i>" when unnamed) and local translation, rotation and
/// scale. A node with a mesh gets a MeshFilter and MeshRenderer, or, with a
/// skin, a SkinnedMeshRenderer whose bones are the joints' objects and whose
/// root bone is the skin's skeleton node (else its first joint whose parent is
/// no joint). Meshes are shared with the model, not copied. Each model
/// material becomes one Material (shader "Standard", the material's name);
/// submeshes without one get a shared "Default Material".
/// Nodes that the model's roots do not reach are not made (their slot is
/// null). Throws std::invalid_argument for a node, mesh or skin index out of
/// range. Cost: linear in nodes plus joints.
ModelInstance InstantiateModel(const ModelFile& model, Transform* parent = nullptr);

/// Slash path of node `node` below the instance root ("Armature/Hips/Spine"),
/// with the names InstantiateModel gives; "" for an index out of range.
std::string ModelNodePath(const ModelFile& model, int node);

}  // namespace core
