#pragma once

// Cutting a model file: which meshes, where they lie in the world, the pieces, and the scene
// written back with the pieces in place. Used by `ragslice cut`; usable by any program (a tool,
// a benchmark, the browser build) without a scene. Thread use: each call works on its own data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "core/mesh/GltfDocument.h"
#include "core/mesh/MeshData.h"
#include "core/mesh/ModelFile.h"
#include "cutting/MeshCut.h"

namespace modelcut {

/// Bad input to a cut: no such mesh, a placement that cannot be inverted, a cut that gives
/// coordinates that are not finite. The message is for the user as it stands.
class CutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A model read from a file (OBJ, .gltf, .glb), with the whole glTF document when it is to be
/// written back changed (materials, textures, skins, animations kept: core::GltfDocument).
struct LoadedModel {
  core::ModelFile model;
  std::optional<core::GltfDocument> document;
};

/// Reads a model by its extension; `keepDocument` also keeps the document to write back.
/// Throws core::MeshFileError naming the file and the fault.
LoadedModel LoadModelFile(const std::filesystem::path& path, bool keepDocument);

/// The same on bytes in memory, the format taken from `name`'s extension as for a file (".obj";
/// ".gltf" or ".glb", either told apart by its header). External files are not read.
LoadedModel LoadModelBytes(std::span<const uint8_t> bytes, const std::string& name, bool keepDocument);

/// Writes `document` to `path` (.glb, or .gltf with a .bin beside it), whole or not at all: on
/// failure the old files, the model's own among them, stay as they were. Throws
/// core::MeshFileError naming the file.
void SaveModelFile(const core::GltfDocument& document, const std::filesystem::path& path);

/// Node paths list at most this many names: a deeper node shows its root, "...", and the names
/// nearest to it.
inline constexpr size_t kMaxPathNames = 32;

/// One mesh as a node draws it.
struct MeshInstance {
  int node = -1;
  int mesh = -1;
  std::string path;        // node names from the root, "/"-separated ("node<i>" for an unnamed one)
  core::Mat4 meshToWorld;  // where the node draws the mesh's vertices
  bool skinned = false;    // drawn by a skin: placed by the joint that carries most of it
};

/// Every node that draws a mesh, in node order. Cost: linear in nodes and vertices of skinned
/// meshes, whatever the depth of the hierarchy.
std::vector<MeshInstance> MeshInstances(const core::ModelFile& model);

/// Axis-aligned bounds; empty until a point is added.
struct Box {
  core::Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  void Add(core::Vec3 p);
  void Add(const Box& b);
  bool Empty() const { return !(lo.x <= hi.x); }
  core::Vec3 Centre() const { return (lo + hi) * 0.5f; }
};

/// Bounds of `mesh`'s vertices, moved by `transform` when given.
Box BoundsOf(const core::MeshData& mesh, const core::Mat4* transform);

/// What to cut and how.
struct CutRequest {
  /// A mesh, node or OBJ object name (every instance of that name), "all" for every mesh, or
  /// empty for the first mesh.
  std::string mesh;
  /// A point of the plane; without one, the centre of the chosen meshes' world bounds (with
  /// `local`: each mesh's own centre).
  std::optional<core::Vec3> point;
  core::Vec3 normal{0, 1, 0};  // not zero
  /// The plane is in each mesh's coordinates instead of the scene's world coordinates.
  bool local = false;
  MeshCutter::CapMode capMode = MeshCutter::CapMode::Exact;
};

/// One piece as written: welded, its counts as written.
struct Piece {
  std::shared_ptr<core::MeshData> mesh;
  core::WeldedCounts counts;
  size_t capTriangles = 0;
  Box bounds;
};

/// The cut of one mesh instance.
struct MeshCutResult {
  MeshInstance instance;
  core::Vec3 point, normal;  // the plane in the mesh's space, as carried there
  bool cut = false;          // false: the plane separates nothing
  MeshCutter::CapReport report;
  MeshCutter::CutTimings timings;
  std::vector<Piece> pieces;  // none, or two: the normal's side, then the other
};

/// The cut of a model.
struct ModelCut {
  core::Vec3 worldPoint;  // the plane's point in world space (the request's, or the bounds centre)
  std::vector<MeshCutResult> meshes;
  std::vector<std::string> notes;  // once each: normals made, zero uvs given, open sections
  bool AnyCut() const;
};

/// Cuts the chosen meshes of `model` (pieces named after the mesh: "<name> left", "<name>
/// right"). Throws CutError for no mesh of that name (the message lists the names), a model
/// without meshes, a placement that cannot be inverted, a slicer error, or pieces whose
/// coordinates are not finite. Cost: the cuts, plus linear in the model's nodes.
ModelCut CutModel(const core::ModelFile& model, const CutRequest& request);

/// Puts the pieces of `cut` into `document` (loaded with `model`): each cut mesh's node gives up
/// its mesh for two child nodes with the pieces, sharing its skin; the caps get one new material
/// of base colour `capColor`. Call once per document.
void PlacePieces(core::GltfDocument& document, const core::ModelFile& model, const ModelCut& cut,
                 std::array<float, 3> capColor);

}  // namespace modelcut
