#pragma once

#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "platform/voronoi/Voronoi2D.h"

/// Replaces its object, a wall sized by its local scale (x width, y height,
/// z thickness), by Voronoi shards before the first frame: NumberOfPoints
/// random sites over the wall's face (engine generator), one Lloyd pass, and
/// per cell a copy of ShardPrefab made a child of the wall with the cell's
/// extruded mesh (ShardMesh) on its mesh collider and its first mesh filter.
/// The wall's scale becomes (1, 1, 1), its size now being in the shards'
/// vertices, and its mesh renderer is switched off. The template decides how
/// shards behave (rigid body, collider settings, RestingShard).
///
/// No cells: no shard, and the wall keeps its scale and stays visible. A
/// template without a MeshCollider on its root (or without a MeshFilter on it
/// or below) stops the set-up at the first shard with MissingReferenceError,
/// before the wall is touched; that shard's copy is removed.
class BreakableWall : public core::Behaviour {
 public:
  int NumberOfPoints = 5;                    // random sites, hence shards
  core::Ref<core::SceneObject> ShardPrefab;  // set in the scene

  void Start() override;
  void OnCloned(const core::CloneMap& map) override { ShardPrefab = map.Remap(ShardPrefab); }

 private:
  /// Centred on the wall: (-sx/2, -sy/2, sx, sy).
  static voronoi::Rect CalculateBounds(core::Vec3 scale);
  /// x then y of each site, both ends of each range included.
  std::vector<core::Vec2> GenerateRandomSites(const voronoi::Rect& bounds) const;
  static std::shared_ptr<core::MeshData> CreateRegionMesh(const voronoi::Cell& region, float depth);
  void SetupShard(core::SceneObject& shard, const std::shared_ptr<core::MeshData>& mesh);
};
