/*
 * Turns a MeshData into glTF primitives: its arrays are appended to one growing byte buffer, each
 * described by a buffer view and an accessor in the tinygltf model. EncodeMesh checks the whole
 * mesh before it writes, so a rejected mesh leaves model and blob untouched. Vertex arrays are
 * then stored once and shared by the primitives, while each non-empty submesh adds its own
 * indices. The blob passed in must have been built on the same model, because the indices it
 * returns refer to that model's lists.
 */
#include "core/mesh/GltfBlob.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "core/mesh/MeshFileError.h"

namespace core::gltf {

// AddArray divides by this count, so it must be given one of the types listed here.
int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
      return 4;
    case TINYGLTF_TYPE_MAT3:
      return 9;
    case TINYGLTF_TYPE_MAT4:
      return 16;
    default:
      return 0;
  }
}

// Padding goes before the new bytes and is not part of any view's length: with 10 bytes held, two
// zeros are added and the view starts at 12. `bytes` must not point into `data`, which may
// reallocate.
int GltfBlob::AddView(const void* bytes, size_t size, int target) {
  while (data.size() % 4 != 0) data.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = data.size();
  view.byteLength = size;
  view.target = target;
  const auto* b = static_cast<const uint8_t*>(bytes);
  data.insert(data.end(), b, b + size);
  model_.bufferViews.push_back(view);
  return static_cast<int>(model_.bufferViews.size() - 1);
}

int GltfBlob::AddAccessor(int view, int componentType, int type, size_t count) {
  tinygltf::Accessor a;
  a.bufferView = view;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  model_.accessors.push_back(std::move(a));
  return static_cast<int>(model_.accessors.size() - 1);
}

namespace {

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Everything the file must not hold, before a byte is encoded.
void Check(const MeshData& mesh, const MeshEncoding& encoding, const std::string& file, const std::string& what) {
  const auto fail = [&](const std::string& problem) { throw MeshFileError(file, what + ": " + problem); };
  try {
    mesh.Validate();
  } catch (const std::invalid_argument& e) {
    // Rethrown as MeshFileError, so that the message carries the file and the mesh.
    fail(e.what());
  }
  for (size_t i = 0; i < mesh.normals.size(); ++i)
    if (!Finite(mesh.normals[i])) fail(fmt::format("normal {} is not finite", i));
  // Uvs matter only if they are written; normals have no such switch and are always checked.
  if (encoding.writeUv)
    for (size_t i = 0; i < mesh.uv.size(); ++i)
      if (!std::isfinite(mesh.uv[i].x) || !std::isfinite(mesh.uv[i].y)) fail(fmt::format("uv {} is not finite", i));
  if (!encoding.writeSkin || mesh.boneWeights.empty()) return;
  const size_t bones = mesh.bindposes.size();
  // Joints are stored in 16 bits: with 65535 bones the highest index is 65534, so the cast in
  // EncodeMesh keeps its value.
  if (bones > std::numeric_limits<uint16_t>::max())
    fail(fmt::format("{} bones; at most {} can be written", bones, std::numeric_limits<uint16_t>::max()));
  for (size_t v = 0; v < mesh.boneWeights.size(); ++v) {
    const SkinWeight& w = mesh.boneWeights[v];
    for (size_t k = 0; k < 4; ++k) {
      if (!std::isfinite(w.weight[k])) fail(fmt::format("vertex {} has a weight that is not finite", v));
      if (w.weight[k] != 0 && (w.boneIndex[k] < 0 || static_cast<size_t>(w.boneIndex[k]) >= bones))
        fail(fmt::format("vertex {} names bone {}, but there are {} bind poses", v, w.boneIndex[k], bones));
    }
  }
}

}  // namespace

void EncodeMesh(tinygltf::Model& model, GltfBlob& blob, int target, const MeshData& mesh, const MeshEncoding& encoding,
                const std::string& file, const std::string& what) {
  Check(mesh, encoding, file, what);
  // The mesh entry must already exist. The reference stays valid below because the blob grows only
  // the view and accessor lists.
  tinygltf::Mesh& gm = model.meshes[static_cast<size_t>(target)];
  gm.primitives.clear();
  const size_t n = mesh.vertices.size();
  // Leaves the mesh without primitives, and keeps the bounds below from reading a missing first
  // vertex.
  if (n == 0) return;

  std::map<std::string, int> attributes;
  const int positions =
      blob.AddArray(mesh.vertices, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
  {
    // Exactly the extremes of the data, as the format asks.
    Vec3 lo = mesh.vertices[0], hi = mesh.vertices[0];
    for (const Vec3& p : mesh.vertices) {
      lo = Vec3::Min(lo, p);
      hi = Vec3::Max(hi, p);
    }
    // Use this reference before adding another accessor, which may move the list.
    tinygltf::Accessor& a = model.accessors[static_cast<size_t>(positions)];
    a.minValues = {lo.x, lo.y, lo.z};
    a.maxValues = {hi.x, hi.y, hi.z};
  }
  attributes["POSITION"] = positions;
  // An optional array whose length differs from the vertex count, such as an empty one, is left
  // out.
  if (mesh.normals.size() == n)
    attributes["NORMAL"] =
        blob.AddArray(mesh.normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (encoding.writeUv && mesh.uv.size() == n) {
    std::vector<Vec2> flipped(n);
    // A v of 0.25 becomes 0.75.
    for (size_t i = 0; i < n; ++i) flipped[i] = Vec2(mesh.uv[i].x, 1.0f - mesh.uv[i].y);
    attributes["TEXCOORD_0"] =
        blob.AddArray(flipped, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  if (encoding.writeSkin && mesh.boneWeights.size() == n) {
    std::vector<uint16_t> joints(4 * n);
    std::vector<float> weights(4 * n);
    for (size_t v = 0; v < n; ++v)
      for (size_t k = 0; k < 4; ++k) {
        const SkinWeight& w = mesh.boneWeights[v];
        // A slot without weight may name any bone; glTF wants a valid joint there.
        const bool used = w.weight[k] != 0.0f;
        joints[4 * v + k] = used ? static_cast<uint16_t>(w.boneIndex[k]) : 0;
        weights[4 * v + k] = used ? w.weight[k] : 0.0f;
      }
    // AddArray counts in floats, so 16-bit joints are added by hand: 8 bytes and one VEC4 element
    // per vertex.
    attributes["JOINTS_0"] =
        blob.AddAccessor(blob.AddView(joints.data(), joints.size() * 2, TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, n);
    attributes["WEIGHTS_0"] =
        blob.AddAccessor(blob.AddView(weights.data(), weights.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n);
  }
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const std::vector<int32_t>& tris = mesh.GetTriangles(s);
    if (tris.empty()) continue;  // glTF has no empty primitives
    tinygltf::Primitive p;
    p.attributes = attributes;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    const int view = blob.AddView(tris.data(), tris.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    p.indices = blob.AddAccessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, tris.size());
    const auto index = static_cast<size_t>(s);
    // Looked up by submesh number, as skipped submeshes shift the primitives: if submesh 0 is
    // empty, submesh 1 becomes primitive 0 but still takes materials[1].
    p.material = index < encoding.materials.size() ? encoding.materials[index] : -1;
    gm.primitives.push_back(std::move(p));
  }
}

}  // namespace core::gltf
