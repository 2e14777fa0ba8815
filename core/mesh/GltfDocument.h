#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/mesh/MeshData.h"
#include "core/mesh/ModelFile.h"

namespace core {

/// A model kept as a whole glTF document, so that a changed copy can be written that keeps what
/// ModelFile does not carry: materials, textures, images, samplers, cameras, skins, animations,
/// extras. Meshes are replaced node by node (ReplaceNodeMesh); everything else is written back as
/// it was read.
class GltfDocument {
 public:
  GltfDocument();
  ~GltfDocument();
  GltfDocument(GltfDocument&&) noexcept;
  GltfDocument& operator=(GltfDocument&&) noexcept;

  /// Reads a model like LoadModel and keeps its document. glTF: the file as parsed, its images'
  /// encoded bytes kept (never decoded) so the output can embed them. OBJ: a document built from
  /// the model, one material per `usemtl` name. Throws what LoadModel throws.
  static GltfDocument Load(const std::filesystem::path& path, ModelFile& model);

  /// Load on bytes in memory, as LoadModelFromMemory reads them (no external files).
  static GltfDocument LoadFromMemory(std::span<const uint8_t> bytes, const std::string& name, ModelFile& model);

  /// A document of `model`'s nodes and meshes (materials by name, default look), as for OBJ.
  static GltfDocument FromModel(const ModelFile& model);

  /// Adds an opaque, double-sided material of base colour `rgba` (linear, 0..1); returns its index.
  int AddMaterial(const std::string& name, std::array<float, 4> rgba);

  /// One mesh that takes the place of a node's mesh. `materials[s]` is the material of submesh s
  /// (-1: none); `writeUv` writes TEXCOORD_0, `writeSkin` JOINTS_0 and WEIGHTS_0.
  struct Piece {
    std::string name;
    std::shared_ptr<const MeshData> mesh;
    std::vector<int> materials;
    bool writeUv = true;
    bool writeSkin = false;
    /// The mesh is already welded (WeldMesh); it is written as it stands.
    bool welded = false;
  };

  /// Node `node` gives up its mesh; each piece goes on a new child node named after it, with an
  /// identity transform and the node's skin, so the pieces lie where the mesh lay and share one
  /// skeleton. Pieces are written welded (one vertex per distinct position, unit normal, uv and
  /// weights), without triangles that welding leaves with two equal corners, one primitive per
  /// non-empty submesh. Throws std::out_of_range for a bad node index.
  void ReplaceNodeMesh(int node, std::span<const Piece> pieces);

  /// Writes the document: binary glTF for ".glb", otherwise JSON with the buffer in a ".bin" file
  /// of the same stem beside it. Meshes, accessors and buffer views that nothing uses any more are
  /// left out, and so are animations left without channels; all data goes into one buffer; names
  /// that are not UTF-8 get U+FFFD for their bad bytes. The files are replaced whole or not at all
  /// (AtomicFileSet: the .bin before the .gltf), so on failure the old files, an input among them,
  /// stay as they were. Throws MeshFileError naming the file.
  void Save(const std::filesystem::path& path) const;

  /// What Save writes for a ".glb", in memory; `nameForErrors` names it in MeshFileError.
  std::vector<uint8_t> EncodeGlb(const std::string& nameForErrors = "glb") const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// What welding one piece gives: counts as written.
struct WeldedCounts {
  size_t vertices = 0;
  size_t triangles = 0;
};

/// Welds `mesh` in place: vertices equal in position, normal (renormalised first), uv and skin
/// weight become one; triangles left with two equal corners are dropped from their submesh.
/// Normals that cannot be renormalised take their triangle's direction. Skin weights are made to
/// sum to one, a bone named twice in one vertex counted once. Cost: linear (hashing).
WeldedCounts WeldMesh(MeshData& mesh);

}  // namespace core
