/*
 * Grows the vertex and index buffers for one side of a cut. Triangles given as corner data all end
 * in the overload taking `reverse`; the one taking a face normal only works out that flag first.
 * Submesh lists must exist before a triangle or a submesh reservation names them.
 */
#include "cutting/CutterMeshSide.h"

#include <cstdint>

namespace MeshCutter {

// The target mesh pointer stays set, and the flat buffers keep their capacity for the next cut.
void CutterMeshSide::ClearAll() {
  Vertices.clear();
  Normals.clear();
  UVs.clear();
  Triangles.clear();
  SubIndices.clear();
  BoneWeights.clear();
}

namespace {

template <typename T>
void ReserveMore(std::vector<T>& buffer, size_t more) {
  // Counts from the current size, so elements already stored are not mistaken for free room.
  if (buffer.capacity() >= buffer.size() + more) return;
  buffer.reserve(buffer.size() + more);
}

}  // namespace

void CutterMeshSide::Reserve(size_t triangles) {
  const size_t n = 3 * triangles;
  ReserveMore(Vertices, n);
  ReserveMore(Normals, n);
  ReserveMore(UVs, n);
  ReserveMore(Triangles, n);
  // Without a target mesh yet, skin weights get no room.
  if (_targetMesh != nullptr && _targetMesh->HasBoneWeight()) ReserveMore(BoneWeights, n);
}

void CutterMeshSide::ReserveSubmesh(int submesh, size_t triangles) {
  ReserveMore(SubIndices[static_cast<size_t>(submesh)], 3 * triangles);
}

void CutterMeshSide::AddTriangle(const std::array<core::Vec3, 3>& points3, const std::array<core::Vec3, 3>& normals3,
                                 const std::array<core::Vec2, 3>& uvs3,
                                 const std::array<core::SkinWeight, 3>& boneWeights3, core::Vec3 faceNormal,
                                 int submesh) {
  assert(_targetMesh != nullptr);
  assert(submesh >= 0 && static_cast<size_t>(submesh) < SubIndices.size());
  const core::Vec3 a = (points3[1] - points3[0]).Normalized();
  const core::Vec3 b = (points3[2] - points3[0]).Normalized();
  // For corners (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1); a face normal of (0,0,-1)
  // gives -1, so the corners are reversed.
  const bool flip = core::Vec3::Dot(core::Vec3::Cross(a, b), faceNormal) < 0.0f;
  AddTriangle(points3, normals3, uvs3, boneWeights3, flip, submesh);
}

void CutterMeshSide::AddTriangle(const std::array<core::Vec3, 3>& points3, const std::array<core::Vec3, 3>& normals3,
                                 const std::array<core::Vec2, 3>& uvs3,
                                 const std::array<core::SkinWeight, 3>& boneWeights3, bool reverse, int submesh) {
  assert(_targetMesh != nullptr);
  assert(submesh >= 0 && static_cast<size_t>(submesh) < SubIndices.size());
  const size_t order[3] = {reverse ? 2u : 0u, 1u, reverse ? 0u : 2u};
  // Must precede the vertex pushes: the new indices start at the current vertex count.
  AppendIndices(submesh);
  for (size_t k : order) Vertices.push_back(points3[k]);
  for (size_t k : order) Normals.push_back(normals3[k]);
  for (size_t k : order) UVs.push_back(uvs3[k]);
  if (_targetMesh->HasBoneWeight())
    for (size_t k : order) BoneWeights.push_back(boneWeights3[k]);
}

}  // namespace MeshCutter
