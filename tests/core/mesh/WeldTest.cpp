// Welding a mesh large enough to be welded on several threads gives what one
// pass of first-come welding gives: the first of equal vertices kept, in
// vertex order, and triangles left with two equal corners dropped.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "core/mesh/GltfDocument.h"
#include "core/mesh/MeshData.h"

namespace core {
namespace {

using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Three vertices per triangle over a grid, as a cut leaves them, with unit
// axis normals (renormalising keeps them as they are) that split some grid
// points into several vertices, two submeshes and some degenerate triangles.
MeshData LooseGrid(int side) {
  MeshData mesh("grid");
  mesh.SetSubMeshCount(2);
  std::vector<int32_t> lists[2];
  const Vec3 axes[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  auto corner = [&](int x, int y, int cell) {
    mesh.vertices.emplace_back(static_cast<float>(x) * 0.25f, static_cast<float>(y) * 0.5f, 1.0f);
    mesh.normals.push_back(axes[cell % 3 == 0 ? (x + y) % 3 : 0]);
    mesh.uv.emplace_back(static_cast<float>(x) / static_cast<float>(side), static_cast<float>(y % 7));
    return static_cast<int32_t>(mesh.vertices.size() - 1);
  };
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int cell = y * side + x;
      std::vector<int32_t>& list = lists[cell % 2];
      const int x1 = cell % 97 == 0 ? x : x + 1;  // now and then a triangle with two equal corners
      for (int32_t v : {corner(x, y, cell), corner(x1, y, cell), corner(x + 1, y + 1, cell)}) list.push_back(v);
      for (int32_t v : {corner(x, y, cell), corner(x + 1, y + 1, cell), corner(x, y + 1, cell)}) list.push_back(v);
    }
  mesh.SetTriangles(std::move(lists[0]), 0);
  mesh.SetTriangles(std::move(lists[1]), 1);
  return mesh;
}

TEST(WeldMesh, LargeMeshKeepsFirstComersInVertexOrder) {
  MeshData mesh = LooseGrid(260);  // 405,600 vertices
  ASSERT_GT(mesh.vertices.size(), 400000u);
  MeshData expected("expected");
  expected.SetSubMeshCount(2);
  std::map<Key, int32_t> firstOf;
  std::vector<int32_t> remap(mesh.vertices.size());
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const Vec3 p = mesh.vertices[v], n = mesh.normals[v];
    const Vec2 t = mesh.uv[v];
    const Key key{Bits(p.x), Bits(p.y), Bits(p.z), Bits(n.x), Bits(n.y), Bits(n.z), Bits(t.x), Bits(t.y)};
    const auto [it, added] = firstOf.try_emplace(key, static_cast<int32_t>(expected.vertices.size()));
    if (added) {
      expected.vertices.push_back(p);
      expected.normals.push_back(n);
      expected.uv.push_back(t);
    }
    remap[v] = it->second;
  }
  size_t triangles = 0;
  for (int s = 0; s < 2; ++s) {
    std::vector<int32_t> list;
    const std::vector<int32_t>& in = mesh.GetTriangles(s);
    for (size_t i = 0; i < in.size(); i += 3) {
      const int32_t a = remap[static_cast<size_t>(in[i])], b = remap[static_cast<size_t>(in[i + 1])],
                    c = remap[static_cast<size_t>(in[i + 2])];
      if (a == b || b == c || a == c) continue;
      list.insert(list.end(), {a, b, c});
    }
    triangles += list.size() / 3;
    expected.SetTriangles(std::move(list), s);
  }

  // Most copies join, but not all: the normals keep some apart.
  ASSERT_LT(expected.vertices.size(), mesh.vertices.size() / 3);
  ASSERT_GT(expected.vertices.size(), 261u * 261u);

  const WeldedCounts counts = WeldMesh(mesh);
  EXPECT_EQ(counts.vertices, expected.vertices.size());
  EXPECT_EQ(counts.triangles, triangles);
  EXPECT_TRUE(mesh.vertices == expected.vertices);
  EXPECT_TRUE(mesh.normals == expected.normals);
  EXPECT_TRUE(mesh.uv == expected.uv);
  for (int s = 0; s < 2; ++s) EXPECT_TRUE(mesh.GetTriangles(s) == expected.GetTriangles(s)) << "submesh " << s;
}

}  // namespace
}  // namespace core
