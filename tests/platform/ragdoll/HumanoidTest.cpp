#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/ragdoll/Humanoid.h"

using namespace core;
using namespace ragdoll;

TEST(HumanoidTest, BonesAreParentsFirstAndNamed) {
  const auto& bones = HumanoidBones();
  ASSERT_EQ(bones.size(), 11u);
  // A parent comes before its children, so one forward pass can handle the bones. For bone 0 this
  // requires a negative parent.
  for (size_t i = 0; i < bones.size(); ++i) EXPECT_LT(bones[i].parent, static_cast<int>(i));
  EXPECT_EQ(HumanoidBoneIndex("LowerArm.R"), 6);
  EXPECT_EQ(HumanoidBoneIndex("Tail"), -1);
}

TEST(HumanoidTest, MeshIsClosedSkinnedAndOutwardFacing) {
  const auto mesh = BuildHumanoidMesh();
  EXPECT_NO_THROW(mesh->Validate());
  ASSERT_EQ(mesh->normals.size(), mesh->vertices.size());
  ASSERT_EQ(mesh->uv.size(), mesh->vertices.size());
  ASSERT_EQ(mesh->boneWeights.size(), mesh->vertices.size());
  EXPECT_EQ(mesh->bindposes.size(), HumanoidBones().size());
  EXPECT_GT(mesh->TriangleCount(), 2000);
  EXPECT_LT(mesh->TriangleCount(), 10000);

  // Closed: every undirected edge used by exactly two triangles, once each way.
  const auto& t = mesh->GetTriangles(0);
  // Triangle (0, 1, 2) adds the edges 0-1, 1-2 and 2-0. A count above one means clashing winding,
  // and a missing reverse edge means a hole.
  std::map<std::pair<int, int>, int> directed;
  for (size_t i = 0; i < t.size(); i += 3)
    for (int k = 0; k < 3; ++k) ++directed[{t[i + k], t[i + (k + 1) % 3]}];
  for (const auto& [e, n] : directed) {
    EXPECT_EQ(n, 1);
    EXPECT_EQ(directed.count({e.second, e.first}), 1u);
  }
  // Outward: positive signed volume, and face normals agree with vertex normals.
  double volume = 0;
  for (size_t i = 0; i < t.size(); i += 3) {
    const Vec3 a = mesh->vertices[t[i]], b = mesh->vertices[t[i + 1]], c = mesh->vertices[t[i + 2]];
    // Signed volume of the tetrahedron from the origin to this face. Over a closed mesh the parts
    // outside cancel, leaving a positive total when the faces wind outward.
    volume += Vec3::Dot(a, Vec3::Cross(b, c)) / 6.0;
    const Vec3 face = Vec3::Cross(b - a, c - a);
    EXPECT_GE(Vec3::Dot(face, mesh->normals[t[i]] + mesh->normals[t[i + 1]] + mesh->normals[t[i + 2]]), 0.0f);
  }
  EXPECT_GT(volume, 0.01);

  // Weights: normalised, and blended near joints (some vertices carry two bones).
  int blended = 0;
  for (const SkinWeight& w : mesh->boneWeights) {
    EXPECT_NEAR(w.weight[0] + w.weight[1] + w.weight[2] + w.weight[3], 1.0f, 1e-5f);
    blended += w.weight[1] > 0.05f ? 1 : 0;
  }
  EXPECT_GT(blended, 50);
}

// The arms hang beside the torso: the torso's side below the shoulders must
// not follow them, or a swinging arm drags the body's flank out with it.
TEST(HumanoidTest, TorsoBesideTheArmsFollowsOnlyTheTorso) {
  const auto mesh = BuildHumanoidMesh();
  const int arms[] = {HumanoidBoneIndex("UpperArm.L"), HumanoidBoneIndex("UpperArm.R"), HumanoidBoneIndex("LowerArm.L"),
                      HumanoidBoneIndex("LowerArm.R")};
  int torso = 0;
  for (size_t v = 0; v < mesh->vertices.size(); ++v) {
    const Vec3 p = mesh->vertices[v];
    if (std::fabs(p.x) > 0.16f || p.y < 0.8f || p.y > 1.2f) continue;  // the torso's flank, below the shoulders
    ++torso;
    const SkinWeight& w = mesh->boneWeights[v];
    for (size_t k = 0; k < 4; ++k)
      for (int arm : arms)
        if (w.boneIndex[k] == arm) {
          EXPECT_EQ(w.weight[k], 0.0f) << "vertex " << v << " at " << p.x << ", " << p.y;
        }
  }
  EXPECT_GT(torso, 100);
}

TEST(HumanoidTest, LowerDetailCollisionBody) {
  const auto low = BuildHumanoidMesh({8, 3, 0.06f});
  const auto high = BuildHumanoidMesh();
  // With the full mesh held below 10000 triangles above, this keeps the low one below 2500.
  EXPECT_LT(low->TriangleCount() * 4, high->TriangleCount());
  EXPECT_NO_THROW(low->Validate());
}
