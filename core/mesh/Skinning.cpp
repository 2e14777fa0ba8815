/*
 * Poses a mesh on the CPU by blending bone matrices for each vertex. SkinMesh validates its input,
 * folds bind pose, bone pose and renderer transform into one affine matrix per bone, then blends
 * those by weight and sends position and normal through the result. Everything is gathered in
 * local buffers and written to the output last, which is what lets input and output be the same
 * mesh.
 */
#include "core/mesh/Skinning.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace core {
namespace {

// Upper three rows of an affine matrix, row-major: a[row * 4 + col].
using Affine = std::array<float, 12>;

// Drops the bottom row, which is 0 0 0 1 for an affine matrix; a projective part would be lost.
Affine ToAffine(const Mat4& m) {
  Affine a{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) a[static_cast<size_t>(r * 4 + c)] = m(r, c);
  return a;
}

Vec3 ApplyPoint(const Affine& a, Vec3 p) {
  return {a[0] * p.x + a[1] * p.y + a[2] * p.z + a[3], a[4] * p.x + a[5] * p.y + a[6] * p.z + a[7],
          a[8] * p.x + a[9] * p.y + a[10] * p.z + a[11]};
}

// Normal through the inverse transpose of the 3x3 part. The cofactor matrix is that inverse
// transpose times the determinant, so it needs no division; the determinant's sign keeps
// normals of mirrored poses pointing out.
Vec3 ApplyNormal(const Affine& a, Vec3 n) {
  // Under a scale of (2, 1, 1) the diagonal cofactors are 1, 2, 2, so normal (1, 1, 0) becomes (1,
  // 2, 0) and stays perpendicular to the stretched surface.
  const float c00 = a[5] * a[10] - a[6] * a[9], c01 = a[6] * a[8] - a[4] * a[10], c02 = a[4] * a[9] - a[5] * a[8];
  const float c10 = a[2] * a[9] - a[1] * a[10], c11 = a[0] * a[10] - a[2] * a[8], c12 = a[1] * a[8] - a[0] * a[9];
  const float c20 = a[1] * a[6] - a[2] * a[5], c21 = a[2] * a[4] - a[0] * a[6], c22 = a[0] * a[5] - a[1] * a[4];
  const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  Vec3 r{c00 * n.x + c01 * n.y + c02 * n.z, c10 * n.x + c11 * n.y + c12 * n.z, c20 * n.x + c21 * n.y + c22 * n.z};
  if (det < 0) r = -r;
  return r.Normalized();
}

}  // namespace

void SkinMesh(const MeshData& mesh, std::span<const Mat4> boneLocalToWorld, const Mat4& rendererWorldToLocal,
              Vec3 rendererLossyScale, MeshData& out) {
  const size_t n = mesh.vertices.size();
  // An empty array passes as absent; otherwise the vertex loop relies on equal lengths to index
  // without checks.
  auto parallel = [&](size_t size, const char* what) {
    if (size != 0 && size != n)
      throw std::invalid_argument(fmt::format("skinning mesh \"{}\": {} {} for {} vertices", mesh.name, size, what, n));
  };
  parallel(mesh.normals.size(), "normals");
  parallel(mesh.uv.size(), "uvs");
  parallel(mesh.boneWeights.size(), "skin weights");

  // A bone is usable only with both a bind pose and a pose: 3 bind poses and 5 bones leave indices
  // 0 to 2.
  const size_t boneCount = std::min(mesh.bindposes.size(), boneLocalToWorld.size());
  for (size_t v = 0; v < mesh.boneWeights.size(); ++v) {
    const SkinWeight& w = mesh.boneWeights[v];
    // This test must skip the same zero-weight slots as the blend loop below, which indexes
    // without checking.
    for (size_t k = 0; k < 4; ++k)
      if (w.weight[k] != 0 && (w.boneIndex[k] < 0 || static_cast<size_t>(w.boneIndex[k]) >= boneCount))
        throw std::invalid_argument(
            fmt::format("skinning mesh \"{}\": vertex {} names bone {}, but there are {} bind poses and {} bones",
                        mesh.name, v, w.boneIndex[k], mesh.bindposes.size(), boneLocalToWorld.size()));
  }

  // The renderer transform goes into every bone matrix once, not into every vertex.
  const Mat4 toRenderer = Mat4::Scale(rendererLossyScale) * rendererWorldToLocal;
  std::vector<Affine> skin(boneCount);
  // Read right to left: mesh space to bone space, to world, to the scaled renderer space.
  for (size_t b = 0; b < boneCount; ++b) skin[b] = ToAffine(toRenderer * boneLocalToWorld[b] * mesh.bindposes[b]);
  const Affine unskinned = ToAffine(Mat4::Scale(rendererLossyScale));

  std::vector<Vec3> vertices(n);
  std::vector<Vec3> normals(mesh.normals.size());
  for (size_t v = 0; v < n; ++v) {
    Affine blend{};
    float sum = 0;
    if (!mesh.boneWeights.empty()) {
      const SkinWeight& w = mesh.boneWeights[v];
      for (size_t k = 0; k < 4; ++k) {
        if (w.weight[k] == 0) continue;
        const Affine& m = skin[static_cast<size_t>(w.boneIndex[k])];
        for (size_t i = 0; i < 12; ++i) blend[i] += w.weight[k] * m[i];
        sum += w.weight[k];
      }
    }
    // Catching zero and negative sums here also keeps the division below away from zero.
    if (sum <= 0) {
      blend = unskinned;
    } else if (sum != 1) {
      // Weights 0.5 and 0.3 sum to 0.8, so dividing makes them count as 0.625 and 0.375.
      for (float& x : blend) x /= sum;
    }
    vertices[v] = ApplyPoint(blend, mesh.vertices[v]);
    if (!normals.empty()) normals[v] = ApplyNormal(blend, mesh.normals[v]);
  }

  // Copy what `out` keeps from `mesh` before touching `out`, which may be `mesh`.
  std::vector<Vec2> uv = mesh.uv;
  std::vector<std::vector<int32_t>> triangles(static_cast<size_t>(mesh.SubMeshCount()));
  for (int s = 0; s < mesh.SubMeshCount(); ++s) triangles[static_cast<size_t>(s)] = mesh.GetTriangles(s);
  std::string name = mesh.name;

  // From here on the input may already be overwritten, so only the local copies are read.
  out.Clear();
  out.name = std::move(name);
  out.vertices = std::move(vertices);
  out.normals = std::move(normals);
  out.uv = std::move(uv);
  out.SetSubMeshCount(static_cast<int>(triangles.size()));
  for (size_t s = 0; s < triangles.size(); ++s) out.SetTriangles(std::move(triangles[s]), static_cast<int>(s));
  out.RecalculateBounds();
}

}  // namespace core
