#pragma once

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
};

/// Uploads meshes on first use and again whenever their data changed (meshes
/// are plain data that game code edits in place), keyed by the mesh object.
/// A mesh that has been freed drops its buffers at the next Sweep. Cost per
/// lookup: one pass over the mesh's arrays to see whether it changed.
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

 private:
  struct Entry {
    std::weak_ptr<MeshData> mesh;
    uint64_t checksum = 0;
    bool used = false;
    GpuMesh gpu;
  };
  static void Upload(const MeshData& mesh, GpuMesh& gpu);
  static void Free(GpuMesh& gpu);

  std::unordered_map<const MeshData*, Entry> entries_;
};

/// FNV-1a over every array of the mesh: vertices, normals, uvs, weights, indices.
uint64_t MeshChecksum(const MeshData& mesh);

}  // namespace core::gfx
