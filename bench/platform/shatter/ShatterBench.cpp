// Shattering a closed 5,000-triangle sphere into 50 Voronoi fragments (goal:
// under 50 ms), and the share of voro++'s cells alone.
#include <benchmark/benchmark.h>

#include "core/log/Log.h"
#include "core/math/Random.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/VoronoiShatter.h"

namespace {

core::MeshData Sphere5000() {
  core::MeshData sphere = MeshCutter::ProceduralMesh::UvSphere(1.0f, 50, 51);  // 2 x 50 x 50 triangles
  sphere.RecalculateBounds();
  return sphere;
}

void BM_ShatterSphere(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  const core::MeshData sphere = Sphere5000();
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  core::Random::InitState(42);
  const std::vector<core::Vec3> sites = shatter::RandomSites(sphere.GetBounds(), count);
  size_t fragments = 0, triangles = 0;
  for (auto _ : state) {
    const std::vector<shatter::ShatterFragment> pieces = shatter::ShatterMesh(sphere, sites, threads);
    fragments = pieces.size();
    triangles = 0;
    for (const auto& p : pieces) triangles += static_cast<size_t>(p.mesh.TriangleCount());
    benchmark::DoNotOptimize(pieces.data());
  }
  state.counters["input_triangles"] = sphere.TriangleCount();
  state.counters["fragments"] = static_cast<double>(fragments);
  state.counters["output_triangles"] = static_cast<double>(triangles);
}
// threads 0: the tool's default (up to four); 1: the calling thread alone.
BENCHMARK(BM_ShatterSphere)
    ->ArgNames({"fragments", "threads"})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VoronoiCellsOnly(benchmark::State& state) {
  const core::MeshData sphere = Sphere5000();
  core::Random::InitState(42);
  const std::vector<core::Vec3> sites = shatter::RandomSites(sphere.GetBounds(), 50);
  core::Bounds box = sphere.GetBounds();
  box.extents += core::Vec3(0.05f, 0.05f, 0.05f);
  for (auto _ : state) benchmark::DoNotOptimize(shatter::ComputeCells(sites, box));
}
BENCHMARK(BM_VoronoiCellsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
