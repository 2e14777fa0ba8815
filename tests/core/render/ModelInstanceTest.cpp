/*
 * Builds a small model in memory, passes it through the .glb encoder and loader, and instantiates
 * the result as scene objects. The first test follows nodes, renderers, bones and materials from
 * the loaded model into the scene, then bakes the leg at rest and with a bent knee. The second
 * damages one index at a time and expects a throw that leaves no objects behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/mesh/GltfFile.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "core/render/ModelInstance.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "tests/core/render/RenderTestUtil.h"
#include "tests/support/TestWorld.h"

using namespace core;
using render_test::ExpectNear;
using testing_support::TestWorld;

namespace {

// A two-bone strip ("Hip" at the origin, "Knee" one unit up, bound at the
// origin) and a static triangle, written as one .glb and read back.
ModelFile TwoMeshModel() {
  auto skinned = std::make_shared<MeshData>("leg");
  skinned->vertices = {{0, 0.5f, 0}, {0, 1.5f, 0}, {0.5f, 1.5f, 0}};
  skinned->normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  // hip sets only its weight and keeps the default bone indices; knee has to name bone 1.
  SkinWeight hip, knee;
  hip.weight = {1, 0, 0, 0};
  knee.boneIndex = {1, 0, 0, 0};
  knee.weight = {1, 0, 0, 0};
  skinned->boneWeights = {hip, knee, knee};
  // Each bind pose undoes its bone's rest position: Knee rests at y = 1, so its matrix moves
  // points down by 1.
  skinned->bindposes = {Mat4::Identity(), Mat4::Translate({0, -1, 0})};
  skinned->SetTriangles({0, 1, 2}, 0);
  auto plain = std::make_shared<MeshData>("plate");
  plain->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  plain->SetTriangles({0, 2, 1}, 0);
  // The last list gives each bone's parent by index: -1 makes Hip a root, 0 puts Knee under Hip.
  const GlbMesh meshes[] = {{skinned, {"Hip", "Knee"}, {-1, 0}}, {plain, {}, {}}};
  const std::vector<uint8_t> bytes = EncodeGlb(meshes, "legs.glb");
  ModelFile model = LoadGltfFromMemory(bytes, "legs.glb");
  // The root is later expected to be called "legs", this path without its folder and extension.
  model.source = "assets/legs.glb";
  return model;
}

}  // namespace

TEST(InstantiateModel, BuildsTheHierarchyWithRenderersAndResolvedBones) {
  TestWorld world;
  const ModelFile model = TwoMeshModel();
  SceneObject& holder = CreateObject("Holder");
  const ModelInstance inst = InstantiateModel(model, &holder.transform());
  ASSERT_NE(inst.root, nullptr);
  EXPECT_EQ(inst.root->Name(), "legs");
  EXPECT_EQ(inst.root->transform().Parent(), &holder.transform());
  ASSERT_EQ(inst.nodes.size(), model.nodes.size());
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    ASSERT_NE(inst.nodes[i], nullptr);
    // inst.nodes runs parallel to model.nodes, so looking up a node's path must lead to the object
    // at the same index.
    EXPECT_EQ(inst.root->transform().Find(ModelNodePath(model, static_cast<int>(i))), &inst.nodes[i]->transform());
  }

  auto skinned = inst.root->GetComponentsInChildren<SkinnedMeshRenderer>();
  auto plain = inst.root->GetComponentsInChildren<MeshRenderer>();
  ASSERT_EQ(skinned.size(), 1u);
  // Only the plate counts here; the skinned renderer isn't found as a MeshRenderer.
  ASSERT_EQ(plain.size(), 1u);
  SkinnedMeshRenderer& leg = *skinned[0];
  ASSERT_EQ(leg.bones().size(), 2u);
  EXPECT_EQ(leg.bones()[0]->sceneObject().Name(), "Hip");
  EXPECT_EQ(leg.bones()[1]->sceneObject().Name(), "Knee");
  EXPECT_EQ(leg.bones()[1]->Parent(), leg.bones()[0].Get());
  EXPECT_EQ(leg.rootBone().Get(), leg.bones()[0].Get());
  EXPECT_EQ(leg.sharedMesh(), model.meshes[0]);  // shared, not copied
  ASSERT_EQ(leg.sharedMaterials().size(), 1u);
  EXPECT_EQ(leg.sharedMaterials()[0]->Name(), "Default Material");
  EXPECT_EQ(plain[0]->sceneObject().GetComponent<MeshFilter>()->sharedMesh()->vertices.size(), 3u);

  // In the file's rest pose the bake gives the mesh's own vertices; turning
  // the knee moves the vertices it carries.
  MeshData baked;
  leg.BakeMesh(baked);
  for (size_t i = 0; i < baked.vertices.size(); ++i) ExpectNear(baked.vertices[i], leg.sharedMesh()->vertices[i]);
  leg.bones()[1]->SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  leg.BakeMesh(baked);
  ExpectNear(baked.vertices[0], {0, 0.5f, 0});
  // Relative to the knee at (0, 1, 0) the vertex is (0.5, 0.5); a 90 degree turn makes that (-0.5,
  // 0.5), which is (-0.5, 1.5) from the origin.
  ExpectNear(baked.vertices[2], {-0.5f, 1.5f, 0});
}

TEST(InstantiateModel, RejectsIndicesOutOfRange) {
  TestWorld world;
  ModelFile model = TwoMeshModel();
  model.nodes[0].mesh = 7;
  EXPECT_THROW(InstantiateModel(model), std::invalid_argument);
  // Starts from a fresh model so that the bad joint is the only fault left.
  model = TwoMeshModel();
  model.skins[0].joints.push_back(99);
  EXPECT_THROW(InstantiateModel(model), std::invalid_argument);
  EXPECT_TRUE(Engine::AllObjects().empty());  // nothing half-built
}
