#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "cutting/CapMode.h"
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
  /// Victims with fewer triangles than this are sliced on the calling thread
  /// alone, whatever the thread count.
  static constexpr size_t kParallelTriangles = 200000;

  /// `threads`: how many threads slice a victim of kParallelTriangles or more
  /// (the calling one among them); 1 slices on the calling thread only, 0
  /// takes the hardware's count (at most 8). The pieces are the same, byte
  /// for byte, for every count.
  explicit MeshCut(int threads = 0) : _threads(threads) {}

  /// The thread count a large victim is sliced with.
  int Threads() const;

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
    /// Exact capping only: per segment m, 1 when the victim's face runs it
    /// from NewVertices[2m + 1] to [2m] (section boundary counter-clockwise
    /// around the normal), else 0.
    std::vector<uint8_t> NewSegmentFlip;
    /// Exact capping only (0 otherwise): a crossing edge whose end lies this
    /// close to the plane is cut at that end, and cut points this close
    /// together are welded.
    float WeldDistance = 0.0f;
    /// Exact capping only: the indices of each side's vertices that come
    /// from split triangles or lie on the plane (the only ones welding can
    /// move).
    std::vector<int32_t> LeftSplitVertices;
    std::vector<int32_t> RightSplitVertices;
    CapMode Mode = CapMode::Fan;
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

  /// Cut with the caps made as `mode` says (CapMode). The Fan mode is exactly
  /// the Cut above. The Exact mode gives the same side triangles except where
  /// a vertex lies within the weld distance of the plane (it counts as on the
  /// plane, so right side, and a crossing edge ending there is cut at it),
  /// where cut points were welded (every copy moves to the welded position),
  /// where a split triangle's interpolated normal disagrees with the victim's
  /// winding (split triangles keep the winding), where a split triangle would
  /// get two equal corners (left out), and where a victim face lies on the
  /// plane facing against its normal (it goes to the left piece, whose side
  /// of the section it closes, and no cap is made there); and it closes the
  /// pieces with exact caps: for a closed victim every piece is closed, holes
  /// included, and so is every piece of such a piece cut again (the corners
  /// of earlier caps on the plane included). The weld distance is 1e-6 of the
  /// victim's largest extent plus a few float steps of its largest coordinate.
  /// `report`, if given, receives the loops, holes, crossing loops and
  /// dropped open chains of the section (Exact only). Throws as the Cut
  /// above, and std::runtime_error if the tessellator fails.
  CutResult Cut(const CutterObject& victim, std::shared_ptr<const CutterPlane> blade, CapMode mode,
                CutTimings* timings = nullptr, CapReport* report = nullptr) const;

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

  /// Exact caps: welds NewVertices (WeldDistance; every copy of a welded cut
  /// point on either side moves to its weld position), joins the oriented
  /// segments (NewSegmentFlip) into closed loops, drops open chains, nests the
  /// loops by containment and orientation, tessellates them (non-zero winding;
  /// crossing loops region by region) and flips the triangles to the
  /// constrained Delaunay triangulation, into the last submesh of each side
  /// (-normal on the left, +normal on the right). Cap uvs are the fan's
  /// projection centred on the outer loop of each region; cap skin weights
  /// are those of the cut points. About n log n in the cut points.
  static void CapExact(MeshCutData& data, CapReport* report);

 private:
  // Slices the triangles of data.VictimMesh into both sides of `data` on
  // `threads` threads, as the one-thread loop of Cut does, in the same order.
  // Returns false, having produced nothing, when an index list is not
  // well-formed (the one-thread checks then give the error).
  static bool SliceInParallel(MeshCutData& data, const std::vector<uint8_t>& sides, int threads);
  // Caps the sliced sides of `data` and hands them out (none when a side is
  // empty).
  static CutResult Finish(MeshCutData& data, std::chrono::steady_clock::time_point start, CutTimings* timings,
                          CapReport* report);

  // Splits one triangle: records its two cut points in `data` and adds its
  // two triangles per side to submesh 0 of `leftSide` and `rightSide` (Exact
  // leaves out those with two equal corners). Returns how many each got.
  static std::pair<int, int> CutFace(const std::array<bool, 3>& sides, int index1, int index2, int index3,
                                     MeshCutData& data, CutterMeshSide& leftSide, CutterMeshSide& rightSide);

  int _threads;
};

}  // namespace MeshCutter
