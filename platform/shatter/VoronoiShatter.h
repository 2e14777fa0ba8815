#pragma once

#include <span>
#include <vector>

#include "core/math/Bounds.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace shatter {

/// One face plane of a Voronoi cell: the bisector between the cell's site and
/// one neighbouring site, with the normal pointing out of the cell.
struct CellPlane {
  core::Vec3 point;
  core::Vec3 normal;   // unit
  int neighbour = -1;  // index of the site across the face
};

/// The 3D Voronoi cell of one site, clipped to the box the cells were made in.
/// Only faces shared with other cells are listed: the box walls lie outside the
/// mesh the box was made around, so they never cut it.
struct VoronoiCell {
  int site = -1;
  std::vector<CellPlane> planes;
};

/// One piece of a shattered mesh, in the mesh's own space.
struct ShatterFragment {
  int site = -1;  // the Voronoi site whose cell this piece fills
  /// The input's submeshes, then one more (the last) for the faces made by the
  /// cuts. Three unshared vertices per triangle; no triangle has two corners
  /// at the same position.
  core::MeshData mesh;
};

/// `count` sites drawn from the engine's random generator, uniform in
/// `bounds`: x, y, z of site 0, then of site 1, ... (main thread only).
/// count <= 0 gives none.
std::vector<core::Vec3> RandomSites(const core::Bounds& bounds, int count);

/// The Voronoi cells of `sites` inside `box` (voro++), one per site that has a
/// cell, in site order. Each plane between sites i and j is computed from the
/// two sites alone, symmetrically, so neighbouring cells cut along exactly
/// opposite planes. Sites outside the box get no cell. Cost: voro++'s cell
/// computation, about linear in the number of sites.
std::vector<VoronoiCell> ComputeCells(std::span<const core::Vec3> sites, const core::Bounds& box);

/// Splits `mesh` into the pieces that the Voronoi cells of `sites` cut from it:
/// each cell's piece is the mesh clipped to the cell, every face plane of the
/// cell in turn, and closed on each plane by one cap face. Cells that miss the
/// mesh give no piece; pieces come in site order.
///
/// For a closed mesh every piece is closed and manifold (each edge used by
/// two triangles, once each way, after welding by position) and the pieces'
/// volumes add up to the mesh's. Corners within a millionth of the mesh's
/// size of a plane count as on it, so no cut leaves a sliver thinner than
/// that. Each cap is filled once, from its own corners: no zero-area
/// triangle, no T-junction with the surface. Missing normals are computed
/// from the triangles and missing uvs are zero; caps get the plane's normal
/// and uvs along it; skin weights are not carried. Throws
/// std::invalid_argument for a mesh that fails MeshData::Validate. Cost: for
/// every cell, one pass over the mesh for its first plane, then over ever
/// smaller pieces. The cells are cut on `threads` threads (0: up to four, as
/// the machine has cores), the calling one included; the result does not
/// depend on it.
std::vector<ShatterFragment> ShatterMesh(const core::MeshData& mesh, std::span<const core::Vec3> sites,
                                         int threads = 0);

/// Signed volume enclosed by the triangles of every submesh (positive for a
/// closed mesh wound counter-clockwise seen from outside).
double SignedVolume(const core::MeshData& mesh);

/// What keeps a mesh from being a clean closed surface, with vertices welded
/// by exact position: uses an edge lacks to be used once each way (summed
/// over edges), edges used by more than two triangles, and triangles whose
/// height is under a millionth of their longest edge (flat at float
/// precision). All zero for a sound fragment. Cost: O(n log n).
struct MeshSoundness {
  int openEdges = 0;
  int nonManifoldEdges = 0;
  int zeroAreaTriangles = 0;
  bool Sound() const { return openEdges == 0 && nonManifoldEdges == 0 && zeroAreaTriangles == 0; }
};
MeshSoundness CheckSoundness(const core::MeshData& mesh);

}  // namespace shatter
