// Cutting a model file through the library, on a node chain of growing length (every node
// draws a 12-triangle box): loading, the mesh instances with their paths, and the cut of every
// mesh should all grow linearly with the nodes. Google Benchmark fits the growth (BigO).

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "core/log/Log.h"
#include "core/mesh/GltfDocument.h"
#include "cutting/ProceduralMesh.h"
#include "modelcut/ModelCut.h"

namespace {

// A glTF of `n` nodes in one parent-child chain, each drawing the same box, as bytes.
std::vector<uint8_t> ChainGlb(int n) {
  core::ModelFile model;
  auto box = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 1));
  box->name = "box";
  model.meshes.push_back(box);
  model.submeshMaterials.push_back({-1});
  for (int i = 0; i < n; ++i) {
    core::ModelNode node;
    node.name = fmt::format("n{}", i);
    node.parent = i - 1;
    node.mesh = 0;
    node.translation = {0, 0.001f, 0};
    if (i + 1 < n) node.children = {i + 1};
    model.nodes.push_back(std::move(node));
  }
  model.roots = {0};
  return core::GltfDocument::FromModel(model).EncodeGlb();
}

void BM_LoadChain(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ChainGlb(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(modelcut::LoadModelBytes(bytes, "chain.glb", true));
  state.SetComplexityN(state.range(0));
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_InstancesOfChain(benchmark::State& state) {
  const modelcut::LoadedModel loaded =
      modelcut::LoadModelBytes(ChainGlb(static_cast<int>(state.range(0))), "chain.glb", false);
  for (auto _ : state) benchmark::DoNotOptimize(modelcut::MeshInstances(loaded.model));
  state.SetComplexityN(state.range(0));
}

void BM_CutEveryMeshOfChain(benchmark::State& state) {
  core::Log::SetStderrEnabled(false);
  const modelcut::LoadedModel loaded =
      modelcut::LoadModelBytes(ChainGlb(static_cast<int>(state.range(0))), "chain.glb", false);
  modelcut::CutRequest request;
  request.mesh = "all";
  for (auto _ : state) benchmark::DoNotOptimize(modelcut::CutModel(loaded.model, request));
  state.SetComplexityN(state.range(0));
  core::Log::SetStderrEnabled(true);
}

BENCHMARK(BM_LoadChain)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_InstancesOfChain)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CutEveryMeshOfChain)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
