/*
 * Writes meshes as binary glTF and reads them back, loads small glTF documents built in memory,
 * and loads two real models when they are there. SkinnedFixture supplies the mesh for EncodeGlb
 * and WriteGlb; GltfJson gathers values into one buffer and a JSON document, which LoadJson hands
 * to LoadGltfFromMemory. Loading gives a ModelFile whose nodes, skins and meshes refer to each
 * other by index, and SkinMesh then bakes a mesh to prove that weights, bind poses and joints fit
 * together. The failure tests change one thing in a good document and compare the text of the
 * MeshFileError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"
#include "core/mesh/Skinning.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Lets a test compare the text of an error in one expression. An exception of another type passes
// through and fails the test, so a loader that lets its parser's own exception out is noticed.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const MeshFileError& e) {
    return e.what();
  }
  return "(no error)";
}

// The span does not own the bytes: the string has to live until the loader returns, which a
// temporary in the same call does.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

float MaxDistance(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  float worst = 0;
  // Compares up to the end of the shorter list, and two empty lists give 0; a difference in size
  // has to be checked separately.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, Vec3::Distance(a[i], b[i]));
  return worst;
}

// A three-bone column (hips, spine, head) with a second, static mesh beside it.
struct SkinnedFixture {
  std::shared_ptr<MeshData> skinned = std::make_shared<MeshData>("column");
  std::shared_ptr<MeshData> rigid = std::make_shared<MeshData>("stone");
  std::vector<Mat4> boneWorld;

  SkinnedFixture() {
    // Each bone is placed relative to the one before, which is why Entries gives the parents as
    // -1, 0, 1. The turns are about different axes, so matrices multiplied in the wrong order do
    // not cancel out.
    boneWorld.push_back(Mat4::TRS({0.5f, 0, 0}, Quat::AngleAxis(10, {0, 1, 0}), Vec3::One()));
    boneWorld.push_back(boneWorld[0] * Mat4::TRS({0, 1, 0}, Quat::AngleAxis(30, {1, 0, 0}), Vec3::One()));
    boneWorld.push_back(boneWorld[1] * Mat4::TRS({0, 1, 0}, Quat::AngleAxis(-20, {0, 0, 1}), Vec3::One()));
    MeshData& m = *skinned;
    for (int i = 0; i < 8; ++i) {
      const float y = 0.3f * static_cast<float>(i);
      m.vertices.push_back({i % 2 ? 0.25f : -0.25f, y, 0.1f * static_cast<float>(i % 3)});
      m.normals.push_back(Vec3(i % 2 ? 1.0f : -1.0f, 0.2f, 0.1f).Normalized());
      m.uv.push_back({0.1f * static_cast<float>(i), 0.37f + 0.05f * static_cast<float>(i)});
      SkinWeight w;
      // Vertices 0 to 2 hang on bones 0 and 1, 3 to 5 on bones 1 and 2. For 6 and 7 the next bone
      // would be 3, so the minimum keeps it at 2 and both slots name the same bone.
      w.boneIndex = {i / 3, std::min(2, i / 3 + 1), 0, 0};
      w.weight = {0.7f, 0.3f, 0, 0};
      m.boneWeights.push_back(w);
    }
    // Leaves a slot that names bone 2 with weight 0, a case the round trip test needs.
    m.boneWeights[7].weight = {1, 0, 0, 0};
    m.SetSubMeshCount(3);
    m.SetTriangles({0, 1, 2, 2, 1, 3, 2, 3, 4}, 0);
    // Submesh 1 stays empty (a cap with nothing to close) and is not written.
    m.SetTriangles({4, 5, 6, 6, 5, 7}, 2);
    // The mesh itself stands at the origin, so a bind pose is simply the inverse of the bone's
    // world matrix.
    for (const Mat4& w : boneWorld) m.bindposes.push_back(w.Inverse());

    // Has no normals, weights or bind poses, so the loader must compute the first and leave the
    // other two empty.
    rigid->vertices = {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}};
    rigid->SetTriangles({0, 1, 2}, 0);
  }

  std::vector<GlbMesh> Entries() const {
    // The entries share the fixture's meshes and do not copy them. Names and parents are listed in
    // the order of the bind poses, one for each, and -1 marks a root bone.
    return {GlbMesh{skinned, {"Hips", "Spine", "Head"}, {-1, 0, 1}}, GlbMesh{rigid, {}, {}}};
  }
};

TEST(GltfFile, SkinnedRoundTripKeepsVerticesWeightsBindPosesAndBoneNames) {
  const SkinnedFixture f;
  const std::vector<GlbMesh> entries = f.Entries();
  const std::vector<uint8_t> glb = EncodeGlb(entries);
  const ModelFile model = LoadGltfFromMemory(glb, "roundtrip.glb");

  ASSERT_EQ(model.meshes.size(), 2u);
  const MeshData& m = *model.meshes[0];
  const MeshData& src = *f.skinned;
  EXPECT_EQ(m.name, "column");
  // Positions have to come back exactly, so the test notices any conversion on the way; the
  // texture coordinates below are allowed a small rounding error.
  EXPECT_EQ(m.vertices, src.vertices);
  EXPECT_EQ(m.normals, src.normals);
  // A slot without weight is written as joint 0 (the last vertex names bone 2 there).
  std::vector<SkinWeight> weights = src.boneWeights;
  // A slot without weight does not affect the result, so the expectation is brought to the form
  // the file uses: vertex 7 changes from bones 2, 2 to 2, 0.
  for (SkinWeight& w : weights)
    for (size_t k = 0; k < 4; ++k)
      if (w.weight[k] == 0) w.boneIndex[k] = 0;
  EXPECT_EQ(m.boneWeights, weights);
  EXPECT_EQ(m.bindposes, src.bindposes);
  ASSERT_EQ(m.uv.size(), src.uv.size());
  for (size_t i = 0; i < m.uv.size(); ++i) {
    EXPECT_NEAR(m.uv[i].x, src.uv[i].x, 1e-7f);
    EXPECT_NEAR(m.uv[i].y, src.uv[i].y, 1e-7f);
  }
  // The empty submesh has gone, so submesh 2 of the source is now submesh 1.
  ASSERT_EQ(m.SubMeshCount(), 2);
  EXPECT_EQ(m.GetTriangles(0), src.GetTriangles(0));
  EXPECT_EQ(m.GetTriangles(1), src.GetTriangles(2));

  ASSERT_EQ(model.skins.size(), 1u);
  const ModelSkin& skin = model.skins[0];
  ASSERT_EQ(skin.joints.size(), 3u);
  const char* names[] = {"Hips", "Spine", "Head"};
  // A skin lists its joints as node indices, in the order that the vertices' bone indices count
  // in.
  for (size_t b = 0; b < 3; ++b) EXPECT_EQ(model.nodes[static_cast<size_t>(skin.joints[b])].name, names[b]);
  // The hierarchy given in boneParents has to survive: Head hangs under Spine, and the skin's
  // skeleton is the top bone.
  EXPECT_EQ(model.nodes[static_cast<size_t>(skin.joints[2])].parent, skin.joints[1]);
  EXPECT_EQ(skin.skeleton, skin.joints[0]);

  // The joints stand in their bind pose, so baking the read-back model gives its own vertices.
  const std::vector<Mat4> world = model.NodeWorldMatrices();
  // Joints are nodes too, so the node that draws the mesh has to be searched for by its mesh
  // index.
  int meshNode = -1;
  for (size_t i = 0; i < model.nodes.size(); ++i)
    if (model.nodes[i].mesh == 0) meshNode = static_cast<int>(i);
  ASSERT_GE(meshNode, 0);
  EXPECT_EQ(model.nodes[static_cast<size_t>(meshNode)].skin, 0);
  std::vector<Mat4> bones;
  for (int j : skin.joints) bones.push_back(world[static_cast<size_t>(j)]);
  MeshData baked;
  // In the bind pose the world matrix of each bone and its bind pose cancel out, so a vertex keeps
  // its place whatever its weights are. An error in a joint's transform, the order of the joints
  // or a bind pose would move it.
  SkinMesh(m, bones, world[static_cast<size_t>(meshNode)].Inverse(), Vec3::One(), baked);
  EXPECT_LT(MaxDistance(baked.vertices, src.vertices), 1e-5f);

  const MeshData& stone = *model.meshes[1];
  EXPECT_EQ(stone.vertices, f.rigid->vertices);
  EXPECT_TRUE(stone.boneWeights.empty());
  EXPECT_TRUE(stone.bindposes.empty());
  EXPECT_EQ(stone.normals.size(), 3u);  // computed on load: the file has none
}

TEST(GltfFile, WriteGlbToDiskAndLoadModelByExtension) {
  const SkinnedFixture f;
  const std::vector<GlbMesh> entries = f.Entries();
  const fs::path path = fs::temp_directory_path() / "ragslice_gltf_test.glb";
  WriteGlb(path, entries);
  const ModelFile model = LoadModel(path);
  // Removed before the checks, so that a failed ASSERT does not leave the file behind.
  fs::remove(path);
  EXPECT_EQ(model.source, path.string());
  ASSERT_EQ(model.meshes.size(), 2u);
  // Three triangles in the first submesh and two in the last.
  EXPECT_EQ(model.meshes[0]->TriangleCount(), 5);
  EXPECT_EQ(model.roots.size(), 3u);  // two mesh nodes and the root bone
}

TEST(GltfFile, WriterRejectsMeshesItCannotWriteFaithfully) {
  const SkinnedFixture f;
  // Each case works on a full copy of the mesh, so one change cannot leak into the next. The copy
  // is held here as well as in the entry, which keeps it alive when a case resets the entry's
  // mesh.
  auto variant = [&](const std::function<void(MeshData&, GlbMesh&)>& change) {
    auto copy = std::make_shared<MeshData>(*f.skinned);
    GlbMesh entry{copy, {"Hips", "Spine", "Head"}, {-1, 0, 1}};
    change(*copy, entry);
    return ErrorOf([&] { EncodeGlb(std::span<const GlbMesh>(&entry, 1), "out.glb"); });
  };
  // An empty list is refused too, rather than written as a file without meshes.
  EXPECT_EQ(ErrorOf([] { EncodeGlb({}, "out.glb"); }), "out.glb: no meshes to write");
  EXPECT_EQ(variant([](MeshData&, GlbMesh& e) { e.mesh.reset(); }), "out.glb: mesh 0 is null");
  EXPECT_NE(variant([](MeshData& m, GlbMesh&) { m.normals.pop_back(); }).find("7 normals for 8 vertices"),
            std::string::npos);
  EXPECT_EQ(variant([](MeshData& m, GlbMesh&) { m.SetSubMeshCount(1), m.SetTriangles({}, 0); }),
            "out.glb: mesh 0 \"column\" has no triangles");
  EXPECT_EQ(variant([](MeshData& m, GlbMesh&) { m.bindposes.clear(); }),
            "out.glb: mesh 0 \"column\" has skin weights but no bind poses");
  EXPECT_EQ(variant([](MeshData& m, GlbMesh&) { m.boneWeights[3].boneIndex[0] = 3; }),
            "out.glb: mesh 0 \"column\": vertex 3 names bone 3, but there are 3 bind poses");
  EXPECT_EQ(variant([](MeshData&, GlbMesh& e) { e.boneNames.pop_back(); }),
            "out.glb: mesh 0 \"column\": 2 bone names for 3 bind poses");
  EXPECT_EQ(variant([](MeshData&, GlbMesh& e) {
              // Following the parents from bone 0 leads to 2, then 1, then back to 0, so no bone
              // is a root and no world matrix could be built.
              e.boneParents = {2, 0, 1};
            }),
            "out.glb: mesh 0 \"column\": bone 0 is part of a cycle of parents");
  EXPECT_EQ(variant([](MeshData&, GlbMesh& e) {
              // Three bones allow the parents -1 to 2, so 3 is the first value past the end.
              e.boneParents = {-1, 0, 3};
            }),
            "out.glb: mesh 0 \"column\": bone 2 has parent 3, out of range");
  EXPECT_EQ(variant([](MeshData& m, GlbMesh&) {
              // A scale of 0 along y flattens space. The joints are placed from inverted bind
              // poses, so such a matrix has to be refused.
              m.bindposes[1] = Mat4::Scale({1, 0, 1});
            }),
            "out.glb: mesh 0 \"column\": bind pose 1 cannot be inverted");
}

// --- Real models from outside the project (skipped when absent). ---

const char* kRobot = "../shared/data/robot-expressive.glb";
// These paths are relative, so they are looked up from the folder the tests are run in.
const char* kCesium = "../shared/data/cesium-man-static.glb";

// Sets the local transforms of a skin's joints so that their world matrices are the bind pose
// of a mesh drawn at `meshWorld`: joint world = meshWorld x inverse bind matrix^-1.
void PoseToBindPose(ModelFile& model, const ModelSkin& skin, const Mat4& meshWorld) {
  // The list grows while it is walked, so the loop goes by index: push_back may move the elements.
  // A joint's local matrix depends on the final world matrix of its parent, which is why parents
  // have to come first.
  std::vector<int> order = model.roots;  // parents before children
  for (size_t i = 0; i < order.size(); ++i)
    for (int c : model.nodes[static_cast<size_t>(order[i])].children) order.push_back(c);
  for (int n : order) {
    const auto joint = std::find(skin.joints.begin(), skin.joints.end(), n);
    // Nodes that are not joints of this skin keep their own local transform.
    if (joint == skin.joints.end()) continue;
    const Mat4 target =
        meshWorld * skin.inverseBindMatrices[static_cast<size_t>(joint - skin.joints.begin())].Inverse();
    ModelNode& node = model.nodes[static_cast<size_t>(n)];
    // World matrices are computed anew for each joint, because the parent may have been moved a
    // moment ago; a list made before the loop would be out of date.
    const Mat4 parentWorld =
        node.parent < 0 ? Mat4::Identity() : model.NodeWorldMatrices()[static_cast<size_t>(node.parent)];
    // World = parent world x local, so local = inverse parent world x world.
    node.SetLocalMatrix(parentWorld.Inverse() * target);
  }
}

TEST(GltfFile, RealSkinnedModelBakesInRestPoseToItsOwnVertices) {
  if (!fs::exists(kRobot)) GTEST_SKIP() << kRobot << " not present";
  const ModelFile model = LoadGltf(kRobot);
  // These counts belong to this one model; a different file under the same name would fail here
  // first.
  EXPECT_EQ(model.meshes.size(), 19u);
  ASSERT_EQ(model.skins.size(), 4u);
  EXPECT_EQ(model.skins[0].joints.size(), 43u);
  ASSERT_EQ(model.animations.size(), 14u);
  EXPECT_EQ(model.animations[0].name, "Dance");
  EXPECT_GT(model.animations[0].length, 0.5f);
  int triangles = 0;
  for (const auto& mesh : model.meshes) triangles += mesh->TriangleCount();
  EXPECT_EQ(triangles, 3237);

  int bakedMeshes = 0;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    // Just the nodes that have both a mesh and a skin can be baked.
    if (model.nodes[n].mesh < 0 || model.nodes[n].skin < 0) continue;
    const MeshData& mesh = *model.meshes[static_cast<size_t>(model.nodes[n].mesh)];
    const ModelSkin& skin = model.skins[static_cast<size_t>(model.nodes[n].skin)];
    ASSERT_FALSE(mesh.boneWeights.empty());
    // The mesh carries its own copy of the skin's matrices, so SkinMesh needs the mesh and the
    // bones and no skin.
    ASSERT_EQ(mesh.bindposes, skin.inverseBindMatrices);

    // The file's own node pose is not its bind pose (the body leans), so the joints are put
    // into the rest pose through their local transforms first; the bake then reads the node
    // world matrices like a renderer reads its bones.
    ModelFile rest = model;
    // Works on a copy, since the untouched model is needed again for the file's own pose at the
    // end of the loop.
    PoseToBindPose(rest, skin, model.NodeWorldMatrices()[n]);
    const std::vector<Mat4> world = rest.NodeWorldMatrices();
    std::vector<Mat4> bones;
    // Joints are put in the skin's order, which the mesh's bone indices refer to; the order of the
    // nodes is a different one.
    for (int j : skin.joints) bones.push_back(world[static_cast<size_t>(j)]);
    const Mat4& l2w = world[n];
    // The length of each column is the scale of that axis, with the rotation taken out.
    const Vec3 lossy{l2w.GetColumn3(0).Magnitude(), l2w.GetColumn3(1).Magnitude(), l2w.GetColumn3(2).Magnitude()};
    // Tolerances are multiplied by the diagonal of the mesh, so a large and a small mesh are
    // judged alike.
    const float size = mesh.GetBounds().Size().Magnitude();

    MeshData baked;
    // The mesh node's inverse matrix takes the result back from world to mesh space, where the
    // source vertices are.
    SkinMesh(mesh, bones, l2w.Inverse(), Vec3::One(), baked);
    EXPECT_LT(MaxDistance(baked.vertices, mesh.vertices), 1e-5f * size) << "node " << n;
    float worstNormal = 0;
    // The file's normals need not be exactly of length 1, so they are normalised before the
    // comparison.
    for (size_t i = 0; i < mesh.normals.size(); ++i)
      worstNormal = std::max(worstNormal, Vec3::Distance(baked.normals[i], mesh.normals[i].Normalized()));
    EXPECT_LT(worstNormal, 1e-4f) << "node " << n;

    // With the renderer's lossy scale (100 here) the same pose comes out scaled by it.
    SkinMesh(mesh, bones, l2w.Inverse(), lossy, baked);
    std::vector<Vec3> scaled;
    for (const Vec3& v : mesh.vertices) scaled.push_back(Vec3::Scale(v, lossy));
    EXPECT_NEAR(lossy.x, 100.0f, 1e-3f);
    // Baked vertices are now about 100 times as large, and so is their rounding error; the
    // tolerance grows with them.
    EXPECT_LT(MaxDistance(baked.vertices, scaled), 1e-5f * size * lossy.x) << "node " << n;

    // In the file's own pose the hands move away from their bind positions.
    const std::vector<Mat4> filePose = model.NodeWorldMatrices();
    for (size_t b = 0; b < bones.size(); ++b) bones[b] = filePose[static_cast<size_t>(skin.joints[b])];
    SkinMesh(mesh, bones, filePose[n].Inverse(), Vec3::One(), baked);
    // The opposite check: had SkinMesh ignored the bones and copied the vertices, the comparisons
    // with unit scale above would still pass, but this one would fail.
    EXPECT_GT(MaxDistance(baked.vertices, mesh.vertices), 0.1f * size) << "node " << n;
    ++bakedMeshes;
  }
  // Guards against a loop that skips every node and so checks nothing.
  EXPECT_EQ(bakedMeshes, 4);
}

TEST(GltfFile, RealStaticModelLoads) {
  if (!fs::exists(kCesium)) GTEST_SKIP() << kCesium << " not present";
  const ModelFile model = LoadGltf(kCesium);
  ASSERT_EQ(model.meshes.size(), 1u);
  const MeshData& mesh = *model.meshes[0];
  EXPECT_EQ(mesh.TriangleCount(), 4672);
  EXPECT_EQ(mesh.uv.size(), mesh.vertices.size());
  EXPECT_EQ(mesh.normals.size(), mesh.vertices.size());
  EXPECT_TRUE(mesh.boneWeights.empty());
  EXPECT_TRUE(model.skins.empty());
  // The root's matrix turns the model from +Z up to +Y up: -90 degrees about x.
  const std::vector<Mat4> world = model.NodeWorldMatrices();
  ASSERT_EQ(model.nodes.size(), 2u);
  // Node 0 is the child of node 1: a parent may come after its child in the list, so code that
  // walks the nodes in index order cannot count on parents being done.
  EXPECT_EQ(model.nodes[0].parent, 1);
  EXPECT_TRUE(ApproxEqual(world[0], Mat4::Rotate(Quat::AngleAxis(-90, {1, 0, 0}))));
}

// --- Malformed input. ---

std::string Base64(const std::vector<uint8_t>& data) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes make 24 bits, read out as four digits of 6 bits. A last group of one or two bytes
  // is filled up with zero bits and its missing digits become "=": the single byte 0x4D gives 19,
  // 16 and then two signs, "TQ==".
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) v |= data[i + 2];
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? table[v & 63] : '=';
  }
  return out;
}

// Builds a text glTF whose one buffer is a data URI; each Add appends a buffer view and an
// accessor over the given values.
struct GltfJson {
  // Holds what a valid file needs apart from the buffer, which Finish adds once the number of
  // bytes is known. Tests put meshes, nodes and the like straight into this document.
  json doc = {{"asset", {{"version", "2.0"}}}, {"bufferViews", json::array()}, {"accessors", json::array()}};
  std::vector<uint8_t> bin;

  template <typename T>
  int Add(const std::vector<T>& values, int componentType, const char* type) {
    // Numbers per element: 1 for SCALAR, 16 for MAT4, and otherwise the digit at the end of the
    // name, so "VEC3" gives 3. Other matrix types are not supported here.
    const size_t per = std::string(type) == "SCALAR" ? 1 : std::string(type) == "MAT4" ? 16 : type[3] - '0';
    while (bin.size() % 4) bin.push_back(0);
    // The offset is taken after the padding above, which starts each view at a multiple of four,
    // as float data requires. Twelve floats would end at 48 and need none, while three 16-bit
    // indices after 36 bytes end at 42 and move the next view to 44.
    doc["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", values.size() * sizeof(T)}});
    // The values are copied as they lie in memory, which matches glTF's little-endian order on a
    // little-endian machine.
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    bin.insert(bin.end(), p, p + values.size() * sizeof(T));
    doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                                {"componentType", componentType},
                                {"count", values.size() / per},
                                {"type", type}});
    // Each call adds one view and one accessor, so both have the same index, counted from 0 in the
    // order of the calls. The builders below rely on that when they write such numbers out.
    return static_cast<int>(doc["accessors"].size() - 1);
  }

  json Finish() {
    while (bin.size() % 4) bin.push_back(0);
    // To be called after the last Add: the length and the encoded bytes are fixed here. The
    // outermost braces make a list with one buffer in it.
    doc["buffers"] = {{{"byteLength", bin.size()}, {"uri", "data:application/octet-stream;base64," + Base64(bin)}}};
    return doc;
  }
};

// One triangle: accessor 0 holds three float positions, accessor 1 unsigned short indices.
json TriangleGltf(std::vector<uint16_t> indices = {0, 1, 2}) {
  GltfJson g;
  g.Add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3");
  g.Add(indices, 5123, "SCALAR");
  // The 0 and the 1 in the primitive are the accessors from the two calls above, positions first.
  g.doc["meshes"] = {{{"name", "tri"}, {"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}};
  g.doc["nodes"] = {{{"mesh", 0}}};
  g.doc["scenes"] = {{{"nodes", {0}}}};
  g.doc["scene"] = 0;
  return g.Finish();
}

ModelFile LoadJson(const json& j, const fs::path& baseDir = {}) {
  // The name "bad.gltf" is what the error tests look for at the start of a message. With no base
  // folder given, the document has to carry its own data.
  return LoadGltfFromMemory(Bytes(j.dump()), "bad.gltf", baseDir);
}

TEST(GltfFile, HandWrittenTriangleLoads) {
  const ModelFile model = LoadJson(TriangleGltf());
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0]->vertices.size(), 3u);
  // The document has no normals. The edges run along x and y, and their cross product is (0, 0,
  // 1).
  EXPECT_EQ(model.meshes[0]->normals[0], Vec3(0, 0, 1));
  EXPECT_TRUE(model.meshes[0]->uv.empty());
}

// A triangle skinned to two joints with byte joints and normalised byte weights, drawn by
// node 0 and node 4 with skin 0 and by node 3 with skin 1 (other bind poses).
json SkinnedTriangleGltf(uint8_t lastJoint = 1) {
  GltfJson g;
  g.Add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3");
  // Four joint numbers per vertex. The last vertex takes its joint from the parameter, so a test
  // can name one that the skin does not have.
  g.Add(std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, lastJoint, 0, 0, 0}, 5121, "VEC4");
  // The second vertex has 128 + 127 = 255, so its weights add up to 1 once they are divided by
  // 255.
  const int weights = g.Add(std::vector<uint8_t>{255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0}, 5121, "VEC4");
  // Marks the bytes as fractions of 255; without it they would count as plain integers.
  g.doc["accessors"][weights]["normalized"] = true;
  std::vector<float> ibm0(32, 0), ibm1(32, 0);
  // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this fills two identity
  // matrices for each skin.
  for (int k = 0; k < 4; ++k) ibm0[k * 5] = ibm0[16 + k * 5] = ibm1[k * 5] = ibm1[16 + k * 5] = 1;
  // Matrices are stored column by column, so the translation along x is entry 12 of the second
  // one.
  ibm1[16 + 12] = 2;  // joint 1 of skin 1 bound two units further along x
  g.Add(ibm0, 5126, "MAT4");
  g.Add(ibm1, 5126, "MAT4");
  g.doc["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"JOINTS_0", 1}, {"WEIGHTS_0", 2}}}}}}}};
  // Both skins use nodes 1 and 2 as joints and differ in their matrices alone, which is what
  // forces a second mesh.
  g.doc["skins"] = {{{"joints", {1, 2}}, {"inverseBindMatrices", 3}}, {{"joints", {1, 2}}, {"inverseBindMatrices", 4}}};
  g.doc["nodes"] = {{{"mesh", 0}, {"skin", 0}},
                    {{"name", "a"}, {"children", {2}}},
                    {{"name", "b"}},
                    {{"mesh", 0}, {"skin", 1}},
                    {{"mesh", 0}, {"skin", 0}}};
  return g.Finish();
}

TEST(GltfFile, SkinnedPrimitiveWithByteWeightsAndMeshSharedBySkins) {
  const ModelFile model = LoadJson(SkinnedTriangleGltf());
  ASSERT_EQ(model.meshes.size(), 2u);  // the mesh, and its copy for skin 1
  // Bind poses are kept in the mesh, so a mesh can serve just one skin. Nodes 0 and 4 both use
  // skin 0 and share the original, while node 3 gets the copy.
  EXPECT_EQ(model.nodes[0].mesh, 0);
  EXPECT_EQ(model.nodes[4].mesh, 0);
  EXPECT_EQ(model.nodes[3].mesh, 1);
  // The copy needs its own entry in the material list, which runs parallel to the meshes.
  EXPECT_EQ(model.submeshMaterials.size(), 2u);
  EXPECT_EQ(model.meshes[0]->bindposes, model.skins[0].inverseBindMatrices);
  EXPECT_EQ(model.meshes[1]->bindposes, model.skins[1].inverseBindMatrices);
  EXPECT_EQ(model.meshes[1]->bindposes[1], Mat4::Translate({2, 0, 0}));
  const SkinWeight& w = model.meshes[0]->boneWeights[1];
  EXPECT_EQ(w.boneIndex, (std::array<int32_t, 4>{1, 0, 0, 0}));
  EXPECT_FLOAT_EQ(w.weight[0], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(w.weight[1], 127.0f / 255.0f);
  EXPECT_EQ(model.nodes[2].parent, 1);
  // Node 2 is missing because it is a child of node 1.
  EXPECT_EQ(model.roots, (std::vector<int>{0, 1, 3, 4}));  // no scene: the parentless nodes

  // Two joints allow the numbers 0 and 1. Which skin applies is known from the node that draws the
  // mesh, so the error names the node as well.
  EXPECT_NE(ErrorOf([] {
              LoadJson(SkinnedTriangleGltf(2));
            }).find("node 0: mesh 0 vertex 2 uses joint 2, but skin 0 has 2 joints"),
            std::string::npos);
}

TEST(GltfFile, AnimationTracksPerInterpolation) {
  GltfJson g;
  g.Add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3");
  const int times = g.Add(std::vector<float>{0, 2}, 5126, "SCALAR");
  const int moves = g.Add(std::vector<float>{0, 0, 0, 4, 0, 0}, 5126, "VEC3");
  // Cubic spline keys: (in-tangent, value, out-tangent) per time.
  const float h = std::sqrt(0.5f);
  // Two keys of three quaternions each. The tangents are filled with 9, so one taken for a value
  // would give a wildly wrong rotation. The values are the identity and (0, 0, h, h), a quarter
  // turn about z, as h is the sine and cosine of 45 degrees.
  const int turns =
      g.Add(std::vector<float>{9, 9, 9, 9, 0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, h, h, 9, 9, 9, 9}, 5126, "VEC4");
  g.doc["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}};
  g.doc["nodes"] = {{{"mesh", 0}}};
  g.doc["animations"] = {{{"name", "Wave"},
                          {"samplers",
                           {{{"input", times}, {"output", moves}},
                            {{"input", times}, {"output", moves}, {"interpolation", "STEP"}},
                            {{"input", times}, {"output", turns}, {"interpolation", "CUBICSPLINE"}}}},
                          {"channels",
                           {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                            {{"sampler", 1}, {"target", {{"node", 0}, {"path", "scale"}}}},
                            {{"sampler", 2}, {"target", {{"node", 0}, {"path", "rotation"}}}},
                            {{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}}}}};
  const ModelFile model = LoadJson(g.Finish());
  ASSERT_EQ(model.animations.size(), 1u);
  const ModelAnimation& anim = model.animations[0];
  EXPECT_EQ(anim.name, "Wave");
  // The length is the time of the last key.
  EXPECT_EQ(anim.length, 2.0f);
  ASSERT_EQ(anim.tracks.size(), 3u);  // the morph weights channel is skipped
  EXPECT_EQ(anim.tracks[0].path, TrackPath::Translation);
  // Time 0.5 is a quarter of the way from 0 to 2, so x is 4 / 4 = 1. Times before the first or
  // after the last key give that key's value.
  EXPECT_EQ(anim.tracks[0].SampleVector(0.5f), Vec3(1, 0, 0));
  EXPECT_EQ(anim.tracks[0].SampleVector(-1), Vec3(0, 0, 0));
  EXPECT_EQ(anim.tracks[0].SampleVector(5), Vec3(4, 0, 0));
  EXPECT_EQ(anim.tracks[1].path, TrackPath::Scale);
  // STEP holds a key until the next one is reached, so just before time 2 the value is still the
  // first.
  EXPECT_EQ(anim.tracks[1].SampleVector(1.9f), Vec3(0, 0, 0));
  // One rotation per key: the tangents are not kept.
  ASSERT_EQ(anim.tracks[2].rotations.size(), 2u);
  EXPECT_TRUE(ApproxEqual(anim.tracks[2].SampleRotation(2), Quat::AngleAxis(90, {0, 0, 1})));
  EXPECT_TRUE(ApproxEqual(anim.tracks[2].SampleRotation(1), Quat::AngleAxis(45, {0, 0, 1})));
}

TEST(GltfFile, MalformedFilesGiveClearErrors) {
  const struct {
    const char* name;
    // Gets a fresh valid triangle and spoils one thing in it, or puts another document in its
    // place.
    std::function<void(json&)> change;
    // A part of the expected text. It names the mesh, accessor, view or node at fault, so that the
    // user can find the place in the file.
    const char* message;
  } cases[] = {
      {"index out of range",
       [](json& j) {
         // Three vertices allow the indices 0 to 2, so 3 is the first one past the end, and it
         // stands at position 2 of the list.
         j = TriangleGltf({0, 1, 3});
       },
       "mesh 0 primitive 0: index 3 at position 2 is out of range (3 vertices)"},
      {"no positions", [](json& j) { j["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); },
       "mesh 0 primitive 0 has no positions"},
      {"accessor past its view", [](json& j) { j["accessors"][0]["count"] = 4; },
       "mesh 0 primitive 0 POSITION: accessor 0 is out of bounds"},
      {"accessor offset past its view", [](json& j) { j["accessors"][0]["byteOffset"] = 4000000000u; },
       "accessor 0 is out of bounds"},
      {"view past its buffer", [](json& j) { j["bufferViews"][1]["byteLength"] = 100; }, "out of bounds of buffer 0"},
      {"accessor index", [](json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 7; },
       "accessor 7 out of range (2 accessors)"},
      {"wrong type", [](json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 1; },
       "accessor 1 has type SCALAR"},
      {"lines", [](json& j) { j["meshes"][0]["primitives"][0]["mode"] = 1; },
       "mesh 0 primitive 0 has mode 1; only triangle lists"},
      {"indices not triples",
       [](json& j) {
         j = TriangleGltf({0, 1, 2, 0});
       },
       "has 4 indices, not a multiple of three"},
      {"stride", [](json& j) { j["bufferViews"][0]["byteStride"] = 8; }, "byte stride 8 is smaller than its 12-byte"},
      // The parser would read these as 0.
      {"negative accessor offset", [](json& j) { j["accessors"][0]["byteOffset"] = -12; },
       "accessor 0: byteOffset is -12, not a whole number of bytes"},
      {"fractional accessor offset", [](json& j) { j["accessors"][1]["byteOffset"] = 1.5; },
       "accessor 1: byteOffset is 1.5, not a whole number"},
      {"huge accessor offset", [](json& j) { j["accessors"][0]["byteOffset"] = 1e300; },
       "accessor 0: byteOffset is 1e+300, not a whole number"},
      {"negative view offset", [](json& j) { j["bufferViews"][1]["byteOffset"] = -12; },
       "buffer view 1: byteOffset is -12, not a whole number"},
      {"text view offset", [](json& j) { j["bufferViews"][0]["byteOffset"] = "0"; },
       "buffer view 0: byteOffset is \"0\", not a whole number"},
      {"negative stride", [](json& j) { j["bufferViews"][0]["byteStride"] = -12; },
       "buffer view 0: byteStride is -12, not a whole number"},
      {"sparse",
       [](json& j) {
         // Names views that exist, so the error comes from the accessor being sparse and not from
         // a bad index.
         j["accessors"][0]["sparse"] = {
             {"count", 1}, {"indices", {{"bufferView", 1}, {"componentType", 5123}}}, {"values", {{"bufferView", 0}}}};
       },
       "accessor 0 is sparse"},
      {"draco",
       [](json& j) {
         j["extensionsUsed"] = {"KHR_draco_mesh_compression"};
         // Listing the extension as required is what makes the file unreadable without it.
         j["extensionsRequired"] = {"KHR_draco_mesh_compression"};
       },
       "requires extension KHR_draco_mesh_compression"},
      {"joints alone", [](json& j) { j["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = 1; },
       "has only one of JOINTS_0 and WEIGHTS_0"},
      {"node cycle",
       [](json& j) {
         // Each node is the child of the other, so neither is a root, and a walk up the parents
         // would not end.
         j["nodes"] = {{{"mesh", 0}, {"children", {1}}}, {{"children", {0}}}};
       },
       "is part of a cycle"},
      {"two parents",
       [](json& j) {
         // A node has a single parent index, so a second parent could not be stored and its world
         // matrix would be ambiguous.
         j["nodes"] = {{{"children", {2}}}, {{"children", {2}}}, {{"mesh", 0}}};
       },
       "node 2 is a child of both node 0 and node 1"},
      {"child index", [](json& j) { j["nodes"][0]["children"] = {9}; }, "node 0: child 9 out of range"},
      {"mesh index", [](json& j) { j["nodes"][0]["mesh"] = 3; }, "node 0: mesh 3 out of range"},
      {"matrix size",
       [](json& j) {
         j["nodes"][0]["matrix"] = {1, 0, 0};
       },
       "matrix has 3 numbers"},
      {"skin joint",
       [](json& j) {
         j["skins"] = {{{"joints", {5}}}};
       },
       "skin 0: joint node 5 out of range"},
      {"buffer length", [](json& j) { j["buffers"][0]["byteLength"] = 1000; }, "bad.gltf: invalid glTF"},
      {"no asset", [](json& j) { j.erase("asset"); }, "bad.gltf: invalid glTF"},
      {"animation target",
       [](json& j) {
         j["animations"] = {{{"channels", {{{"sampler", 0}, {"target", {{"node", 4}, {"path", "rotation"}}}}}},
                             {"samplers", {{{"input", 1}, {"output", 0}}}}}};
       },
       "animation 0 channel 0: target node 4 out of range"},
  };
  for (const auto& c : cases) {
    // Starting again from the valid document means that the error can come from this case's change
    // alone.
    json j = TriangleGltf();
    c.change(j);
    const std::string error = ErrorOf([&] { LoadJson(j); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    // Whatever the mistake, the message begins with the file's name.
    EXPECT_EQ(error.rfind("bad.gltf: ", 0), 0u) << c.name << ": " << error;
  }
  // A key spelled with an escape is the same key to the parser.
  json j = TriangleGltf();
  j["bufferViews"][0]["stride"] = -12;
  std::string text = j.dump();
  text.replace(text.find("\"stride\""), 8, "\"byt\\u0065Stride\"");
  EXPECT_NE(ErrorOf([&] { LoadGltfFromMemory(Bytes(text), "bad.gltf"); }).find("byteStride is -12"), std::string::npos)
      << text;
}

TEST(GltfFile, NotGltfMissingAndTruncatedFiles) {
  EXPECT_EQ(ErrorOf([] { LoadGltf("no/such/model.glb"); }), "no/such/model.glb: file not found");
  // The kind of file is told from its first bytes, not from the extension, so the message speaks
  // of the content. Empty input is treated the same way.
  EXPECT_EQ(ErrorOf([] { LoadGltfFromMemory(Bytes("solid cube\nfacet"), "cube.stl"); }),
            "cube.stl: not a glTF file (no binary glTF header and no JSON object)");
  EXPECT_EQ(ErrorOf([] { LoadGltfFromMemory({}, "empty.glb"); }),
            "empty.glb: not a glTF file (no binary glTF header and no JSON object)");

  const SkinnedFixture f;
  const std::vector<GlbMesh> entries = f.Entries();
  const std::vector<uint8_t> glb = EncodeGlb(entries);
  EXPECT_NE(ErrorOf([&] {
              // The header states the length of the whole file, so a cut is noticed by comparing
              // it with the bytes at hand, before any content is read.
              LoadGltfFromMemory(std::span(glb).first(glb.size() - 4), "cut.glb");
            }).find("cut.glb: truncated binary glTF: the header gives"),
            std::string::npos);
  // Every shorter prefix fails cleanly (AddressSanitizer watches the reads).
  for (size_t n = 0; n < glb.size(); ++n)
    EXPECT_THROW(LoadGltfFromMemory(std::span(glb).first(n), "cut.glb"), MeshFileError) << n;
}

TEST(GltfFile, CorruptedBytesLoadOrFailCleanly) {
  const SkinnedFixture f;
  const std::vector<GlbMesh> entries = f.Entries();
  const std::vector<uint8_t> glb = EncodeGlb(entries);
  int failures = 0, loads = 0;
  // Digits become large numbers (counts, offsets, indices); the others break the syntax or
  // the container; every byte of the file is tried.
  for (const uint8_t replacement : {uint8_t{'9'}, uint8_t{'-'}, uint8_t{'"'}, uint8_t{0xFF}}) {
    for (size_t i = 0; i < glb.size(); ++i) {
      // Writing the same value would change nothing and count the intact file as a load.
      if (glb[i] == replacement) continue;
      std::vector<uint8_t> bad = glb;
      bad[i] = replacement;
      try {
        const ModelFile model = LoadGltfFromMemory(bad, "corrupt.glb");
        // A damaged file may still load, for instance when a coordinate changed, but then its
        // meshes have to be consistent. An exception other than MeshFileError is not caught here
        // and fails the test.
        for (const auto& mesh : model.meshes) mesh->Validate();
        ++loads;
      } catch (const MeshFileError&) {
        ++failures;
      }
    }
  }
  // Both outcomes have to occur, otherwise the loop would have tested just one of the two paths.
  EXPECT_GT(failures, 0);
  EXPECT_GT(loads, 0);
}

TEST(GltfFile, ExternalBuffersOnlyFromTheModelsFolder) {
  const fs::path root = fs::temp_directory_path() / "ragslice_gltf_scope";
  fs::remove_all(root);
  fs::create_directories(root / "model");
  // Nine floats are 36 bytes, the byteLength that gltfWithUri gives. Both files hold the same
  // valid data, so a refusal can come from the place of a file alone.
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (const fs::path& p : {root / "model" / "inside.bin", root / "outside.bin"})
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(positions), sizeof positions);

  auto gltfWithUri = [](const std::string& uri) {
    json j = TriangleGltf();
    j["buffers"] = {{{"byteLength", 36}, {"uri", uri}}};
    // The file holds positions and no indices, so the index accessor and its view have to go; the
    // three positions in order then form the triangle.
    j["meshes"][0]["primitives"][0].erase("indices");
    j["bufferViews"].erase(1);
    j["accessors"].erase(1);
    return j;
  };
  auto load = [&](const std::string& uri) {
    const fs::path file = root / "model" / "model.gltf";
    // Rewrites the same model file for each URI; the temporary stream is closed before LoadGltf
    // opens it.
    std::ofstream(file) << gltfWithUri(uri).dump();
    return LoadGltf(file);
  };
  // The allowed case comes first: it shows that the document itself is sound, so the failures
  // below are due to their URIs.
  EXPECT_EQ(load("inside.bin").meshes[0]->vertices.size(), 3u);
  for (const std::string& uri :
       std::vector<std::string>{"../outside.bin", (root / "outside.bin").string(), "%2E%2E/outside.bin"})
    EXPECT_NE(ErrorOf([&] { load(uri); }).find("invalid glTF"), std::string::npos) << uri;
  // From memory without a folder nothing outside the bytes is read.
  EXPECT_NE(ErrorOf([&] { LoadJson(gltfWithUri("inside.bin")); }).find("invalid glTF"), std::string::npos);
  // The same document loads once it is given a folder to resolve names in.
  EXPECT_EQ(LoadJson(gltfWithUri("inside.bin"), root / "model").meshes.size(), 1u);
  fs::remove_all(root);
}

// The bytes of one model's files, each file counted every time a buffer or image names it, are
// capped together as one file is; a file named several times is read once.
TEST(GltfFile, ModelFilesShareOneByteBudget) {
  const fs::path root = fs::temp_directory_path() / "ragslice_gltf_budget";
  fs::remove_all(root);
  fs::create_directories(root);
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::ofstream(root / "tri angle.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(positions), sizeof positions);
  json j = TriangleGltf();
  j["meshes"][0]["primitives"][0].erase("indices");
  // The second view reads buffer 2, so the second primitive gets its vertices through the third
  // spelling of the name.
  j["bufferViews"] = {{{"buffer", 0}, {"byteLength", 36}}, {{"buffer", 2}, {"byteLength", 36}}};
  j["accessors"][1] = j["accessors"][0];
  // The accessor is a copy of the first apart from its view: the same three positions by another
  // route.
  j["accessors"][1]["bufferView"] = 1;
  j["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 1}}}});
  // One file under three spellings, each buffer filled with its bytes.
  j["buffers"] = {{{"byteLength", 36}, {"uri", "tri angle.bin"}},
                  {{"byteLength", 36}, {"uri", "tri%20angle.bin"}},
                  {{"byteLength", 36}, {"uri", "tri+angle.bin"}}};
  std::ofstream(root / "shared.gltf") << j.dump();
  const ModelFile shared = LoadGltf(root / "shared.gltf");
  ASSERT_EQ(shared.meshes[0]->vertices.size(), 6u);
  // The two primitives are joined into one mesh, so vertex 4 is vertex 1 of the second triangle,
  // at (1, 0, 0). Zeros there would mean that the third buffer was not filled.
  EXPECT_EQ(shared.meshes[0]->vertices[4], Vec3(1, 0, 0));

  // A sparse file of 1 GiB beside a small one takes the model past the cap: refused before a byte
  // of it is read.
  std::ofstream(root / "huge.bin").close();
  fs::resize_file(root / "huge.bin", uintmax_t{1} << 30);
  // The huge file alone reaches 1 << 30 = 1073741824 bytes, exactly the cap; the two small buffers
  // of 36 bytes each take the sum past it.
  j["buffers"][1] = {{"byteLength", uintmax_t{1} << 30}, {"uri", "huge.bin"}};
  std::ofstream(root / "huge.gltf") << j.dump();
  EXPECT_NE(
      ErrorOf([&] { LoadGltf(root / "huge.gltf"); }).find("more than the 1073741824 bytes accepted for one model"),
      std::string::npos);
  fs::remove_all(root);
}

TEST(GltfFile, HostileFilesAreRefusedBeforeTheyCostMuch) {
  // JSON nested thousands of levels deep would overflow the stack of the parser.
  std::string deep = R"({"asset":{"version":"2.0"},"extras":)";
  for (int i = 0; i < 16000; ++i) deep += "[";
  for (int i = 0; i < 16000; ++i) deep += "]";
  deep += "}";
  EXPECT_NE(ErrorOf([&] { LoadGltfFromMemory(Bytes(deep), "deep.gltf"); }).find("JSON nests deeper than"),
            std::string::npos);
  // Brackets inside strings are text, not nesting.
  json text = TriangleGltf();
  // A check that counts brackets without following the quotes would see 5000 levels here.
  text["extras"] = {{"note", std::string(5000, '[')}};
  EXPECT_NO_THROW(LoadJson(text));

  // Accessors without a buffer view read as zeros and cost nothing to store:
  // four primitives of 100 million vertices each in a few hundred bytes.
  json zeros = {{"asset", {{"version", "2.0"}}}, {"accessors", json::array()}, {"meshes", json::array()}};
  json primitives = json::array();
  for (int p = 0; p < 4; ++p) {
    // No bufferView is given, so no bounds check against a buffer can catch the count. At 12 bytes
    // per position each accessor asks for 108 million bytes, 432 million for the four.
    zeros["accessors"].push_back({{"componentType", 5126}, {"count", 9000000}, {"type", "VEC3"}});
    primitives.push_back({{"attributes", {{"POSITION", p}}}});
  }
  zeros["meshes"].push_back({{"primitives", primitives}});
  const std::string error = ErrorOf([&] { LoadJson(zeros); });
  // The limit is tied to the size of the file, so the request is turned down even though each
  // count is a valid number.
  EXPECT_NE(error.find("more than a file of this size can hold"), std::string::npos) << error;
}

}  // namespace
}  // namespace core
