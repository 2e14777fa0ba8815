/*
 * Copies an engine mesh into plain arrays for a cut, and keeps the submesh count equal to the
 * number of index lists.
 */
#include "cutting/CutterMesh.h"

#include <fmt/format.h>

#include <stdexcept>

namespace MeshCutter {

CutterMesh::CutterMesh(std::shared_ptr<const core::MeshData> mesh) : Mesh(std::move(mesh)) {
  // Tests the member because the parameter has already been moved from.
  if (!Mesh) throw std::invalid_argument("CutterMesh: no mesh to read");
  Vertices = Mesh->vertices;
  Normals = Mesh->normals;
  UVs = Mesh->uv;
  BoneWeights = Mesh->boneWeights;
  _hasBoneWeight = !BoneWeights.empty();
  _subMeshCount = Mesh->SubMeshCount();
  _subMeshIndices.reserve(static_cast<size_t>(_subMeshCount));
  for (int i = 0; i < _subMeshCount; ++i) _subMeshIndices.push_back(Mesh->GetTriangles(i));
}

const std::vector<int32_t>& CutterMesh::GetIndices(int index) const {
  if (index < 0 || index >= _subMeshCount)
    throw std::out_of_range(fmt::format("CutterMesh: no submesh {} (it has {})", index, _subMeshCount));
  return _subMeshIndices[static_cast<size_t>(index)];
}

// Replaces all lists together; Triangles and the vertex arrays stay as they were, so the new
// indices must fit Vertices.
void CutterMesh::SetIndices(std::vector<std::vector<int32_t>> indices) {
  _subMeshIndices = std::move(indices);
  _subMeshCount = static_cast<int>(_subMeshIndices.size());
}

}  // namespace MeshCutter
