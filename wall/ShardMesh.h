#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

/// The mesh of one wall shard: a Voronoi cell of n corners extruded through
/// the wall's thickness d, in three rings of n vertices each:
///   ring 0 (i):      (x_i, y_i, +d/2), UV (-1, -1)
///   ring 1 (n + i):  (x_i, y_i, -d/2), UV (x_i, y_i), the cell's own wall-space coordinates
///   ring 2 (2n + i): (x_i, y_i, -d/2), UV (-1, -1)
/// The face at -d/2 is covered twice with opposite winding (rings 1 and 2), so
/// it shows from both sides; the face at +d/2 has no cap; the sides join ring 0
/// to ring 1. For corners counter-clockwise seen from +z (voronoi::Cell's order)
/// ring 1 and the sides face outward (counter-clockwise front faces), ring 2
/// faces into the shard. No normals are written.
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
