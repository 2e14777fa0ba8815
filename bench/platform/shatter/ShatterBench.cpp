// Shattering a closed 5,000-triangle sphere into Voronoi fragments (Cell
// Fracture on the same mesh and points is the peer: peers/compare.sh; goal
// 20 times faster), the share of voro++'s cells alone, and the soundness
// sweep: 20 seeds of a cube, a sphere and a torus at 10 to 500 sites.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/log/Log.h"
#include "core/math/Random.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/VoronoiShatter.h"

namespace {

core::MeshData Sphere5000() {
  // The bounds must be refreshed before returning, because both benchmarks place their sites by
  // them.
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
  size_t fragments = 0, triangles = 0, caps = 0;
  for (auto _ : state) {
    const std::vector<shatter::ShatterFragment> pieces = shatter::ShatterMesh(sphere, sites, threads);
    fragments = pieces.size();
    triangles = caps = 0;
    for (const auto& p : pieces) {
      triangles += static_cast<size_t>(p.mesh.TriangleCount());
      caps += p.mesh.GetTriangles(p.mesh.SubMeshCount() - 1).size() / 3;
    }
    benchmark::DoNotOptimize(pieces.data());
  }
  state.counters["input_triangles"] = sphere.TriangleCount();
  state.counters["fragments"] = static_cast<double>(fragments);
  state.counters["output_triangles"] = static_cast<double>(triangles);
  state.counters["cap_share"] = triangles ? static_cast<double>(caps) / static_cast<double>(triangles) : 0.0;
}
// threads 0: the tool's default (up to four); 1: the calling thread alone.
BENCHMARK(BM_ShatterSphere)
    ->ArgNames({"fragments", "threads"})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({500, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VoronoiCellsOnly(benchmark::State& state) {
  const core::MeshData sphere = Sphere5000();
  // Same seed, sphere and count as the 50-fragment runs above, so this time can be read as a share
  // of theirs.
  core::Random::InitState(42);
  const std::vector<core::Vec3> sites = shatter::RandomSites(sphere.GetBounds(), 50);
  core::Bounds box = sphere.GetBounds();
  // Widened only after the sites are drawn; padding the box earlier would change the draw and
  // break the match with the full shatter.
  box.extents += core::Vec3(0.05f, 0.05f, 0.05f);
  for (auto _ : state) benchmark::DoNotOptimize(shatter::ComputeCells(sites, box));
}
BENCHMARK(BM_VoronoiCellsOnly)->Unit(benchmark::kMillisecond);

// One iteration shatters 20 seeds; the counters say how sound the fragments
// were: those not closed and manifold, zero-area triangles, the worst
// relative volume error of a seed's fragments against the mesh.
void BM_SoundnessSweep(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
  core::MeshData mesh = shape == 0   ? MeshCutter::ProceduralMesh::Cube(2.0f, 3)
                        : shape == 1 ? MeshCutter::ProceduralMesh::UvSphere(1.0f, 50, 51)
                                     : MeshCutter::ProceduralMesh::Torus(1.0f, 0.35f, 48, 24);
  mesh.RecalculateBounds();
  const double whole = shatter::SignedVolume(mesh);
  double unsound = 0, flat = 0, fragments = 0, worst = 0;
  for (auto _ : state) {
    unsound = flat = fragments = worst = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      core::Random::InitState(seed * 7919);
      const std::vector<core::Vec3> sites = shatter::RandomSites(mesh.GetBounds(), count);
      double volume = 0;
      for (const shatter::ShatterFragment& f : shatter::ShatterMesh(mesh, sites)) {
        const shatter::MeshSoundness sound = shatter::CheckSoundness(f.mesh);
        unsound += sound.openEdges > 0 || sound.nonManifoldEdges > 0;
        flat += sound.zeroAreaTriangles;
        volume += shatter::SignedVolume(f.mesh);
        ++fragments;
      }
      worst = std::max(worst, std::abs(volume - whole) / whole);
    }
  }
  state.counters["fragments"] = fragments;
  state.counters["unsound"] = unsound;
  state.counters["zero_area"] = flat;
  state.counters["volume_error"] = worst;
}
BENCHMARK(BM_SoundnessSweep)
    ->ArgNames({"shape", "sites"})
    ->ArgsProduct({{0, 1, 2}, {10, 50, 200, 500}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
