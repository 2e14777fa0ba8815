#pragma once

// The glTF encoding shared by the writer (GltfWriter.cpp) and the document (GltfDocument.cpp);
// not part of the public API.

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/mesh/MeshData.h"

namespace core::gltf {

/// Components per element of an accessor type: SCALAR 1, VEC2 2, VEC3 3, VEC4 and MAT2 4, MAT3 9,
/// MAT4 16; 0 for a type glTF does not have.
int ComponentCount(int type);

/// The binary buffer of a glTF model being written: appends data on 4-byte boundaries as buffer
/// views of buffer 0, and accessors over them. The caller moves `data` into the model's buffer
/// when done.
class GltfBlob {
 public:
  explicit GltfBlob(tinygltf::Model& model) : model_(model) {}

  std::vector<uint8_t> data;

  /// Appends `size` bytes and returns the index of a buffer view over them.
  int AddView(const void* bytes, size_t size, int target);
  /// An accessor of `count` elements over the whole of `view`.
  int AddAccessor(int view, int componentType, int type, size_t count);

  /// `values` (floats, vec2 to vec4 of floats) as a view and its accessor.
  template <typename T>
  int AddArray(const std::vector<T>& values, int componentType, int type, int target) {
    return AddAccessor(AddView(values.data(), values.size() * sizeof(T), target), componentType, type,
                       values.size() * sizeof(T) / (sizeof(float) * static_cast<size_t>(ComponentCount(type))));
  }

 private:
  tinygltf::Model& model_;
};

/// How EncodeMesh writes a mesh.
struct MeshEncoding {
  std::vector<int> materials;  // material of submesh s (-1 or missing: none)
  bool writeUv = true;         // TEXCOORD_0, when the mesh has uvs
  bool writeSkin = false;      // JOINTS_0 and WEIGHTS_0, when the mesh has skin weights
};

/// Fills glTF mesh `target`'s primitives with `mesh` as it stands (no welding): POSITION with
/// its bounds, NORMAL, TEXCOORD_0 (V flipped: glTF's uv origin is the top-left corner), JOINTS_0
/// (unsigned short) and WEIGHTS_0 (float), and per non-empty submesh one triangle primitive with
/// 32-bit indices. A slot without weight is written as joint 0.
///
/// Checks the whole mesh first and throws MeshFileError(file, "<what>: ...") when it fails
/// MeshData::Validate, has a normal, uv or weight that is not finite, or (skinned) more than
/// 65535 bones or a weighted slot naming a bone outside its bind poses.
void EncodeMesh(tinygltf::Model& model, GltfBlob& blob, int target, const MeshData& mesh, const MeshEncoding& encoding,
                const std::string& file, const std::string& what);

}  // namespace core::gltf
