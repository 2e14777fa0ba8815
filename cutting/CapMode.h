#pragma once

#include <cstddef>
#include <vector>

namespace MeshCutter {

/// How MeshCut closes the pieces where the plane passed.
///
/// - Fan: the cut points are linked by tracing (TraceCapPolygons) and every
///   traced polygon is filled with a fan around its centre. Fast and what the
///   match was tuned with, but a section with holes (a torus cut across its
///   hole, a hollow shell) gets solid disks, and tracing can leave gaps where
///   mesh vertices lie on the plane. The default of the Cutter component.
/// - Exact: the cut points are welded, the segments are oriented by the faces
///   they came from and joined into closed loops, loops inside loops become
///   holes (and loops inside holes islands, at any depth), and each region is
///   triangulated by the GLU tessellator (non-zero winding) and flipped to its
///   constrained Delaunay triangulation: every rim point used, no zero-area
///   triangle where a flip can avoid one. Every piece of a closed mesh comes
///   out closed, and so does every piece of such a piece cut again (the
///   corners of earlier caps lying on the plane, slivers). Cut points within a
///   tolerance of a mesh vertex are placed on that vertex, cut points welded
///   together move on the sides too, and split triangles keep the victim's
///   winding, so side triangles and caps share exact positions and edges.
///
/// Requesting it: MeshCut().Cut(victim, plane, CapMode::Exact, &timings,
/// &report); on a Cutter component set `cutter.capMode = CapMode::Exact`
/// before Cut (the request carries the mode to the worker).
enum class CapMode { Fan, Exact };

/// What the exact capping found along the section (empty for Fan).
struct CapReport {
  /// Closed loops that were filled, holes and islands included.
  size_t loops = 0;
  /// Loops wound against the loop around them: they leave a hole in its
  /// region.
  size_t holes = 0;
  /// Loops that cross another loop or themselves (a self-intersecting mesh).
  /// The regions of crossing loops are filled each on its own, so that their
  /// union is covered and the pieces stay closed: where they overlap the cap
  /// lies twice, as the mesh's own surfaces do.
  size_t crossingLoops = 0;
  /// Lengths of the open chains that were dropped: a mesh that is not closed
  /// along the section leaves segments that form no loop.
  std::vector<double> openChainLengths;

  size_t OpenChains() const { return openChainLengths.size(); }
};

}  // namespace MeshCutter
