#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace MeshCutter {

/// A mesh as plain parallel arrays plus one triangle index list per submesh:
/// the input of a cut (a snapshot of the target's mesh) and its output (one per
/// side). Plain data; any thread may read it, one thread at a time may write.
class CutterMesh {
 public:
  /// The engine mesh the arrays were read from; empty for a cut result and for
  /// a mesh filled by hand.
  std::shared_ptr<const core::MeshData> Mesh;
  /// Every triangle of every submesh, submesh after submesh; filled only for a
  /// cut result.
  std::vector<int32_t> Triangles;
  std::vector<core::Vec3> Vertices;
  /// Parallel to Vertices.
  std::vector<core::Vec3> Normals;
  /// First texture coordinates, parallel to Vertices.
  std::vector<core::Vec2> UVs;
  /// Parallel to Vertices when HasBoneWeight(); a cut result carries the
  /// pieces' skin weights here without setting the flag.
  std::vector<core::SkinWeight> BoneWeights;

  /// All fields empty or zero.
  CutterMesh() = default;
  /// Snapshot of `mesh`: copies its positions, normals, first texture
  /// coordinates, skin weights and per-submesh triangle lists; HasBoneWeight()
  /// is true if it has any skin weight; Triangles stays empty. Throws
  /// std::invalid_argument when `mesh` is null. Costs one copy of the arrays.
  explicit CutterMesh(std::shared_ptr<const core::MeshData> mesh);

  int SubMeshCount() const { return _subMeshCount; }
  bool HasBoneWeight() const { return _hasBoneWeight; }
  /// For meshes filled by hand: whether BoneWeights is to be read and carried
  /// into the pieces (a snapshot sets it from the source mesh).
  void SetHasBoneWeight(bool hasBoneWeight) { _hasBoneWeight = hasBoneWeight; }

  /// The triangle index list of submesh `index` (three indices per triangle);
  /// throws std::out_of_range outside 0 ... SubMeshCount() - 1.
  const std::vector<int32_t>& GetIndices(int index) const;
  /// Stores the lists and sets SubMeshCount() to their number.
  void SetIndices(std::vector<std::vector<int32_t>> indices);

 private:
  int _subMeshCount = 0;
  std::vector<std::vector<int32_t>> _subMeshIndices;
  bool _hasBoneWeight = false;
};

}  // namespace MeshCutter
