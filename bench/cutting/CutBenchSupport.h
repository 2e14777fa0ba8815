#pragma once

#include <cstddef>

#include "cutting/CutterInfo.h"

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

}  // namespace cutbench
