#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/mesh/MeshData.h"

namespace core::gfx {

/// A mesh as GL buffers: one vertex array, one index buffer holding every
/// submesh back to back.
struct GpuMesh {
  unsigned vao = 0;
  unsigned vertexBuffer = 0;
  unsigned indexBuffer = 0;
  struct Range {
    int first = 0;  // index offset
    int count = 0;
  };
  std::vector<Range> submeshes;
  bool skinned = false;  // carries bone indices and weights
  /// Every edge (between welded positions) joins exactly two triangles of
  /// opposite winding: no back face can be seen, so back faces may be culled.
  bool closed = false;
  /// For a closed mesh: +1 when its triangles wind counter-clockwise seen from
  /// outside (positive enclosed volume), -1 when they wind the other way.
  int outwardWinding = 1;
};

/// Whether `mesh`'s triangles form closed surfaces and which way they face
/// (GpuMesh::closed and outwardWinding). O(triangles) with hashing.
struct Closure {
  bool closed = false;
  int outwardWinding = 1;
};
Closure MeshClosure(const MeshData& mesh);

/// Uploads meshes on first use and again whenever they changed, keyed by the
/// mesh object. A change shows as a new MeshData::Version() (or a new length
/// of one of its arrays). A mesh that has been freed drops its buffers at the
/// next Sweep. Cost per lookup: a hash lookup; builds with assertions also
/// hash the mesh's arrays and log an error for a mesh edited without
/// MarkChanged().
class MeshCache {
 public:
  MeshCache() = default;
  ~MeshCache();
  MeshCache(const MeshCache&) = delete;
  MeshCache& operator=(const MeshCache&) = delete;

  /// The buffers of `mesh`, or null for a mesh with nothing to draw.
  const GpuMesh* Get(const std::shared_ptr<MeshData>& mesh);
  /// Frees the buffers of meshes that no longer exist or were not used since
  /// the last sweep.
  void Sweep();
  void Clear();
  size_t Size() const { return entries_.size(); }
  /// Uploads since construction (for tests).
  int Uploads() const { return uploads_; }

 private:
  struct Entry {
    std::weak_ptr<MeshData> mesh;
    uint64_t version = 0;
    std::array<size_t, 5> lengths{};  // vertices, normals, uvs, weights, indices
    uint64_t checksum = 0;            // builds with assertions only
    bool uploaded = false;
    bool used = false;
    GpuMesh gpu;
  };
  static void Upload(const MeshData& mesh, GpuMesh& gpu);
  static void Free(GpuMesh& gpu);

  std::unordered_map<const MeshData*, Entry> entries_;
  int uploads_ = 0;
};

/// A word-wise FNV-1a over every array of the mesh: vertices, normals, uvs, weights, indices.
uint64_t MeshChecksum(const MeshData& mesh);

}  // namespace core::gfx
