#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "tests/core/render/RenderTestUtil.h"
#include "tests/support/TestWorld.h"

using namespace core;
using render_test::ExpectNear;
using testing_support::TestWorld;

namespace {

SkinWeight Weights(int b0, float w0, int b1 = 0, float w1 = 0) {
  SkinWeight w;
  w.boneIndex = {b0, b1, 0, 0};
  w.weight = {w0, w1, 0, 0};
  return w;
}

// Rig: "Upper" at the origin, its child "Lower" one unit up; the mesh was
// bound with the renderer at the origin, so a bind pose is the bone's
// world-to-local at bind. Vertices (bind = world at bind):
//   0 (0, 0.5, 0) on Upper; 1 (0, 1.5, 0) and 2 (0.5, 1.5, 0) on Lower;
//   3 (0.2, 1, 0) half and half; 4 (0, 0, 1) without weights.
struct TwoBoneRig {
  SceneObject& rig = CreateObject("Rig");
  SceneObject& upper = CreateObject("Upper", &rig.transform());
  SceneObject& lower = CreateObject("Lower", &upper.transform());
  SceneObject& body = CreateObject("Body", &rig.transform());
  SkinnedMeshRenderer& renderer = body.AddComponent<SkinnedMeshRenderer>();
  std::shared_ptr<MeshData> mesh = std::make_shared<MeshData>("body");

  TwoBoneRig() {
    lower.transform().SetLocalPosition({0, 1, 0});
    mesh->vertices = {{0, 0.5f, 0}, {0, 1.5f, 0}, {0.5f, 1.5f, 0}, {0.2f, 1, 0}, {0, 0, 1}};
    mesh->normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    mesh->boneWeights = {Weights(0, 1), Weights(1, 1), Weights(1, 1), Weights(0, 0.5f, 1, 0.5f), SkinWeight{}};
    mesh->SetSubMeshCount(2);
    mesh->SetTriangles({0, 1, 2}, 0);
    mesh->SetTriangles({1, 3, 4}, 1);
    mesh->bindposes = {upper.transform().WorldToLocalMatrix(), lower.transform().WorldToLocalMatrix()};
    renderer.SetSharedMesh(mesh);
    renderer.SetBones({&upper.transform(), &lower.transform()});
    renderer.SetRootBone(&upper.transform());
  }
};

// The pose with Lower turned +90 degrees about z, in world space, by hand:
// about Lower's origin (0, 1, 0), (x, y) -> (-y, x).
const Vec3 kPosed[] = {{0, 0.5f, 0}, {-0.5f, 1, 0}, {-0.5f, 1.5f, 0}, {0.1f, 1.1f, 0}};
const float kHalf = std::sqrt(0.5f);
// Upper keeps +x; Lower turns it to +y; the half-half blend of the two
// rotations is a scaled 45-degree turn, whose normal stays unit length.
const Vec3 kPosedNormals[] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {kHalf, kHalf, 0}};

}  // namespace

TEST(SkinnedMeshRenderer, BakeMeshMatchesHandComputedPoseInScaledRendererSpace) {
  TestWorld world;
  TwoBoneRig r;
  r.lower.transform().SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  // Move, turn and scale the renderer after binding: the bones alone place the
  // skinned vertices; only the output space follows the renderer.
  const Vec3 pos{1, 0, 0}, scale{2, 3, 4};
  const Quat rot = Quat::Euler(0, 90, 0);
  r.body.transform().SetLocalPosition(pos);
  r.body.transform().SetLocalRotation(rot);
  r.body.transform().SetLocalScale(scale);
  const Quat inv = Quat::Inverse(rot);

  MeshData scaled("kept name");
  r.renderer.BakeMesh(scaled);
  ASSERT_EQ(scaled.vertices.size(), 5u);
  EXPECT_EQ(scaled.name, "kept name");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(scaled.vertices[static_cast<size_t>(i)], inv * (kPosed[i] - pos));
    ExpectNear(scaled.normals[static_cast<size_t>(i)], inv * kPosedNormals[i]);
  }
  // The weightless vertex stays where the unskinned mesh is drawn.
  ExpectNear(scaled.vertices[4], {0, 0, 4});
  ExpectNear(scaled.normals[4], {0, 1, 0});
  // Back to world through position and rotation only.
  ExpectNear(r.body.transform().Position() + rot * scaled.vertices[1], kPosed[1]);

  MeshData local;
  r.renderer.BakeMesh(local, false);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Vec3 s = inv * (kPosed[i] - pos);
    ExpectNear(local.vertices[static_cast<size_t>(i)], {s.x / scale.x, s.y / scale.y, s.z / scale.z});
    ExpectNear(r.body.transform().TransformPoint(local.vertices[static_cast<size_t>(i)]), kPosed[i]);
  }
  ExpectNear(local.vertices[4], {0, 0, 1});

  // A baked pose is a plain mesh with the source's UVs and submeshes.
  EXPECT_TRUE(scaled.boneWeights.empty());
  EXPECT_TRUE(scaled.bindposes.empty());
  EXPECT_EQ(scaled.uv, r.mesh->uv);
  ASSERT_EQ(scaled.SubMeshCount(), 2);
  EXPECT_EQ(scaled.GetTriangles(1), r.mesh->GetTriangles(1));
  EXPECT_TRUE(scaled.GetBounds().Contains(scaled.vertices[2]));
}

TEST(SkinnedMeshRenderer, RestPoseBakesToMeshAndBoundsFollowThePose) {
  TestWorld world;
  TwoBoneRig r;
  MeshData baked;
  r.renderer.BakeMesh(baked);
  for (size_t i = 0; i < r.mesh->vertices.size(); ++i) ExpectNear(baked.vertices[i], r.mesh->vertices[i]);

  r.lower.transform().SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  const Bounds b = r.renderer.bounds();
  ExpectNear(b.Min(), {-0.5f, 0, 0});
  ExpectNear(b.Max(), {0.1f, 1.5f, 1});
  // Moving the renderer moves only the weightless vertex (to (3, 10, 1));
  // local bounds are in the root bone's space (Upper at (0, 10, 0)).
  r.rig.transform().SetPosition({0, 10, 0});
  r.body.transform().SetLocalPosition({3, 0, 0});
  ExpectNear(r.renderer.bounds().Min(), {-0.5f, 10, 0});
  ExpectNear(r.renderer.bounds().Max(), {3, 11.5f, 1});
  ExpectNear(r.renderer.localBounds().Min(), {-0.5f, 0, 0});
  ExpectNear(r.renderer.localBounds().Max(), {3, 1.5f, 1});
  r.renderer.SetLocalBounds(Bounds({0, 0, 0}, {2, 2, 2}));
  ExpectNear(r.renderer.bounds().Max(), {1, 11, 1});
}

TEST(SkinnedMeshRenderer, DestroyedBoneLeavesItsShareUnskinnedAndBadWeightsThrow) {
  TestWorld world;
  TwoBoneRig r;
  r.upper.transform().SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  DestroyImmediate(r.lower);  // vertices 1 and 2 lose their bone
  MeshData baked;
  r.renderer.BakeMesh(baked);
  ExpectNear(baked.vertices[0], {-0.5f, 0, 0});  // Upper still turns vertex 0
  ExpectNear(baked.vertices[1], r.mesh->vertices[1]);
  ExpectNear(baked.vertices[2], r.mesh->vertices[2]);

  r.mesh->boneWeights[0] = Weights(5, 1);  // names a bone the renderer lacks
  MeshData before("before");
  before.vertices = {{9, 9, 9}};
  EXPECT_THROW(r.renderer.BakeMesh(before), std::invalid_argument);
  EXPECT_EQ(before.vertices.size(), 1u);

  SkinnedMeshRenderer& empty = CreateObject("Empty").AddComponent<SkinnedMeshRenderer>();
  empty.BakeMesh(before);
  EXPECT_TRUE(before.vertices.empty());
  EXPECT_EQ(before.name, "before");
}

TEST(SkinnedMeshRenderer, InstantiatedRigDrivesTheCopiedBones) {
  TestWorld world;
  TwoBoneRig r;
  SceneObject& copy = Instantiate(r.rig);
  auto* renderer = copy.GetComponentInChildren<SkinnedMeshRenderer>();
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(renderer->bones().size(), 2u);
  EXPECT_EQ(renderer->bones()[1].Get(), copy.transform().Find("Upper/Lower"));
  EXPECT_EQ(renderer->rootBone().Get(), copy.transform().Find("Upper"));
  EXPECT_EQ(renderer->sharedMesh(), r.mesh);

  copy.transform().Find("Upper/Lower")->SetLocalRotation(Quat::AngleAxis(90, {0, 0, 1}));
  MeshData a, b;
  renderer->BakeMesh(a);
  r.renderer.BakeMesh(b);
  ExpectNear(a.vertices[1], kPosed[1]);
  ExpectNear(b.vertices[1], r.mesh->vertices[1]);  // the original did not move
}
