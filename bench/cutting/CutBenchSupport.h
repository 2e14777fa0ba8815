#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

#include "cutting/CutterInfo.h"
#include "cutting/MeshCut.h"

namespace cutbench {

/// Bytes a cut writes into its two result meshes: the floor a plain copy of
/// the same size sets for the slicer.
inline size_t BytesWritten(const MeshCutter::CutResult& result) {
  size_t bytes = 0;
  for (const MeshCutter::CutterMesh& m : *result) {
    bytes += m.Vertices.size() * sizeof(core::Vec3) + m.Normals.size() * sizeof(core::Vec3) +
             m.UVs.size() * sizeof(core::Vec2) + m.BoneWeights.size() * sizeof(core::SkinWeight) +
             m.Triangles.size() * sizeof(int32_t);
    for (int s = 0; s < m.SubMeshCount(); ++s) bytes += m.GetIndices(s).size() * sizeof(int32_t);
  }
  return bytes;
}

/// Runs the benchmark's iterations, each one cut of `victim` by `plane`, and
/// returns the summed slice, cap and total times.
inline MeshCutter::CutTimings TimeCuts(benchmark::State& state, const MeshCutter::MeshCut& cut,
                                       const MeshCutter::CutterObject& victim,
                                       const std::shared_ptr<const MeshCutter::CutterPlane>& plane) {
  MeshCutter::CutTimings sum;
  for (auto _ : state) {
    MeshCutter::CutTimings t;
    MeshCutter::CutResult result = cut.Cut(victim, plane, &t);
    benchmark::DoNotOptimize(result);
    sum.slice += t.slice;
    sum.cap += t.cap;
    sum.total += t.total;
  }
  return sum;
}

}  // namespace cutbench
