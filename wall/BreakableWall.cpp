/*
 * Cuts the wall once, at start: the local scale gives a rectangle, random sites in it give cells,
 * and each cell's mesh goes onto a new copy of the template. The depth is passed along by value
 * because SetupShard resets the wall's scale while the loop still runs. Both component checks
 * precede that reset.
 */
#include "wall/BreakableWall.h"

#include <algorithm>

#include "core/engine/Engine.h"
#include "core/math/Random.h"
#include "core/physics/MeshCollider.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "wall/ShardMesh.h"

namespace {
constexpr int kLloydPasses = 1;
}

void BreakableWall::Start() {
  // Read once: the first shard resets the scale, and every shard must get the same thickness.
  const core::Vec3 scale = transform().LocalScale();
  const voronoi::Rect bounds = CalculateBounds(scale);
  const std::vector<core::Vec2> sites = GenerateRandomSites(bounds);
  const std::vector<voronoi::Cell> cells = voronoi::ComputeCells(sites, bounds, kLloydPasses);
  for (const voronoi::Cell& cell : cells) {
    // Built before the copy exists, so a cell rejected for too few corners leaves nothing to
    // remove.
    const std::shared_ptr<core::MeshData> mesh = CreateRegionMesh(cell, scale.z);
    core::SceneObject& shard = core::Instantiate(*ShardPrefab);
    try {
      SetupShard(shard, mesh);
    } catch (...) {
      // A template the wall cannot use: leave no half-made shard behind.
      core::Destroy(shard);
      throw;
    }
    // Inside the loop, so the wall is hidden only once a shard stands in its place; repeating the
    // call changes nothing.
    if (auto* renderer = sceneObject().GetComponent<core::MeshRenderer>()) renderer->SetEnabled(false);
  }
}

voronoi::Rect BreakableWall::CalculateBounds(core::Vec3 scale) {
  return {-0.5f * scale.x, -0.5f * scale.y, scale.x, scale.y};
}

std::vector<core::Vec2> BreakableWall::GenerateRandomSites(const voronoi::Rect& bounds) const {
  std::vector<core::Vec2> sites;
  // A negative count would become a huge size_t; clamped, it reserves nothing and the loop yields
  // no sites.
  sites.reserve(static_cast<size_t>(std::max(NumberOfPoints, 0)));
  for (int i = 0; i < NumberOfPoints; ++i) {
    const float x = core::Random::Range(bounds.x, bounds.x + bounds.width);
    const float y = core::Random::Range(bounds.y + bounds.height, bounds.y);
    sites.emplace_back(x, y);
  }
  return sites;
}

std::shared_ptr<core::MeshData> BreakableWall::CreateRegionMesh(const voronoi::Cell& region, float depth) {
  return ShardMesh::CreateRegionMesh(region.points, depth);
}

void BreakableWall::SetupShard(core::SceneObject& shard, const std::shared_ptr<core::MeshData>& mesh) {
  core::Transform& t = shard.transform();
  t.SetParent(&transform(), false);
  t.SetLocalPosition(core::Vec3::Zero());
  t.SetLocalRotation(core::Quat::Identity());
  t.SetLocalScale(core::Vec3::One());
  shard.RequireComponent<core::MeshCollider>().SetSharedMesh(mesh);
  auto* filter = shard.GetComponentInChildren<core::MeshFilter>();
  if (!filter) throw core::MissingReferenceError("\"" + shard.Name() + "\" has no MeshFilter on it or below");
  filter->SetSharedMesh(mesh);
  // As children the shards inherit this scale, and their vertices already hold the wall's size:
  // left at 4, a width of 4 would show as 16.
  transform().SetLocalScale(core::Vec3::One());
}
