/*
 * Implements the changes, derived data and checks of a mesh. Every submesh indexes the same vertex
 * array, and the submesh list never drops below one entry. Setters store indices unchecked;
 * Validate is the separate pass that tests them against the vertices.
 */
#include "core/mesh/MeshData.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace core {

// Counts below one are raised to one, so -3 leaves a single submesh. Shrinking drops the last
// submeshes together with their triangles.
void MeshData::SetSubMeshCount(int count) {
  submeshes_.resize(static_cast<size_t>(count < 1 ? 1 : count));
  MarkChanged();
}

// The reference points into the submesh list, so don't hold it across SetSubMeshCount or Clear.
const std::vector<int32_t>& MeshData::GetTriangles(int submesh) const {
  if (submesh < 0 || submesh >= SubMeshCount())
    throw std::out_of_range(fmt::format("mesh \"{}\" has no submesh {}", name, submesh));
  return submeshes_[static_cast<size_t>(submesh)];
}

void MeshData::SetTriangles(std::vector<int32_t> indices, int submesh) {
  if (submesh < 0 || submesh >= SubMeshCount())
    throw std::out_of_range(fmt::format("mesh \"{}\" has no submesh {}", name, submesh));
  submeshes_[static_cast<size_t>(submesh)] = std::move(indices);
  MarkChanged();
}

std::vector<int32_t> MeshData::AllTriangles() const {
  std::vector<int32_t> all;
  size_t n = 0;
  for (const auto& s : submeshes_) n += s.size();
  all.reserve(n);
  // Indices are copied without an offset, since all submeshes share one vertex array.
  for (const auto& s : submeshes_) all.insert(all.end(), s.begin(), s.end());
  return all;
}

int MeshData::TriangleCount() const {
  size_t n = 0;
  for (const auto& s : submeshes_) n += s.size();
  return static_cast<int>(n / 3);
}

void MeshData::RecalculateBounds() {
  if (vertices.empty()) {
    bounds_ = Bounds();
    return;
  }
  // Starting from the first vertex rather than zero keeps the origin out of the box: x values 5
  // and 8 give 5 to 8, not 0 to 8. Vertices that no triangle uses count too.
  Vec3 lo = vertices[0], hi = vertices[0];
  for (const Vec3& v : vertices) {
    lo = Vec3::Min(lo, v);
    hi = Vec3::Max(hi, v);
  }
  bounds_ = Bounds::FromMinMax(lo, hi);
}

void MeshData::RecalculateNormals() {
  normals.assign(vertices.size(), Vec3::Zero());
  const size_t n = vertices.size();
  for (const auto& tris : submeshes_) {
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const auto a = static_cast<size_t>(tris[i]), b = static_cast<size_t>(tris[i + 1]),
                 c = static_cast<size_t>(tris[i + 2]);
      // A negative index becomes a huge value when cast to size_t, so this one comparison catches
      // both ends. Such triangles are skipped, not reported.
      if (a >= n || b >= n || c >= n) continue;
      // The cross product is as long as twice the triangle's area, which provides the weighting:
      // legs of 2 and 3 at a right angle add a vector of length 6.
      const Vec3 face = Vec3::Cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
      normals[a] += face;
      normals[b] += face;
      normals[c] += face;
    }
  }
  for (Vec3& v : normals) v.Normalize();
  MarkChanged();
}

// The name is kept, and the version goes on counting instead of restarting, so a cleared mesh
// still shows as changed.
void MeshData::Clear() {
  vertices.clear();
  normals.clear();
  uv.clear();
  boneWeights.clear();
  bindposes.clear();
  submeshes_.assign(1, {});
  bounds_ = Bounds();
  MarkChanged();
}

void MeshData::Validate() const {
  const size_t n = vertices.size();
  auto parallel = [&](size_t size, const char* what) {
    // Size zero means the attribute is absent, which is allowed.
    if (size != 0 && size != n)
      throw std::invalid_argument(fmt::format("mesh \"{}\": {} {} for {} vertices", name, size, what, n));
  };
  parallel(normals.size(), "normals");
  parallel(uv.size(), "uvs");
  parallel(boneWeights.size(), "skin weights");
  for (size_t i = 0; i < n; ++i) {
    const Vec3& v = vertices[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      throw std::invalid_argument(fmt::format("mesh \"{}\": vertex {} is not finite", name, i));
  }
  for (size_t s = 0; s < submeshes_.size(); ++s) {
    const auto& tris = submeshes_[s];
    if (tris.size() % 3 != 0)
      throw std::invalid_argument(
          fmt::format("mesh \"{}\": submesh {} has {} indices, not a multiple of three", name, s, tris.size()));
    // With no vertices any index fails, while an empty triangle list passes.
    for (int32_t idx : tris)
      if (idx < 0 || static_cast<size_t>(idx) >= n)
        throw std::invalid_argument(
            fmt::format("mesh \"{}\": submesh {} index {} outside {} vertices", name, s, idx, n));
  }
}

}  // namespace core
