#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"
#include "core/mesh/ModelFile.h"
#include "core/mesh/ObjFile.h"

namespace core {
namespace {

// A unit quad as two faces sharing corners, then a pentagon in another material, then the
// first material again.
const char* kGroups = R"(# test
mtllib ignored.mtl
o thing
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
usemtl red
f 1/1/1 2/2/1 3/3/1
f 1/1/1 3/3/1 4/4/1
usemtl blue
v 0 0 1
v 1 0 1
v 2 1 1
v 1 2 1
v 0 1 1
f -5//1 -4//1 -3//1 -2//1 -1//1
usemtl red
s off
f 4/4/1 3/3/1 2/2/1
)";

TEST(ObjFile, GroupsFansNegativeIndicesAndSharedCorners) {
  std::vector<std::string> materials;
  const MeshData mesh = ParseObj(kGroups, "models/groups.obj", &materials);
  EXPECT_EQ(mesh.name, "groups");
  ASSERT_EQ(mesh.SubMeshCount(), 2);
  EXPECT_EQ(materials, (std::vector<std::string>{"red", "blue"}));
  // The quad's shared corners are one vertex each; the later "red" face goes back to submesh 0.
  EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 3, 2, 1}));
  // The pentagon, written with negative indices, is fanned around its first corner; its
  // corners have no vt, so they are new vertices even where positions repeat.
  EXPECT_EQ(mesh.GetTriangles(1), (std::vector<int32_t>{4, 5, 6, 4, 6, 7, 4, 7, 8}));
  ASSERT_EQ(mesh.vertices.size(), 9u);
  EXPECT_EQ(mesh.vertices[6], Vec3(2, 1, 1));
  EXPECT_EQ(mesh.uv[2], Vec2(1, 1));
  EXPECT_EQ(mesh.uv[6], Vec2(0, 0));  // no vt on that corner
  EXPECT_EQ(mesh.normals[7], Vec3(0, 0, 1));
  EXPECT_NO_THROW(mesh.Validate());
}

TEST(ObjFile, SamePositionWithDifferentUvIsTwoVertices) {
  const MeshData mesh = ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0.5\nf 1/1 2/1 3/1\nf 1/2 3/1 2/1\n", "a.obj");
  EXPECT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int32_t>{0, 1, 2, 3, 2, 1}));
  EXPECT_EQ(mesh.uv[3], Vec2(0.5f, 0));  // a lone u gives v = 0
}

TEST(ObjFile, GroupAndObjectChangesStartSubmeshes) {
  const char* text = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\ng b\nf 1 3 2\no other\ng b\nf 2 1 3\ng a\n";
  const MeshData mesh = ParseObj(text, "g.obj");
  EXPECT_EQ(mesh.SubMeshCount(), 3);  // (a), (b), (other, b); the trailing "g a" has no faces
}

TEST(ObjFile, MissingNormalsAreComputedAndMissingUvsStayEmpty) {
  // A right-angle triangle in the xy plane wound counter-clockwise seen from +z.
  const MeshData mesh = ParseObj("v 0 0 0\r\nv 2 0 0\r\nv 0 2 0\r\nf 1 2 3\r\n", "n.obj");
  ASSERT_EQ(mesh.normals.size(), 3u);
  for (const Vec3& n : mesh.normals) EXPECT_EQ(n, Vec3(0, 0, 1));
  EXPECT_TRUE(mesh.uv.empty());
  EXPECT_EQ(mesh.GetBounds().Max(), Vec3(2, 2, 0));
}

TEST(ObjFile, MalformedInputNamesFileLineAndFault) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {tri + "f 0 1 2\n", "bad.obj: line 4: face has vertex index 0"},
      {tri + "f 1 2 4\n", "line 4: face vertex index 4 is out of range (3 defined so far)"},
      {tri + "f -4 1 2\n", "vertex index -4 is out of range"},
      {tri + "f 1/1 2/1 3/1\n", "texture coordinate index 1 is out of range (0 defined so far)"},
      {tri + "f 1//x 2 3\n", "malformed normal index \"x\""},
      {tri + "f 1 2\n", "face has 2 corners"},
      {"v 0 zero 0\n", "line 1: vertex has a malformed number \"zero\""},
      {"v 0 0\n", "vertex has too few numbers"},
      {"v 0 nan 0\n", "not finite"},
      {"# nothing\n", "no vertex positions"},
      {tri, "no faces"},
  };
  for (const auto& c : cases) {
    try {
      ParseObj(c.text, "bad.obj");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const MeshFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.File(), "bad.obj");
    }
  }
}

// Every prefix of a file either reads as a sound mesh with no more faces than
// the whole, or is refused with an error naming the file; both happen.
TEST(ObjFile, EveryTruncationParsesOrThrowsCleanly) {
  const std::string text = kGroups;
  const MeshData whole = ParseObj(text, "cut.obj");
  int parsed = 0, refused = 0;
  for (size_t n = 0; n <= text.size(); ++n) {
    try {
      const MeshData part = ParseObj(std::string_view(text).substr(0, n), "cut.obj");
      EXPECT_NO_THROW(part.Validate()) << n;
      EXPECT_LE(part.AllTriangles().size(), whole.AllTriangles().size()) << n;
      ++parsed;
    } catch (const MeshFileError& e) {
      EXPECT_EQ(e.File(), "cut.obj") << n;
      ++refused;
    }
  }
  EXPECT_GT(parsed, 0);
  EXPECT_GT(refused, 0);
}

// Faces before any `o`, two objects that share positions, one object taken up again.
const char* kObjects = R"(v 0 0 0
v 1 0 0
v 0 1 0
vn 0 0 1
f 1 2 3
o a
usemtl red
f 1//1 2//1 3//1
o b
usemtl blue
f 3 2 1
o empty
o a
usemtl red
f 1//1 3//1 2//1
usemtl blue
f 2//1 1//1 3//1
)";

TEST(ObjFile, ObjectsAreMeshesOfTheirOwn) {
  const std::vector<ObjObject> objects = ParseObjObjects(kObjects, "dir/objects.obj");
  const struct {
    std::string name;
    std::vector<std::string> materials;
    std::vector<std::vector<int32_t>> triangles;
    bool filledNormals;
  } expected[] = {
      {"objects", {""}, {{0, 1, 2}}, true},  // before any `o`: the file's stem
      {"a", {"red", "blue"}, {{0, 1, 2, 0, 2, 1}, {1, 0, 2}}, false},
      {"b", {"blue"}, {{0, 1, 2}}, true},  // vertices of its own, in its order of first use
  };
  ASSERT_EQ(objects.size(), std::size(expected));  // "empty" has no faces
  for (size_t i = 0; i < objects.size(); ++i) {
    const MeshData& mesh = *objects[i].mesh;
    EXPECT_EQ(mesh.name, expected[i].name);
    EXPECT_EQ(objects[i].submeshMaterials, expected[i].materials) << mesh.name;
    ASSERT_EQ(mesh.SubMeshCount(), static_cast<int>(expected[i].triangles.size())) << mesh.name;
    for (int s = 0; s < mesh.SubMeshCount(); ++s)
      EXPECT_EQ(mesh.GetTriangles(s), expected[i].triangles[static_cast<size_t>(s)]) << mesh.name;
    EXPECT_EQ(mesh.vertices.size(), 3u) << mesh.name;
    EXPECT_EQ(objects[i].filledNormals, expected[i].filledNormals) << mesh.name;
    EXPECT_NO_THROW(mesh.Validate());
  }
  EXPECT_EQ(objects[2].mesh->vertices[0], Vec3(0, 1, 0));
  EXPECT_EQ(objects[2].mesh->GetBounds().Max(), Vec3(1, 1, 0));

  // Without `o` lines: the one mesh ParseObj gives; without any vn nothing counts as filled.
  const struct {
    const char* text;
    bool filledNormals;
  } single[] = {
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\ng x\nusemtl m\nf 1/1/1 2/1/1 3/1/1\ng y\nf 2 4 3\n",
       true},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
  };
  for (const auto& [text, filledNormals] : single) {
    std::vector<std::string> materials;
    const MeshData whole = ParseObj(text, "one.obj", &materials);
    const std::vector<ObjObject> one = ParseObjObjects(text, "one.obj");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].mesh->name, "one");
    EXPECT_EQ(one[0].mesh->vertices, whole.vertices);
    EXPECT_EQ(one[0].mesh->normals, whole.normals);
    EXPECT_EQ(one[0].mesh->uv, whole.uv);
    EXPECT_EQ(one[0].mesh->AllTriangles(), whole.AllTriangles());
    EXPECT_EQ(one[0].submeshMaterials, materials);
    EXPECT_EQ(one[0].filledNormals, filledNormals);
  }
}

// A large file is read in stretches of lines at once; the records are resolved in file order,
// so any split gives the serial reader's meshes, and its errors with their lines.
TEST(ObjFile, ReadingInParallelGivesTheSerialResult) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string texts[] = {
      kGroups,
      kObjects,
      // Positions interleaved with faces that count back across stretches; CRLF and comments.
      "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n# c\r\nv 1 1 0\r\nf -3 -1 -2\r\nvt 0.5\r\nf 2/1 4/1 3\r\n"
      "vn 0 0 1\r\nf -4//1 -3//1 -2//1\r\ng g1\r\nv 2 2 2\r\nf 1 2 5\r\nusemtl m\r\nf 5 4 3 2 1\r\n",
      tri + "f 1 2 3\nv 0 0 1\nf 1 4 2\nf 4 3 1",  // the last line has no newline
      tri + "f 1 2 3\n" + tri + "f 1 2 7\n",       // the error is in a later stretch
      tri + "f 1 2 3\nf 1 2\n",
      tri + "f 1/1 2 3\n",
      tri + "f 1// 2 3\n",
      tri + "f 1 2 99999999999\n",
      tri + "f 1 2 3\nv 0 x 0\n",
      "v 0 0 0\nv 1 0 0\n",
  };
  auto describe = [](const std::string& text, bool split, unsigned threads) {
    std::string out;
    try {
      for (const ObjObject& o : meshfile::ParseObjObjectsThreaded(text, "p.obj", split, threads)) {
        const MeshData& m = *o.mesh;
        out += m.name + (o.filledNormals ? " filled" : "") + "\n";
        for (size_t v = 0; v < m.vertices.size(); ++v) {
          const Vec2 uv = m.uv.empty() ? Vec2(-9, -9) : m.uv[v];
          out += fmt::format("{} {} {} / {} {} {} / {} {}\n", m.vertices[v].x, m.vertices[v].y, m.vertices[v].z,
                             m.normals[v].x, m.normals[v].y, m.normals[v].z, uv.x, uv.y);
        }
        for (int s = 0; s < m.SubMeshCount(); ++s)
          out += o.submeshMaterials[static_cast<size_t>(s)] + ": " + fmt::format("{}", m.GetTriangles(s)) + "\n";
      }
    } catch (const MeshFileError& e) {
      out = std::string("error ") + e.what();
    }
    return out;
  };
  for (const std::string& text : texts)
    for (const bool split : {false, true}) {
      const std::string serial = describe(text, split, 1);
      for (const unsigned threads : {2u, 3u, 7u, 40u}) EXPECT_EQ(describe(text, split, threads), serial) << text;
    }
  EXPECT_NE(describe(texts[4], true, 3).find("line 8: face vertex index 7 is out of range (6 defined so far)"),
            std::string::npos);
}

TEST(ObjFile, MissingFileAndModelDispatch) {
  try {
    LoadObj("no/such/file.obj");
    FAIL();
  } catch (const MeshFileError& e) {
    EXPECT_STREQ(e.what(), "no/such/file.obj: file not found");
  }
  EXPECT_THROW(LoadModel("mesh.fbx"), MeshFileError);

  const auto path = std::filesystem::temp_directory_path() / "ragslice_obj_test.OBJ";
  std::ofstream(path) << kGroups;
  const ModelFile model = LoadModel(path);
  std::filesystem::remove(path);
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0]->TriangleCount(), 6);
  EXPECT_EQ(model.materials, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(model.submeshMaterials[0], (std::vector<int>{0, 1}));
  ASSERT_EQ(model.nodes.size(), 1u);
  EXPECT_EQ(model.nodes[0].mesh, 0);
  EXPECT_EQ(model.roots, (std::vector<int>{0}));
  EXPECT_EQ(model.nodes[0].name, "thing");
  EXPECT_EQ(model.meshes[0]->name, "thing");

  std::ofstream(path) << kObjects;
  const ModelFile objects = LoadModel(path);
  std::filesystem::remove(path);
  ASSERT_EQ(objects.meshes.size(), 3u);
  EXPECT_EQ(objects.materials, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(objects.submeshMaterials, (std::vector<std::vector<int>>{{-1}, {0, 1}, {1}}));
  EXPECT_EQ(objects.filledNormals, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(objects.roots, (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(objects.nodes[static_cast<size_t>(i)].mesh, i);
    EXPECT_EQ(objects.nodes[static_cast<size_t>(i)].name, objects.meshes[static_cast<size_t>(i)]->name);
  }
}

}  // namespace
}  // namespace core
