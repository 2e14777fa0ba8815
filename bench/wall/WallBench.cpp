// Breaking a wall into 200 shards: the whole set-up as the engine runs it
// (the frame in which BreakableWall starts: sites, one Lloyd pass, meshes,
// 200 template copies with their convex colliders and sleeping bodies), and
// its two pure parts alone.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/math/Random.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "platform/voronoi/Voronoi2D.h"
#include "wall/BreakableWall.h"
#include "wall/RestingShard.h"
#include "wall/ShardMesh.h"

namespace {

constexpr int kShards = 200;
// Centred on the origin, x from -3 to 3 and y from -1.5 to 1.5: the same 6 by 3 face as the wall
// in BuildScene.
const voronoi::Rect kFace{-3.0f, -1.5f, 6.0f, 3.0f};

std::vector<core::Vec2> Sites() {
  // A local generator with a fixed seed gives the same sites on every call, so the cell and mesh
  // benchmarks work on the same layout.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<core::Vec2> sites;
  for (int i = 0; i < kShards; ++i) sites.emplace_back(kFace.x + u(rng) * kFace.width, kFace.y + u(rng) * kFace.height);
  return sites;
}

void BuildScene() {
  core::SceneObject& shard = core::Engine::CreateTemplate("Shard");
  shard.AddComponent<core::Rigidbody>();
  shard.AddComponent<core::MeshCollider>().SetConvex(true);
  shard.AddComponent<core::MeshFilter>();
  shard.AddComponent<core::MeshRenderer>();
  shard.AddComponent<RestingShard>();
  core::SceneObject& wall = core::CreateObject("Wall");
  wall.transform().SetLocalScale({6.0f, 3.0f, 0.2f});
  wall.AddComponent<core::MeshFilter>();
  wall.AddComponent<core::MeshRenderer>();
  auto& breakable = wall.AddComponent<BreakableWall>();
  // Both fields are filled while the scene loads, before the first frame, in which the wall starts
  // and reads them.
  breakable.NumberOfPoints = kShards;
  breakable.ShardPrefab = shard;
}

// The first frame of a scene holding a 200-point wall (scene load untimed).
void BM_BreakWall200(benchmark::State& state) {
  // A wall breaks only in its first frame, so every iteration resets the engine and loads a new
  // one; reseeding keeps the work equal between iterations.
  for (auto _ : state) {
    state.PauseTiming();
    core::Engine::Reset();
    core::Random::InitState(1);
    core::SceneManager::Register("wall", BuildScene);
    core::SceneManager::LoadSceneNow("wall");
    state.ResumeTiming();
    core::Engine::Frame();
    state.PauseTiming();
    // Tolerates some sites that yield no shard: 200 * 9 / 10 is 180, so 179 children fail the run.
    // Multiplying first matters, as 9 / 10 alone is 0 in integers.
    if (core::Find("Wall")->transform().Children().size() < kShards * 9 / 10) state.SkipWithError("too few shards");
    // The timer has to be running again when the next iteration pauses it.
    state.ResumeTiming();
  }
  core::Engine::Reset();
  // The count is per iteration and the library scales it by the iterations run: a 10 ms frame
  // shows as 20000 shards per second.
  state.counters["shards/s"] =
      benchmark::Counter(static_cast<double>(kShards), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BreakWall200)->Unit(benchmark::kMillisecond);

void BM_VoronoiCells200OnePass(benchmark::State& state) {
  const std::vector<core::Vec2> sites = Sites();
  for (auto _ : state) benchmark::DoNotOptimize(voronoi::ComputeCells(sites, kFace, 1));
}
BENCHMARK(BM_VoronoiCells200OnePass)->Unit(benchmark::kMillisecond);

void BM_ShardMeshes200(benchmark::State& state) {
  // Cells are computed once, outside the loop, so only the mesh building is timed.
  const std::vector<voronoi::Cell> cells = voronoi::ComputeCells(Sites(), kFace, 1);
  // One iteration builds the meshes of the whole wall, so the time is per wall and not per shard;
  // 0.2 equals the wall's depth in BuildScene.
  for (auto _ : state)
    for (const voronoi::Cell& cell : cells) benchmark::DoNotOptimize(ShardMesh::CreateRegionMesh(cell.points, 0.2f));
}
BENCHMARK(BM_ShardMeshes200)->Unit(benchmark::kMillisecond);

}  // namespace
