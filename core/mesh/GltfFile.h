#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/mesh/MeshData.h"
#include "core/mesh/ModelFile.h"

namespace core {

/// Reads a glTF 2.0 model, text (.gltf) or binary (.glb, recognised by its header whatever the
/// extension), into plain data. Conventions as ModelFile states (no handedness change, V flipped).
///
/// - Each glTF mesh becomes one MeshData named after it; each primitive one submesh, in order.
///   Primitives are merged into one vertex array; primitives that share the same attribute
///   accessors share their vertices. Only triangle lists (mode 4) are accepted.
/// - Attributes: POSITION (required), NORMAL, TEXCOORD_0, JOINTS_0 (unsigned byte or short) and
///   WEIGHTS_0 (float, normalised unsigned byte or short), four per vertex; other attributes and
///   morph targets are ignored. Float, normalised and plain integer components are all read
///   (quantised meshes). Primitives without normals get area-weighted ones; when some
///   primitives have TEXCOORD_0 and others not, the others get (0, 0); without any, uv is empty.
/// - A mesh used by a node with a skin gets that skin's inverse bind matrices as bind poses
///   (a skin without them: identity). When nodes draw one mesh with skins of different bind
///   poses, the later ones get their own copy of the MeshData.
/// - Nodes keep names, hierarchy, mesh and skin; a `matrix` is decomposed into T/R/S.
/// - Animation channels on translation, rotation and scale become tracks (LINEAR, STEP;
///   CUBICSPLINE keeps its key values and plays linearly); morph weight channels are skipped.
/// - External files (.gltf buffers and images) are read only from the model's own folder and
///   its subfolders; absolute paths and ".." escapes are refused. Images are not decoded.
///
/// Throws MeshFileError naming the file and the fault: missing file, not glTF, a malformed
/// container or JSON, an unsupported required extension, a non-triangle primitive, no
/// positions, an accessor of the wrong type or outside its buffer, a sparse accessor, an index
/// out of range, a bad hierarchy (cycle, node with two parents), non-finite data. Never reads
/// outside the file's buffers. Cost: linear in the file size.
ModelFile LoadGltf(const std::filesystem::path& path);

/// LoadGltf on bytes in memory. `sourceName` names them in errors; external files are read
/// from `baseDir` only, and not at all when it is empty.
ModelFile LoadGltfFromMemory(std::span<const uint8_t> bytes, const std::string& sourceName,
                             const std::filesystem::path& baseDir = {});

/// One mesh to write. A mesh with boneWeights is written skinned: one joint node per bind pose,
/// named boneNames[i] ("bone<i>" when boneNames is empty), child of boneParents[i] (-1 or an
/// empty list: a root of the scene). Joint nodes are placed at the inverse of their bind pose
/// (their rest pose when the mesh node sits at the origin). A mesh without boneWeights is
/// written static and its bind poses are dropped.
struct GlbMesh {
  std::shared_ptr<const MeshData> mesh;
  std::vector<std::string> boneNames;
  std::vector<int> boneParents;
};

/// Writes the meshes as one binary glTF: per mesh a root node and a glTF mesh with one
/// triangle primitive per non-empty submesh (glTF has no empty primitives, so a submesh
/// without triangles is left out), POSITION (with bounds), NORMAL, TEXCOORD_0 when present,
/// JOINTS_0 (unsigned short) and WEIGHTS_0 (float) for skinned meshes, 32-bit indices, and
/// a skin whose inverse bind matrices are the bind poses. LoadGltf reads it back with the same
/// vertices, normals, weights, bind poses and bone names (uv within float rounding of the flip).
///
/// Throws MeshFileError naming `path` when there are no meshes, a mesh is null, fails MeshData::Validate, has no
/// triangles, has skin weights without bind poses, a bone index outside them (on a slot with
/// a non-zero weight) or a bind pose that cannot be inverted, or when boneNames or boneParents
/// do not match the bind poses (wrong length, index out of range, a cycle); and when the file
/// cannot be written. Cost: linear in the mesh sizes.
void WriteGlb(const std::filesystem::path& path, std::span<const GlbMesh> meshes);

/// WriteGlb into memory; `sourceName` names the output in errors.
std::vector<uint8_t> EncodeGlb(std::span<const GlbMesh> meshes, const std::string& sourceName = "glb");

}  // namespace core
