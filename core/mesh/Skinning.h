#pragma once

#include <span>

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace core {

/// Linear-blend skinning of `mesh` into `out`, in the renderer's local space scaled by the
/// renderer's lossy (world) scale, which is the space a skinned renderer's baked pose uses:
///
///   T  = Scale(rendererLossyScale) * rendererWorldToLocal
///   p' = T * sum_k w_k * boneLocalToWorld[b_k] * mesh.bindposes[b_k] * p
///   n' = normalised inverse transpose of the 3x3 part of that blended matrix, applied to n
///
/// over the four (b_k, w_k) slots of each vertex's SkinWeight. Weights are divided by their
/// sum when it is not 1; a vertex whose weights sum to zero or less (and every vertex of a mesh
/// without boneWeights) is not deformed: it keeps its mesh position in the renderer's space,
/// p' = Scale(rendererLossyScale) * p. Slots with weight 0 are ignored whatever bone they name.
///
/// `out` receives: name, skinned vertices, skinned normals (empty when the mesh has none), a
/// copy of uv and of every submesh's triangles, recalculated bounds; its boneWeights and
/// bindposes are left empty (a baked pose is a plain mesh). `out` may be `mesh` itself.
///
/// Throws std::invalid_argument, leaving `out` untouched, when normals, uv or boneWeights are
/// not parallel to vertices, or a weighted slot names a bone outside mesh.bindposes or
/// boneLocalToWorld. Cost: O(bones) matrix products plus O(vertices) blends; pure, so any
/// thread may call it on data it owns.
void SkinMesh(const MeshData& mesh, std::span<const Mat4> boneLocalToWorld, const Mat4& rendererWorldToLocal,
              Vec3 rendererLossyScale, MeshData& out);

}  // namespace core
