/*
 * Turns a model file, from disk or from bytes in memory, into one ModelFile, and works out node
 * matrices and track values from such data. The lower-cased extension picks the reader: glTF
 * results are returned as they come, while OBJ objects are first wrapped into root nodes, meshes
 * and a shared material list. Indices and parallel arrays tie the result together, so those arrays
 * have to grow in step.
 */
#include "core/mesh/ModelFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/math/Keyframes.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"
#include "core/mesh/ObjFile.h"

namespace core {

using keyframes::KeyBefore;
using keyframes::KeyFactor;

void ModelNode::SetLocalMatrix(const Mat4& m) {
  translation = m.GetPosition();
  Vec3 c0 = m.GetColumn3(0), c1 = m.GetColumn3(1), c2 = m.GetColumn3(2);
  scale = {c0.Magnitude(), c1.Magnitude(), c2.Magnitude()};
  // A quaternion cannot hold a mirroring, so it goes into the sign of x. With columns (2,0,0),
  // (0,1,0), (0,0,-1) the triple product is -2 and scale becomes (-2,1,1); dividing by it below
  // leaves a pure half turn about Y.
  if (Vec3::Dot(Vec3::Cross(c0, c1), c2) < 0) scale.x = -scale.x;
  if (scale.x == 0 || scale.y == 0 || scale.z == 0) {
    // A flattened axis carries no rotation information.
    rotation = Quat::Identity();
    return;
  }
  rotation = Quat::FromRotationColumns(c0 / scale.x, c1 / scale.y, c2 / scale.z);
}

Vec3 ModelTrack::SampleVector(float t) const {
  const size_t i = KeyBefore(times, t);
  // The last key has no successor to blend with, and t at or before the key found, as when t
  // precedes the first key, gives that key unblended.
  if (interpolation == TrackInterpolation::Step || i + 1 >= times.size() || t <= times[i]) return vectors[i];
  return Vec3::Lerp(vectors[i], vectors[i + 1], KeyFactor(times, i, t));
}

Quat ModelTrack::SampleRotation(float t) const {
  const size_t i = KeyBefore(times, t);
  if (interpolation == TrackInterpolation::Step || i + 1 >= times.size() || t <= times[i]) return rotations[i];
  return Quat::Lerp(rotations[i], rotations[i + 1], KeyFactor(times, i, t));
}

std::vector<Mat4> ModelFile::NodeWorldMatrices() const {
  const size_t n = nodes.size();
  std::vector<Mat4> world(n);
  std::vector<bool> done(n, false);
  std::vector<size_t> chain;
  for (size_t start = 0; start < n; ++start) {
    // Walk up to the first node already known (or a root), then fold the chain back down.
    // The length bound stops on a cyclic hand-made hierarchy; loaded files have none.
    chain.clear();
    size_t i = start;
    // Parents may come after their children in nodes, hence the walk upwards. If node 0 has parent
    // 2 and 2 has root parent 5, the chain is 0, 2, 5 and is folded as 5, 2, 0.
    while (!done[i] && chain.size() <= n) {
      chain.push_back(i);
      const int p = nodes[i].parent;
      if (p < 0 || static_cast<size_t>(p) >= n) break;
      i = static_cast<size_t>(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      // Only a cycle puts a node into the chain twice; its first result stands.
      if (done[*it]) continue;
      const int p = nodes[*it].parent;
      // A parent that is out of range or not yet computed, as in a cycle, makes the node count as
      // a root.
      const bool hasParent = p >= 0 && static_cast<size_t>(p) < n && done[static_cast<size_t>(p)];
      world[*it] = hasParent ? world[static_cast<size_t>(p)] * nodes[*it].LocalMatrix() : nodes[*it].LocalMatrix();
      done[*it] = true;
    }
  }
  return world;
}

namespace {

std::string Extension(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

void CheckModelExtension(const std::string& name, const std::string& ext) {
  if (ext != ".obj" && ext != ".gltf" && ext != ".glb")
    throw MeshFileError(name, "unknown model format \"" + ext + "\" (expected .obj, .gltf or .glb)");
}

ModelFile ModelOfObjects(std::vector<ObjObject> objects, const std::string& source) {
  ModelFile model;
  model.source = source;
  for (ObjObject& object : objects) {
    std::vector<int> materialOf;
    for (const std::string& name : object.submeshMaterials) {
      if (name.empty()) {
        materialOf.push_back(-1);
        continue;
      }
      // Names are shared across objects: the first use appends the name, later uses find the same
      // index.
      auto it = std::find(model.materials.begin(), model.materials.end(), name);
      if (it == model.materials.end()) it = model.materials.insert(model.materials.end(), name);
      materialOf.push_back(static_cast<int>(it - model.materials.begin()));
    }
    ModelNode node;
    // The name and the indices are taken before the pushes below, since object.mesh is moved from
    // at the end and the sizes are still those of the new entries.
    node.name = object.mesh->name;
    node.mesh = static_cast<int>(model.meshes.size());
    model.roots.push_back(static_cast<int>(model.nodes.size()));
    model.nodes.push_back(std::move(node));
    model.submeshMaterials.push_back(std::move(materialOf));
    model.filledNormals.push_back(object.filledNormals);
    model.meshes.push_back(std::move(object.mesh));
  }
  return model;
}

}  // namespace

ModelFile LoadModel(const std::filesystem::path& path) {
  const std::string ext = Extension(path.string());
  CheckModelExtension(path.string(), ext);
  if (ext == ".obj") return ModelOfObjects(LoadObjObjects(path), path.string());
  return LoadGltf(path);
}

ModelFile LoadModelFromMemory(std::span<const uint8_t> bytes, const std::string& name) {
  const std::string ext = Extension(name);
  CheckModelExtension(name, ext);
  if (ext == ".obj")
    return ModelOfObjects(
        ParseObjObjects(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name), name);
  return LoadGltfFromMemory(bytes, name);
}

}  // namespace core
