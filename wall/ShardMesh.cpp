/*
 * Turns a cell's corner loop into an indexed prism mesh. CreateRegionMesh passes the same corner
 * count to both helpers, so the indices from FillTriangles land on the rings FillVerticesAndUVs
 * wrote. Changing the ring order in one means changing the other.
 */
#include "wall/ShardMesh.h"

#include <stdexcept>

namespace ShardMesh {

void FillVerticesAndUVs(std::span<const core::Vec2> region, float depth, std::vector<core::Vec3>& verts,
                        std::vector<core::Vec2>& uvs) {
  const size_t n = region.size();
  const float half = depth * 0.5f;
  const core::Vec2 unmapped{-1.0f, -1.0f};
  verts.resize(3 * n);
  uvs.resize(3 * n);
  for (size_t i = 0; i < n; ++i) {
    const core::Vec2 p = region[i];
    verts[i] = {p.x, p.y, half};
    uvs[i] = unmapped;
    verts[n + i] = {p.x, p.y, -half};
    uvs[n + i] = p;
    // The front cap: a duplicate of the back one here would cover -d/2 twice
    // and leave the shard open at +d/2.
    verts[2 * n + i] = {p.x, p.y, half};
    uvs[2 * n + i] = unmapped;
  }
}

void FillTriangles(std::vector<int32_t>& tris, int len) {
  tris.clear();
  if (len <= 0) return;
  const int32_t n = len;
  tris.reserve(static_cast<size_t>(len > 2 ? 12 * n - 12 : 6 * n));
  if (n > 2)
    for (int32_t j = 0; j <= n - 3; ++j) {
      // The back fan runs in reverse so that it faces -z: with n = 4, j = 0 gives (6, 5, 4) here
      // and (8, 9, 10) in front.
      tris.insert(tris.end(), {n + j + 2, n + j + 1, n});
      tris.insert(tris.end(), {2 * n, 2 * n + j + 1, 2 * n + j + 2});
    }
  for (int32_t i = 0; i < n; ++i) {
    // The last corner joins the first: for n = 4, i = 3 gives (3, 7, 4) and (3, 4, 0).
    const int32_t k = i == n - 1 ? 0 : i + 1;
    tris.insert(tris.end(), {i, n + i, n + k});
    tris.insert(tris.end(), {i, n + k, k});
  }
}

std::shared_ptr<core::MeshData> CreateRegionMesh(std::span<const core::Vec2> region, float depth) {
  // Fewer corners would yield sides without caps.
  if (region.size() < 3) throw std::invalid_argument("ShardMesh::CreateRegionMesh: a cell needs three corners");
  auto mesh = std::make_shared<core::MeshData>("Shard");
  std::vector<core::Vec3> verts;
  std::vector<core::Vec2> uvs;
  std::vector<int32_t> tris;
  FillVerticesAndUVs(region, depth, verts, uvs);
  FillTriangles(tris, static_cast<int>(region.size()));
  mesh->vertices = std::move(verts);
  mesh->SetTriangles(std::move(tris), 0);
  mesh->uv = std::move(uvs);
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace ShardMesh
