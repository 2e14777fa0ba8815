// Cutting static UV spheres through their middle, next to the memory floor:
// a plain copy of as many bytes as the cut writes into fresh memory (the cut
// allocates its pieces too) and into memory already touched.
//
// Counters: tri/s = victim triangles per second of the whole cut;
// slice_tri/s = the same for the slicing alone; cap_share = capping's part of
// the cut; bytes = what the cut writes (both pieces); x_floor = cut time over
// the fresh-memory copy of those bytes and x_warm = over the copy into memory
// already touched, both timed in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/cutting/CutBenchSupport.h"
#include "core/log/Log.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"

namespace {

using namespace MeshCutter;

struct Sphere {
  int segments, rings;
};
// 2 * segments * (rings - 1) triangles: about 20 thousand, 320 thousand and
// 1.3 million.
constexpr Sphere kSpheres[] = {{128, 80}, {512, 320}, {1024, 640}};

const CutterObject& Victim(int64_t index) {
  static std::map<int64_t, std::unique_ptr<CutterObject>> cache;
  auto& slot = cache[index];
  if (!slot) {
    const Sphere s = kSpheres[index];
    auto mesh = std::make_shared<const core::MeshData>(ProceduralMesh::UvSphere(1.0f, s.segments, s.rings));
    slot = std::make_unique<CutterObject>(mesh, std::vector<core::Mat4>{}, "sphere", true);
  }
  return *slot;
}

std::shared_ptr<const CutterPlane> Middle() {
  return std::make_shared<const CutterPlane>(core::Vec3(0, 0, 0), core::Vec3(0.3f, 1.0f, 0.2f));
}

using cutbench::BytesWritten;

size_t CutBytes(int64_t index) {
  static std::map<int64_t, size_t> cache;
  auto [it, fresh] = cache.try_emplace(index, 0);
  if (fresh) it->second = BytesWritten(MeshCut().Cut(Victim(index), Middle()));
  return it->second;
}

const char* Source(size_t bytes) {
  static std::vector<char> source;
  if (source.size() < bytes) source.assign(bytes, 1);
  return source.data();
}

void CopyFresh(size_t bytes) {
  std::unique_ptr<char[]> destination(new char[bytes]);
  std::memcpy(destination.get(), Source(bytes), bytes);
  benchmark::DoNotOptimize(destination.get());
  benchmark::ClobberMemory();
}

void BM_CutSphere(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  const CutterObject& victim = Victim(state.range(0));
  const auto plane = Middle();
  const size_t bytes = CutBytes(state.range(0));
  const double triangles = victim.CutterMesh.GetIndices(0).size() / 3.0;

  auto fastest = [](auto copy) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      copy();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const double floor = fastest([&] { CopyFresh(bytes); });
  std::vector<char> warm(bytes, 0);
  const double warmFloor = fastest([&] {
    std::memcpy(warm.data(), Source(bytes), bytes);
    benchmark::DoNotOptimize(warm.data());
    benchmark::ClobberMemory();
  });

  const MeshCut cut;
  const CutTimings sum = cutbench::TimeCuts(state, cut, victim, plane);
  const double n = static_cast<double>(state.iterations());
  state.counters["tri/s"] = benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["slice_tri/s"] = benchmark::Counter(triangles / (sum.slice / n));
  state.counters["cap_share"] = benchmark::Counter(sum.cap / sum.total);
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["x_floor"] = benchmark::Counter((sum.total / n) / floor);
  state.counters["x_warm"] = benchmark::Counter((sum.total / n) / warmFloor);
  state.SetLabel(std::to_string(static_cast<int64_t>(triangles)) + " triangles");
}

void BM_CopyFloorFresh(benchmark::State& state) {
  const size_t bytes = CutBytes(state.range(0));
  for (auto _ : state) CopyFresh(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_CopyFloorWarm(benchmark::State& state) {
  const size_t bytes = CutBytes(state.range(0));
  std::vector<char> destination(bytes, 0);
  for (auto _ : state) {
    std::memcpy(destination.data(), Source(bytes), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_CutSphere)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloorFresh)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloorWarm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
