// The snow field: 4000 copies placed (goal: the whole creation under 20 ms),
// the grid search against the linear scan it replaces (same placements).
#include <benchmark/benchmark.h>

#include "core/engine/Engine.h"
#include "core/log/Log.h"
#include "core/math/Random.h"
#include "core/physics/MeshCollider.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "cutting/ProceduralMesh.h"
#include "kits/scrape/InstantiateSnow.h"
#include "kits/scrape/SnowPlacement.h"

namespace {

// A wide area (4000 copies, few rejections) and a crowded one (the rejection
// limit ends it).
struct Area {
  float half;
};
constexpr Area kAreas[] = {{45.0f}, {12.0f}};

void BM_PlaceSnow(benchmark::State& state) {
  const Area area = kAreas[state.range(0)];
  const auto search = state.range(1) ? ScrapeLib::OverlapSearch::Grid : ScrapeLib::OverlapSearch::Linear;
  int placed = 0, rejected = 0;
  for (auto _ : state) {
    core::Random::InitState(7);
    const ScrapeLib::SnowField field = ScrapeLib::PlaceSnow(-area.half, area.half, -area.half, area.half, 0.0f, search);
    placed = field.placed;
    rejected = field.rejected;
  }
  state.counters["placed"] = placed;
  state.counters["rejected"] = rejected;
}
BENCHMARK(BM_PlaceSnow)
    ->ArgNames({"area", "grid"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// The component at creation: placement plus 4000 copies of a drawn lump.
void BM_InstantiateSnow4000(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  auto lumpMesh = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::UvSphere(0.5f, 10, 6));
  auto ground = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 1));
  int placed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core::Engine::Reset();
    core::SceneObject& area = core::CreateObject("Ground");
    area.transform().SetLocalScale({90.0f, 0.1f, 90.0f});
    area.AddComponent<core::MeshFilter>().SetSharedMesh(ground);
    auto& collider = area.AddComponent<core::MeshCollider>();
    collider.SetSharedMesh(ground);
    core::SceneObject& lump = core::Engine::CreateTemplate("Lump");
    lump.AddComponent<core::MeshFilter>().SetSharedMesh(lumpMesh);
    lump.AddComponent<core::MeshRenderer>().SetSharedMaterials({std::make_shared<core::Material>()});
    core::SceneObject& field = core::CreateObject("Snow");
    field.SetActive(false);
    auto& snow = field.AddComponent<ScrapeLib::InstantiateSnow>();
    snow._area = collider;
    snow._prefab = lump;
    core::Random::InitState(7);
    state.ResumeTiming();
    field.SetActive(true);  // Awake: place and copy
    placed = snow.Placed();
  }
  core::Engine::Reset();
  state.counters["placed"] = placed;
}
BENCHMARK(BM_InstantiateSnow4000)->Unit(benchmark::kMillisecond);

}  // namespace
