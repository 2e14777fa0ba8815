#pragma once

#include "core/engine/SceneObject.h"
#include "core/math/Vec3.h"

namespace scenes {

/// A breakable wall standing on `base` (the middle of its bottom edge): an
/// object `name` at `base` with scale (1, 1, 1), which a zoom may scale
/// uniformly, and below it the child "Face" that carries the wall's `size`
/// (x width, y height, z thickness), a stone box drawn until it breaks, and
/// the BreakableWall of `points` shards. The shards share one "Shard" template
/// (a sleeping dynamic body of 0.5 kg with a convex mesh collider, kept across
/// scene loads and made once per engine run). Returns the object `name`.
core::SceneObject& BuildBreakableWall(const char* name, core::Vec3 base, core::Vec3 size, int points);

/// Builds the kit scene "wall": a camera, a floor, a wall of kWallScenePoints
/// shards and a ball thrown into it ("Ball").
void BuildWallScene();

inline constexpr int kWallScenePoints = 30;

/// The shards of the breakable wall `wallName`: how many were made and how
/// many lie more than 5 cm or 5 degrees away from where they were cut.
struct ShardCount {
  int made = 0;
  int moved = 0;
};
ShardCount CountShards(const char* wallName);

}  // namespace scenes
