// The exact caps against the fan on the same cuts: a sphere and a torus of
// about 300 thousand triangles, and a grid cube whose lattice vertices lie on
// the plane. The whole cut is timed (slicing included), so `exact / fan` of two
// runs with the same mesh is the cost of choosing exact caps.
//
// Counters: cap_share = capping's part of the cut; cap_points = cut points.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "core/log/Log.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"

namespace {

using namespace MeshCutter;

struct Case {
  const char* name;
  core::Vec3 point, normal;
};
const Case kCases[] = {{"sphere 327k", {0.05f, 0.02f, 0}, {0.3f, 1, 0.2f}},
                       {"torus 262k (ring)", {0, 0.02f, 0}, {0, 1, 0}},
                       {"grid cube 294k (vertices on the plane)", {1.0f / 3.0f, 0, 0}, {1, 0, 0}}};

const CutterObject& Victim(int64_t index) {
  static std::map<int64_t, std::unique_ptr<CutterObject>> cache;
  auto& slot = cache[index];
  if (!slot) {
    core::MeshData mesh = index == 0   ? ProceduralMesh::UvSphere(1.0f, 512, 321)
                          : index == 1 ? ProceduralMesh::Torus(1.0f, 0.35f, 512, 256)
                                       : ProceduralMesh::Cube(2.0f, 156);
    slot = std::make_unique<CutterObject>(std::make_shared<const core::MeshData>(std::move(mesh)),
                                          std::vector<core::Mat4>{}, "victim", true);
  }
  return *slot;
}

void BM_CutCapMode(benchmark::State& state) {
  const core::ScopedStderrLog quiet(false);
  const Case& c = kCases[state.range(0)];
  const CapMode mode = state.range(1) == 0 ? CapMode::Fan : CapMode::Exact;
  const CutterObject& victim = Victim(state.range(0));
  const auto plane = std::make_shared<const CutterPlane>(c.point, c.normal);
  const MeshCut cut;
  double total = 0, cap = 0;
  for (auto _ : state) {
    CutTimings t;
    CutResult result = cut.Cut(victim, plane, mode, &t);
    benchmark::DoNotOptimize(result);
    total += t.total;
    cap += t.cap;
  }
  state.counters["cap_share"] = benchmark::Counter(cap / total);
  state.SetLabel(std::string(c.name) + (mode == CapMode::Fan ? ", fan" : ", exact"));
}

}  // namespace

BENCHMARK(BM_CutCapMode)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
