#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

/// The mesh of one wall shard: a Voronoi cell of n corners extruded through
/// the wall's thickness d into a closed prism, in three rings of n vertices:
///   ring 0 (i):      (x_i, y_i, +d/2), UV (-1, -1)
///   ring 1 (n + i):  (x_i, y_i, -d/2), UV (x_i, y_i), the cell's own wall-space coordinates
///   ring 2 (2n + i): (x_i, y_i, +d/2), UV (-1, -1)
/// Ring 1 caps the face at -d/2, ring 2 the face at +d/2, and the sides join
/// ring 0 to ring 1. Ring 2 holds ring 0's positions as vertices of their own
/// so that the sides and the front face keep separate normals. For corners
/// counter-clockwise seen from +z (voronoi::Cell's order) every triangle faces
/// outward (counter-clockwise front faces), so the shard can be drawn with
/// back faces culled. No normals are written.
namespace ShardMesh {

/// Writes the three rings of `region`'s corners: verts and uvs become 3n long.
void FillVerticesAndUVs(std::span<const core::Vec2> region, float depth, std::vector<core::Vec3>& verts,
                        std::vector<core::Vec2>& uvs);

/// Index triples for `len` corners: when len > 2 the two cap fans first, for
/// j = 0 .. len-3 the triangle (n+j+2, n+j+1, n) then (2n, 2n+j+1, 2n+j+2);
/// then the sides, for each i the triangles (i, n+i, n+k) and (i, n+k, k) with
/// k = i+1 wrapping to 0. `tris` becomes 2(n-2) + 2n triangles long
/// (12n - 12 indices; 6n when n <= 2). A negative len writes nothing.
void FillTriangles(std::vector<int32_t>& tris, int len);

/// A new mesh for `region` (at least three corners, else std::invalid_argument),
/// given its vertices, then its triangles, then its texture coordinates, with
/// bounds computed. Cost: O(n), three allocations.
std::shared_ptr<core::MeshData> CreateRegionMesh(std::span<const core::Vec2> region, float depth);

}  // namespace ShardMesh
