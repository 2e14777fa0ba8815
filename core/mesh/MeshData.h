#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/Bounds.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace core {

/// Four (bone index, weight) slots of one vertex.
struct SkinWeight {
  std::array<int32_t, 4> boneIndex{0, 0, 0, 0};
  std::array<float, 4> weight{0, 0, 0, 0};

  bool operator==(const SkinWeight&) const = default;
};

/// An engine mesh: parallel vertex arrays and one triangle list per submesh.
/// Plain data; shared as std::shared_ptr<MeshData> between renderers and colliders.
///
/// Version() counts changes, so the renderer re-uploads a mesh only when it
/// changed: the mutators below bump it, and code that writes the public arrays
/// of a mesh that may already be drawn calls MarkChanged() when done.
class MeshData {
 public:
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;            // empty or parallel to vertices
  std::vector<Vec2> uv;                 // empty or parallel to vertices
  std::vector<SkinWeight> boneWeights;  // empty or parallel to vertices
  std::vector<Mat4> bindposes;          // one per bone of a skinned mesh

  MeshData() : submeshes_(1) {}
  explicit MeshData(std::string meshName) : name(std::move(meshName)), submeshes_(1) {}

  int SubMeshCount() const { return static_cast<int>(submeshes_.size()); }
  /// Resizes the submesh list; new submeshes are empty. At least one remains.
  void SetSubMeshCount(int count);
  /// Triangle indices (three per triangle) of one submesh; throws std::out_of_range.
  const std::vector<int32_t>& GetTriangles(int submesh) const;
  void SetTriangles(std::vector<int32_t> indices, int submesh);
  /// All submeshes' triangles, submesh after submesh.
  std::vector<int32_t> AllTriangles() const;
  int TriangleCount() const;

  const Bounds& GetBounds() const { return bounds_; }
  void RecalculateBounds();
  /// Area-weighted vertex normals from the triangles.
  void RecalculateNormals();
  void Clear();

  uint64_t Version() const { return version_; }
  void MarkChanged() { ++version_; }

  /// Throws std::invalid_argument naming what is wrong: attribute arrays of the
  /// wrong length, an index count not a multiple of three, an index outside the
  /// vertices, or a non-finite position.
  void Validate() const;

 private:
  std::vector<std::vector<int32_t>> submeshes_;
  Bounds bounds_;
  uint64_t version_ = 0;
};

}  // namespace core
