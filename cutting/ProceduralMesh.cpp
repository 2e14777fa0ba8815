/*
 * Generates closed shapes by laying vertices out on (column, row) grids and joining neighbouring
 * grid points with triangles. The sphere, torus and cube builders check their counts, append
 * position, normal and uv together so that one index fits all three arrays, then hand the indices
 * to submesh 0 and refresh the bounds. The cube-based sphere reshapes a finished cube instead of
 * building its own grid. Two further functions edit a mesh the caller already holds, one replacing
 * its skin weights and the other regrouping its triangles. No state is kept between calls.
 */
#include "cutting/ProceduralMesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace MeshCutter::ProceduralMesh {
namespace {

using core::Vec2;
using core::Vec3;

// Callers run this before any division or modulo by the checked count, so a zero count throws
// instead of reaching that arithmetic.
void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// Quad a b / c d on a (column, row) grid, wound so that a, b, c turns
// counter-clockwise seen from outside.
void Quad(std::vector<int32_t>& tris, int32_t a, int32_t b, int32_t c, int32_t d) {
  // The two triangles run along their shared diagonal in opposite directions (b to c, then c to
  // b), which gives both the same facing.
  tris.insert(tris.end(), {a, b, c, b, d, c});
}

}  // namespace

core::MeshData UvSphere(float radius, int segments, int rings) {
  Require(segments >= 3 && rings >= 2, "UvSphere: at least 3 segments and 2 rings");
  core::MeshData mesh("UvSphere");
  // One column more than there are segments: the seam needs two vertices at one position, with u =
  // 0 and u = 1.
  const int columns = segments + 1;
  for (int r = 0; r <= rings; ++r) {
    const double theta = std::numbers::pi * r / rings;
    for (int s = 0; s <= segments; ++s) {
      // The seam column reuses column 0's angle and the poles are exact, so
      // coinciding vertices are bit-identical.
      const double phi = 2.0 * std::numbers::pi * (s % segments) / segments;
      Vec3 n;
      // In floating point sin(pi) is tiny but not zero, so computed poles would differ slightly
      // from column to column.
      if (r == 0)
        n = Vec3(0, 1, 0);
      else if (r == rings)
        n = Vec3(0, -1, 0);
      else
        n = Vec3(static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                 static_cast<float>(std::sin(theta) * std::sin(phi)));
      mesh.vertices.push_back(n * radius);
      mesh.normals.push_back(n);
      mesh.uv.emplace_back(static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / rings);
    }
  }
  std::vector<int32_t> tris;
  tris.reserve(static_cast<size_t>(6 * segments * (rings - 1)));
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int32_t a = r * columns + s, b = a + 1, c = a + columns, d = c + 1;
      // In the top row a and b both lie on the pole, so this triangle would have no area; in the
      // bottom row the same holds for c and d in the other one. With 8 segments and 4 rings that
      // leaves 8 + 16 + 16 + 8 = 48 triangles.
      if (r > 0) tris.insert(tris.end(), {a, b, c});
      if (r < rings - 1) tris.insert(tris.end(), {b, d, c});
    }
  mesh.SetTriangles(std::move(tris), 0);
  mesh.RecalculateBounds();
  return mesh;
}

core::MeshData Torus(float majorRadius, float minorRadius, int majorSegments, int minorSegments) {
  Require(majorSegments >= 3 && minorSegments >= 3, "Torus: at least 3 segments each way");
  core::MeshData mesh("Torus");
  const int columns = minorSegments + 1;
  for (int i = 0; i <= majorSegments; ++i) {
    // The modulo brings the last row back to angle 0 exactly, while its uv below still reaches 1.
    const double u = 2.0 * std::numbers::pi * (i % majorSegments) / majorSegments;
    for (int j = 0; j <= minorSegments; ++j) {
      const double v = 2.0 * std::numbers::pi * (j % minorSegments) / minorSegments;
      const Vec3 n(static_cast<float>(std::cos(v) * std::cos(u)), static_cast<float>(std::sin(v)),
                   static_cast<float>(std::cos(v) * std::sin(u)));
      // Distance from the y axis: radii 2 and 0.5 give 2.5 on the outer rim (v = 0) and 1.5 on the
      // inner one.
      const double ring = majorRadius + minorRadius * std::cos(v);
      mesh.vertices.emplace_back(static_cast<float>(ring * std::cos(u)), static_cast<float>(minorRadius * std::sin(v)),
                                 static_cast<float>(ring * std::sin(u)));
      mesh.normals.push_back(n);
      mesh.uv.emplace_back(static_cast<float>(i) / majorSegments, static_cast<float>(j) / minorSegments);
    }
  }
  std::vector<int32_t> tris;
  for (int i = 0; i < majorSegments; ++i)
    for (int j = 0; j < minorSegments; ++j) {
      // Stepping the minor angle first keeps a, b, c counter-clockwise outside.
      const int32_t a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
      Quad(tris, a, b, c, d);
    }
  mesh.SetTriangles(std::move(tris), 0);
  mesh.RecalculateBounds();
  return mesh;
}

core::MeshData Cube(float size, int divisions) {
  Require(divisions >= 1, "Cube: at least one division");
  core::MeshData mesh("Cube");
  // One lattice for all faces, so shared edges and corners are bit-identical.
  auto coord = [&](int i) { return (static_cast<float>(i) / static_cast<float>(divisions) - 0.5f) * size; };
  struct Face {
    int axis, u, v;
    bool positive;
  };
  // u x v points out of the face.
  const Face faces[6] = {{0, 1, 2, true},  {0, 2, 1, false}, {1, 2, 0, true},
                         {1, 0, 2, false}, {2, 0, 1, true},  {2, 1, 0, false}};
  std::vector<int32_t> tris;
  const int columns = divisions + 1;
  for (const Face& f : faces) {
    // Faces share no vertices, so a cube corner exists three times, each with its own face's
    // normal. With 2 divisions a face adds 9 vertices and the bases run 0, 9, 18 and so on.
    const auto base = static_cast<int32_t>(mesh.vertices.size());
    Vec3 normal;
    normal[f.axis] = f.positive ? 1.0f : -1.0f;
    for (int j = 0; j <= divisions; ++j)
      for (int i = 0; i <= divisions; ++i) {
        Vec3 p;
        p[f.axis] = coord(f.positive ? divisions : 0);
        p[f.u] = coord(i);
        p[f.v] = coord(j);
        mesh.vertices.push_back(p);
        mesh.normals.push_back(normal);
        mesh.uv.emplace_back(static_cast<float>(i) / divisions, static_cast<float>(j) / divisions);
      }
    for (int j = 0; j < divisions; ++j)
      for (int i = 0; i < divisions; ++i) {
        const int32_t a = base + j * columns + i, b = a + 1, c = a + columns, d = c + 1;
        Quad(tris, a, b, c, d);
      }
  }
  mesh.SetTriangles(std::move(tris), 0);
  mesh.RecalculateBounds();
  return mesh;
}

core::MeshData CubeSphere(float radius, int divisions) {
  core::MeshData mesh = Cube(2.0f, divisions);
  mesh.name = "CubeSphere";
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    // The cube's half edge is 1, so no vertex is at the origin and the length is never zero.
    // Coinciding vertices start out identical and therefore stay identical.
    const Vec3 n = mesh.vertices[v].Normalized();
    mesh.vertices[v] = n * radius;
    mesh.normals[v] = n;
  }
  mesh.RecalculateBounds();
  return mesh;
}

void AddHeightSkinWeights(core::MeshData& mesh, int bones) {
  Require(bones >= 1, "AddHeightSkinWeights: at least one bone");
  mesh.RecalculateBounds();
  const float low = mesh.GetBounds().Min().y, height = mesh.GetBounds().Size().y;
  mesh.boneWeights.clear();
  for (const Vec3& p : mesh.vertices) {
    // Height as a position on the bone scale: with 3 bones, a vertex at 0.75 of the height gets f
    // = 1.5, hence bones 1 and 2 at 0.5 each. A flat mesh goes entirely to bone 0.
    const float f = height > 0.0f ? (p.y - low) / height * static_cast<float>(bones - 1) : 0.0f;
    const int lower = std::clamp(static_cast<int>(std::floor(f)), 0, bones - 1);
    // At the very top lower is already the last bone, so both slots name it and the second gets
    // weight 0.
    const int upper = std::min(lower + 1, bones - 1);
    const float blend = std::clamp(f - static_cast<float>(lower), 0.0f, 1.0f);
    core::SkinWeight w;
    w.boneIndex = {lower, upper, 0, 0};
    w.weight = {1.0f - blend, blend, 0.0f, 0.0f};
    mesh.boneWeights.push_back(w);
  }
}

void SplitSubmeshes(core::MeshData& mesh, int count) {
  Require(count >= 1, "SplitSubmeshes: at least one submesh");
  // Taken as a copy before the submeshes are rewritten below.
  const std::vector<int32_t> all = mesh.AllTriangles();
  std::vector<std::vector<int32_t>> parts(static_cast<size_t>(count));
  for (size_t t = 0; t * 3 < all.size(); ++t) {
    // With 3 submeshes, triangles 0, 3, 6 go to the first and 1, 4, 7 to the second. If there are
    // fewer triangles than submeshes, the last ones stay empty.
    auto& part = parts[t % static_cast<size_t>(count)];
    part.insert(part.end(), all.begin() + static_cast<std::ptrdiff_t>(3 * t),
                all.begin() + static_cast<std::ptrdiff_t>(3 * t + 3));
  }
  mesh.SetSubMeshCount(count);
  for (int s = 0; s < count; ++s) mesh.SetTriangles(std::move(parts[static_cast<size_t>(s)]), s);
}

}  // namespace MeshCutter::ProceduralMesh
