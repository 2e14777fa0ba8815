#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

/// Builds the flat ribbon along the recorded touch path. Its object carries a
/// core::MeshFilter (which receives the mesh) and a mesh renderer (switched
/// on and off by RayTouchCode).
///
/// The corners are not computed: guides A and B are put on a segment's ends
/// and turned to face each other (LookPointCode), and the world positions of
/// their side markers become the vertices. Each segment owns a block of `set`
/// (18) vertex and index slots; only the first six are written, as
///   first segment:  A-right, A-left, B-right, B-left, A-right, B-right
///   later segments: prev B-left, prev B-right, B-right, B-left, prev B-left, B-right
/// so neighbouring quads share their joint exactly (B faces back to A, hence
/// B-left lies on A-right's side). Triangles run through the slots in order;
/// the twelve unwritten slots stay zero and form degenerate triangles.
///
/// RayTouchCode rebuilds the whole ribbon on every recorded event: reset,
/// setVecsCount, addVecs per segment, createAndShowMesh. Main thread only.
class MeshCreateCode : public core::Behaviour {
 public:
  int32_t set = 18;                      // slots per segment (set again at start)
  int32_t vecs_count = 0;                // first free vertex slot
  int32_t tris_max = 0;                  // slots reserved: set x segments
  std::vector<core::Vec3> vecs;          // vertex positions (world coordinates of the markers)
  std::vector<int32_t> tris;             // triangle indices
  std::shared_ptr<core::MeshData> mesh;  // the mesh shown, or null
  bool keep = false;                     // a previous segment's end corners are held below
  core::Vec3 keep_vecBL;
  core::Vec3 keep_vecBR;
  core::Ref<core::SceneObject> objectPointA;   // segment start guide, with a LookPointCode
  core::Ref<core::SceneObject> objectPointB;   // segment end guide, with a LookPointCode
  core::Ref<core::SceneObject> objectPointAL;  // side markers: children of A and B
  core::Ref<core::SceneObject> objectPointAR;
  core::Ref<core::SceneObject> objectPointBL;
  core::Ref<core::SceneObject> objectPointBR;

  MeshCreateCode() = default;
  // A copy builds its own ribbon: it shares no buffers or mesh with the original.
  MeshCreateCode(const MeshCreateCode& other);

  /// set = 18, no slots, no buffers, no mesh, keep = false.
  void Start() override;

  /// Empties the ribbon: no slots or buffers; the current mesh, if any, is
  /// cleared and dropped; the mesh filter gets no mesh. Throws
  /// core::MissingReferenceError when the object has no core::MeshFilter.
  void reset();
  /// Reserves `count` segments: count x set zero vertices and zero indices,
  /// vecs_count unchanged. Throws std::invalid_argument for a negative count.
  void setVecsCount(int count);
  /// Appends the segment vec0 -> vec1 into the next block (`count` is not
  /// used): moves and turns the guides, reads the four markers. Throws
  /// std::out_of_range when every reserved block is already filled, and
  /// core::MissingReferenceError when a guide, its LookPointCode or a marker is missing.
  void addVecs(int count, core::Vec3 vec0, core::Vec3 vec1);
  /// Publishes the buffers as a new mesh on the mesh filter: indices 0 .. tris_max-1
  /// in order. Cost: one copy of the buffers. Throws core::MissingReferenceError
  /// without a core::MeshFilter, std::out_of_range when tris_max does not match
  /// the buffers (they were changed by hand).
  void createAndShowMesh();

  /// Direction from p1 to p2 in degrees (as LookPointCode::GetAngle).
  static float GetAngle(core::Vec2 p1, core::Vec2 p2);

  /// Guides and markers copied with this object are the copy's guides.
  void OnCloned(const core::CloneMap& map) override;
};
