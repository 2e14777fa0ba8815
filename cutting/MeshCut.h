#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "cutting/CutterInfo.h"
#include "cutting/CutterMesh.h"
#include "cutting/CutterMeshSide.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"

namespace MeshCutter {

/// Where the time of one Cut went, in seconds.
struct CutTimings {
  /// Checking the victim, sorting vertices to their sides, copying and
  /// splitting triangles.
  double slice = 0.0;
  /// Tracing and filling the caps.
  double cap = 0.0;
  /// The whole call.
  double total = 0.0;
};

/// Splits a mesh snapshot by a plane into two capped pieces. Stateless: one
/// instance serves any number of threads at once; all state of a cut lives in
/// the MeshCutData of that call.
class MeshCut {
 public:
  /// The working data of one cut.
  struct MeshCutData {
    /// Both sides get `victimMesh` as their target mesh; it must outlive this.
    MeshCutData(const CutterMesh& victimMesh, std::shared_ptr<const CutterPlane> blade);

    const CutterMesh& VictimMesh;
    std::shared_ptr<const CutterPlane> Blade;
    CutterMeshSide LeftSide;
    CutterMeshSide RightSide;
    /// The new vertices on the plane, two per split triangle: entries 2m and
    /// 2m + 1 are the ends of the cut line through the m-th split triangle.
    std::vector<core::Vec3> NewVertices;
    /// Parallel to NewVertices when the victim has skin weights, else empty.
    std::vector<core::SkinWeight> NewBoneWeights;
    /// The polygon FillCap fills, and its skin weights (parallel to it when
    /// the victim has skin weights).
    std::vector<core::Vec3> CapVertpolygon;
    std::vector<core::SkinWeight> CapBoneWeightpolygon;
  };

  /// Cuts `victim` by `blade` (in the victim mesh's local space). Returns
  /// [left, right] (left = the side the normal points to), each with one more
  /// submesh than the victim (the cap, last) and three unshared vertices per
  /// triangle; or no result when either side would be empty (logged as "No
  /// need cutting, because all verticies are in one side.").
  ///
  /// Throws, before producing anything, when the victim cannot be cut: an index
  /// count not a multiple of three or a non-finite position
  /// (std::invalid_argument), an index outside the vertices, normals, uvs or,
  /// with skin weights, the weights (std::out_of_range); and
  /// std::invalid_argument for a null plane.
  ///
  /// Cost: one pass over the vertices, two over the index lists, writes of
  /// about 120 bytes per result triangle (plus 96 with skin weights), and caps
  /// in about linear time in the number of cut points. `timings`, if given,
  /// receives where the time went.
  CutResult Cut(const CutterObject& victim, std::shared_ptr<const CutterPlane> blade,
                CutTimings* timings = nullptr) const;

  /// Closes both sides of `data`: links NewVertices into polygons
  /// (TraceCapPolygons) and fills each one with FillCap, in tracing order.
  /// Both sides must already hold their cap submesh list (the last one).
  static void Capping(MeshCutData& data);

  /// Fills the polygon in data.CapVertpolygon with a fan around its centre
  /// into the last submesh of each side: facing -normal on the left side,
  /// +normal on the right, uvs projected around the centre, the centre's skin
  /// weight blended from the four strongest bones of the rim (or, when their
  /// weights sum to zero, the rim's first skin weight).
  static void FillCap(MeshCutData& data);

 private:
  // Splits one triangle: records its two cut points in `data` and adds its
  // two triangles per side to submesh 0 of `leftSide` and `rightSide`.
  static void CutFace(const std::array<bool, 3>& sides, int index1, int index2, int index3, MeshCutData& data,
                      CutterMeshSide& leftSide, CutterMeshSide& rightSide);
};

}  // namespace MeshCutter
