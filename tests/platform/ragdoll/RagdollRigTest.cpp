/*
 * Checks how a built ragdoll is laid out in the scene and how its skinned body follows the bones.
 * BuildRagdoll supplies the objects, BakeMesh turns the current bone pose into vertices, and these
 * are compared with the source mesh. A last test shares one mesh between two skinned bodies on the
 * same bones.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "platform/ragdoll/Ragdoll.h"
#include "tests/support/TestWorld.h"

using namespace core;
using namespace ragdoll;
using testing_support::TestWorld;

namespace {

void ExpectNear(Vec3 a, Vec3 b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(RagdollRig, NamesPathsAndRestPose) {
  TestWorld world;
  RagdollOptions opt;
  opt.rotation = Quat::Euler(0, 30, 0);
  const Ragdoll doll = BuildRagdoll("enemy", {2, 0, 1}, opt);
  EXPECT_EQ(core::Find("enemy Root/Dollrig"), doll.rig.Get());
  EXPECT_EQ(core::Find("enemy Root/Dollrig/LowerLeg.R"), &doll.Bone("LowerLeg.R"));
  EXPECT_THROW(doll.Bone("Tail"), std::invalid_argument);
  ASSERT_EQ(doll.bones.size(), HumanoidBones().size());
  for (size_t i = 0; i < doll.bones.size(); ++i) {
    const Transform& t = doll.bones[i]->transform();
    // The bones lie flat under the rig instead of nesting under their parent bones, so turning one
    // does not carry the others along.
    EXPECT_EQ(t.Parent(), &doll.rig->transform());
    // Bone heads are given in the unturned rig's space, so they are rotated first and then moved.
    // A head at (0, 1, 0) is unchanged by the turn about y and lands at (2, 1, 1).
    ExpectNear(t.Position(), Vec3(2, 0, 1) + opt.rotation * HumanoidBones()[i].head, 1e-5f);
    EXPECT_TRUE(ApproxEqual(t.Rotation(), opt.rotation));
  }
  ASSERT_TRUE(doll.body);
  EXPECT_EQ(doll.body->sceneObject().Name(), "Body");
  EXPECT_EQ(doll.body->transform().Parent(), &doll.root->transform());
  EXPECT_EQ(doll.body->rootBone().Get(), &doll.bones[0]->transform());
}

// Bones in rest pose bake to the mesh itself; a turned bone carries exactly
// the vertices weighted on it, about its joint.
TEST(RagdollRig, SkinnedBodyFollowsTheBones) {
  TestWorld world;
  RagdollOptions opt;
  opt.rotation = Quat::Euler(0, -90, 0);
  const Ragdoll doll = BuildRagdoll("player", {-3, 1, 0}, opt);
  const MeshData& mesh = *doll.body->sharedMesh();
  MeshData baked;
  doll.body->BakeMesh(baked);
  ASSERT_EQ(baked.vertices.size(), mesh.vertices.size());
  // The doll is both moved and turned, yet the bake matches the mesh, so baked vertices are in the
  // body's own space. Every 37th vertex is sampled.
  for (size_t i = 0; i < mesh.vertices.size(); i += 37) ExpectNear(baked.vertices[i], mesh.vertices[i], 1e-4f);

  const int arm = HumanoidBoneIndex("LowerArm.L");
  const Vec3 elbow = HumanoidBones()[static_cast<size_t>(arm)].head;
  const Quat bend = Quat::AngleAxis(90, Vec3::Right());
  Transform& bone = doll.bones[static_cast<size_t>(arm)]->transform();
  // The bend is applied first and the doll's turn after it, so in the body's space only the bend
  // remains.
  bone.SetRotation(opt.rotation * bend);
  doll.body->BakeMesh(baked);
  int onArm = 0, elsewhere = 0;
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const SkinWeight& w = mesh.boneWeights[i];
    // Only vertices wholly on one bone have a simple expected place; blended ones near joints are
    // skipped. Those on the arm turn about the elbow, and a vertex at the elbow itself would stay
    // put.
    if (w.weight[0] == 1.0f && w.boneIndex[0] == arm) {
      ExpectNear(baked.vertices[i], elbow + bend * (mesh.vertices[i] - elbow), 1e-4f);
      ++onArm;
    } else if (w.weight[0] == 1.0f) {
      ExpectNear(baked.vertices[i], mesh.vertices[i], 1e-4f);
      ++elsewhere;
    }
  }
  // These minimums make sure the loop really compared vertices of both kinds.
  EXPECT_GT(onArm, 100);
  EXPECT_GT(elsewhere, 1000);
}

TEST(RagdollRig, SharedMeshAndSecondBody) {
  TestWorld world;
  auto low = BuildHumanoidMesh({8, 3, 0.06f});
  RagdollOptions opt;
  opt.bodyName = "human";
  opt.mesh = low;
  opt.materials = {std::make_shared<Material>()};
  const Ragdoll doll = BuildRagdoll("enemy", {0, 0, 0}, opt);
  // Compares pointers: the body uses the very mesh passed in, not a copy.
  EXPECT_EQ(doll.body->sharedMesh(), low);
  EXPECT_EQ(doll.body->sharedMaterials().size(), 1u);

  SceneObject& collider = CreateObject("collider", &doll.body->transform());
  auto& second = AddSkinnedBody(collider, doll, low);
  EXPECT_EQ(second.bones().size(), doll.bones.size());

  auto bad = std::make_shared<MeshData>("bad");
  EXPECT_THROW(AddSkinnedBody(collider, doll, bad), std::invalid_argument);
  EXPECT_THROW(AddSkinnedBody(collider, doll, nullptr), std::invalid_argument);
}
