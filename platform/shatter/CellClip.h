#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/mesh/MeshData.h"
#include "platform/shatter/VoronoiShatter.h"

namespace shatter {

/// A mesh made ready for clipping to cells, once for all of them: corners
/// welded by exact position (triangles meeting at a uv seam share their
/// edges), triangles with a repeated corner left out. Corners within
/// `tolerance` of a cell's plane count as on it. Read-only after
/// construction, so any number of threads can clip it at once.
class ClipSolid {
 public:
  ClipSolid(const core::MeshData& mesh, double tolerance);
  ~ClipSolid();
  ClipSolid(const ClipSolid&) = delete;
  ClipSolid& operator=(const ClipSolid&) = delete;

  struct Data;

 private:
  friend std::optional<core::MeshData> ClipToCell(const ClipSolid&, const VoronoiCell&, class ClipScratch&,
                                                  const std::string&);
  std::unique_ptr<Data> data_;
};

/// One thread's buffers, reused from cell to cell.
class ClipScratch {
 public:
  ClipScratch();
  ~ClipScratch();
  ClipScratch(const ClipScratch&) = delete;
  ClipScratch& operator=(const ClipScratch&) = delete;

  struct Data;

 private:
  friend std::optional<core::MeshData> ClipToCell(const ClipSolid&, const VoronoiCell&, ClipScratch&,
                                                  const std::string&);
  std::unique_ptr<Data> data_;
};

/// The piece of `solid` inside the convex `cell`, as a ShatterFragment's mesh
/// named `name`, or nothing when the cell misses it. The mesh is clipped by
/// each face plane of the cell in turn: every point is classified once per
/// plane and every crossed edge split once, both faces of it getting the same
/// point, so a closed input gives a closed piece whatever the rounding; the
/// cut on each plane is one cap face (holes and islands included), filled at
/// the end from its own corners. Cost: one pass over the mesh for the first
/// plane, then over ever smaller pieces.
std::optional<core::MeshData> ClipToCell(const ClipSolid& solid, const VoronoiCell& cell, ClipScratch& scratch,
                                         const std::string& name);

}  // namespace shatter
