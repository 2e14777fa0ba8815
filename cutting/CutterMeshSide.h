#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "cutting/CutterMesh.h"

namespace MeshCutter {

/// The growing buffers of one side of a cut. Vertices are never shared: every
/// triangle appends three new vertices, so after n triangles there are 3n
/// vertices and Triangles is 0, 1, ..., 3n - 1.
class CutterMeshSide {
 public:
  std::vector<core::Vec3> Vertices;
  std::vector<core::Vec3> Normals;
  std::vector<core::Vec2> UVs;
  /// Every triangle added, in order of addition (indices into Vertices).
  std::vector<int32_t> Triangles;
  /// Parallel to Vertices while the target mesh has skin weights, else empty.
  std::vector<core::SkinWeight> BoneWeights;
  /// One triangle index list per submesh; the slicer adds the lists.
  std::vector<std::vector<int32_t>> SubIndices;

  CutterMeshSide() = default;

  /// The mesh that index-form triangles are copied from; its HasBoneWeight()
  /// decides whether skin weights are stored. It must outlive this side.
  void SetTargetMesh(const CutterMesh& targetMesh) { _targetMesh = &targetMesh; }

  /// Empties every buffer, SubIndices included (its lists are dropped).
  void ClearAll();

  /// Room for `triangles` more triangles in the vertex buffers, so that a
  /// caller who knows the count appends without reallocating.
  void Reserve(size_t triangles);
  /// Room for `triangles` more triangles in the list of `submesh`.
  void ReserveSubmesh(int submesh, size_t triangles);

  /// Copies triangle (p1, p2, p3) of the target mesh into submesh `submesh`.
  /// The indices must be valid for every array of the target mesh and the
  /// submesh list must exist (the slicer checks both before it starts).
  void AddTriangle(int p1, int p2, int p3, int submesh) {
    assert(_targetMesh != nullptr);
    assert(submesh >= 0 && static_cast<size_t>(submesh) < SubIndices.size());
    const CutterMesh& m = *_targetMesh;
    AppendIndices(submesh);
    const auto a = static_cast<size_t>(p1), b = static_cast<size_t>(p2), c = static_cast<size_t>(p3);
    Vertices.push_back(m.Vertices[a]);
    Vertices.push_back(m.Vertices[b]);
    Vertices.push_back(m.Vertices[c]);
    Normals.push_back(m.Normals[a]);
    Normals.push_back(m.Normals[b]);
    Normals.push_back(m.Normals[c]);
    UVs.push_back(m.UVs[a]);
    UVs.push_back(m.UVs[b]);
    UVs.push_back(m.UVs[c]);
    if (m.HasBoneWeight()) {
      BoneWeights.push_back(m.BoneWeights[a]);
      BoneWeights.push_back(m.BoneWeights[b]);
      BoneWeights.push_back(m.BoneWeights[c]);
    }
  }

  /// Adds a new triangle into submesh `submesh`, wound to face `faceNormal`:
  /// the corners are taken as 0, 1, 2, or as 2, 1, 0 when
  /// dot(cross(normalise(p1 - p0), normalise(p2 - p0)), faceNormal) < 0, so a
  /// degenerate triangle keeps its order. Normals, uvs and skin weights follow
  /// their corners; skin weights are stored only if the target mesh has them.
  void AddTriangle(const std::array<core::Vec3, 3>& points3, const std::array<core::Vec3, 3>& normals3,
                   const std::array<core::Vec2, 3>& uvs3, const std::array<core::SkinWeight, 3>& boneWeights3,
                   core::Vec3 faceNormal, int submesh);

  /// Adds a new triangle into submesh `submesh` with its corners as given
  /// (0, 1, 2), or as 2, 1, 0 when `reverse`, whatever its shape: for a split
  /// triangle whose winding is known from the face it came from.
  void AddTriangle(const std::array<core::Vec3, 3>& points3, const std::array<core::Vec3, 3>& normals3,
                   const std::array<core::Vec2, 3>& uvs3, const std::array<core::SkinWeight, 3>& boneWeights3,
                   bool reverse, int submesh);

 private:
  void AppendIndices(int submesh) {
    const auto base = static_cast<int32_t>(Vertices.size());
    std::vector<int32_t>& sub = SubIndices[static_cast<size_t>(submesh)];
    sub.push_back(base);
    sub.push_back(base + 1);
    sub.push_back(base + 2);
    Triangles.push_back(base);
    Triangles.push_back(base + 1);
    Triangles.push_back(base + 2);
  }

  const CutterMesh* _targetMesh = nullptr;
};

}  // namespace MeshCutter
