#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/mesh/Skinning.h"

namespace core {
namespace {

void ExpectNear(Vec3 actual, Vec3 expected, float tol = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
  EXPECT_NEAR(actual.y, expected.y, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
  EXPECT_NEAR(actual.z, expected.z, tol) << "expected " << expected.ToString() << " got " << actual.ToString();
}

SkinWeight Weights(int b0, float w0, int b1 = 0, float w1 = 0) {
  SkinWeight w;
  w.boneIndex = {b0, b1, 0, 0};
  w.weight = {w0, w1, 0, 0};
  return w;
}

// Bone 0 at the renderer's origin, bone 1 one unit up, both bound as children of the renderer:
// bind pose = bone world-to-local at bind x renderer local-to-world.
struct TwoBones {
  MeshData mesh{"two bones"};
  Mat4 renderer;  // renderer local-to-world
  Mat4 bones[2];  // current bone local-to-world

  explicit TwoBones(const Mat4& rendererLocalToWorld) : renderer(rendererLocalToWorld) {
    mesh.vertices = {{0, 0.5f, 0}, {0, 2, 0}, {1, 1, 0}, {0, 3, 0}};
    mesh.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    mesh.uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    mesh.boneWeights = {Weights(0, 1), Weights(1, 1), Weights(0, 0.5f, 1, 0.5f), Weights(1, 1)};
    mesh.SetSubMeshCount(2);
    mesh.SetTriangles({0, 1, 2}, 0);
    mesh.SetTriangles({1, 3, 2}, 1);
    const Mat4 bind0 = renderer, bind1 = renderer * Mat4::Translate({0, 1, 0});
    mesh.bindposes = {bind0.Inverse() * renderer, bind1.Inverse() * renderer};
    // Pose: bone 1 turned 90 degrees about z at its joint.
    bones[0] = bind0;
    bones[1] = bind1 * Mat4::Rotate(Quat::AngleAxis(90, {0, 0, 1}));
  }

  MeshData Bake(Vec3 lossyScale) const {
    MeshData out;
    SkinMesh(mesh, bones, renderer.Inverse(), lossyScale, out);
    return out;
  }
};

// Hand-computed pose in the renderer's own (unscaled) frame: a point p on bone 1 goes to
// (0, 1, 0) + R90z (p - (0, 1, 0)), with R90z (x, y) = (-y, x).
const Vec3 kPosed[] = {{0, 0.5f, 0}, {-1, 1, 0}, {0.5f, 1.5f, 0}, {-2, 1, 0}};
// Bone 1 normals turn with it; the half-half vertex's blended matrix is 0.5 (I + R90z), a
// scaled 45-degree turn, whose inverse transpose turns (1, 0, 0) by 45 degrees.
const float kHalf = std::sqrt(0.5f);
const Vec3 kPosedNormals[] = {{1, 0, 0}, {0, 1, 0}, {kHalf, kHalf, 0}, {0, 0, 1}};

TEST(SkinMesh, TwoBonesWithOneTurnedMatchHandComputedPose) {
  const TwoBones rig(Mat4::Identity());
  const MeshData out = rig.Bake(Vec3::One());
  ASSERT_EQ(out.vertices.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ExpectNear(out.vertices[i], kPosed[i]);
    ExpectNear(out.normals[i], kPosedNormals[i]);
  }
  EXPECT_EQ(out.uv, rig.mesh.uv);
  EXPECT_EQ(out.SubMeshCount(), 2);
  EXPECT_EQ(out.GetTriangles(1), rig.mesh.GetTriangles(1));
  EXPECT_TRUE(out.boneWeights.empty());
  EXPECT_TRUE(out.bindposes.empty());
  ExpectNear(out.GetBounds().Max(), {0.5f, 1.5f, 0});
}

TEST(SkinMesh, ScaledRendererResultIsInLocalSpaceTimesLossyScale) {
  // A moved, turned and uniformly scaled renderer: the result is the local pose times 2.
  const TwoBones rig(Mat4::TRS({3, -1, 2}, Quat::AngleAxis(30, {0, 1, 0}), {2, 2, 2}));
  const MeshData out = rig.Bake({2, 2, 2});
  for (size_t i = 0; i < 4; ++i) {
    ExpectNear(out.vertices[i], kPosed[i] * 2.0f, 1e-4f);
    ExpectNear(out.normals[i], kPosedNormals[i]);
  }
}

TEST(SkinMesh, NonUniformLossyScaleStretchesPositionsAndTiltsNormals) {
  const TwoBones rig(Mat4::TRS({0, 0, 1}, Quat::Identity(), {2, 1, 1}));
  const MeshData out = rig.Bake({2, 1, 1});
  for (size_t i = 0; i < 4; ++i) ExpectNear(out.vertices[i], Vec3::Scale(kPosed[i], {2, 1, 1}), 1e-4f);
  // Normals go through the inverse transpose of diag(2, 1, 1): (h, h, 0) -> (h / 2, h, 0), normalised.
  ExpectNear(out.normals[2], Vec3(0.5f, 1, 0).Normalized());
  ExpectNear(out.normals[0], {1, 0, 0});
}

TEST(SkinMesh, WeightsAreNormalisedAndUnweightedVerticesStayPut) {
  TwoBones rig(Mat4::Identity());
  rig.mesh.boneWeights[2] = Weights(0, 2, 1, 2);  // sums to 4: same as half and half
  rig.mesh.boneWeights[3] = Weights(1, 0);        // no weight at all
  rig.mesh.boneWeights[3].boneIndex[1] = 99;      // ignored: its weight is zero
  const MeshData out = rig.Bake({1, 3, 1});
  ExpectNear(out.vertices[2], Vec3::Scale(kPosed[2], {1, 3, 1}));
  ExpectNear(out.vertices[3], {0, 9, 0});
}

TEST(SkinMesh, MeshWithoutSkinWeightsIsOnlyScaled) {
  TwoBones rig(Mat4::Translate({5, 0, 0}));
  rig.mesh.boneWeights.clear();
  const MeshData out = rig.Bake({2, 2, 2});
  ExpectNear(out.vertices[1], {0, 4, 0});
}

TEST(SkinMesh, OutputMayBeTheInput) {
  TwoBones rig(Mat4::Identity());
  SkinMesh(rig.mesh, rig.bones, Mat4::Identity(), Vec3::One(), rig.mesh);
  ExpectNear(rig.mesh.vertices[1], kPosed[1]);
  EXPECT_EQ(rig.mesh.GetTriangles(0), (std::vector<int32_t>{0, 1, 2}));
}

TEST(SkinMesh, BadInputThrowsAndLeavesOutputAlone) {
  TwoBones rig(Mat4::Identity());
  MeshData out("untouched");
  out.vertices = {{7, 7, 7}};

  MeshData badBone = rig.mesh;
  badBone.boneWeights[1] = Weights(2, 1);  // only two bones
  EXPECT_THROW(SkinMesh(badBone, rig.bones, Mat4::Identity(), Vec3::One(), out), std::invalid_argument);
  EXPECT_THROW(SkinMesh(rig.mesh, std::span<const Mat4>(rig.bones, 1), Mat4::Identity(), Vec3::One(), out),
               std::invalid_argument);
  MeshData badNormals = rig.mesh;
  badNormals.normals.pop_back();
  EXPECT_THROW(SkinMesh(badNormals, rig.bones, Mat4::Identity(), Vec3::One(), out), std::invalid_argument);
  EXPECT_EQ(out.name, "untouched");
  EXPECT_EQ(out.vertices.size(), 1u);
}

}  // namespace
}  // namespace core
