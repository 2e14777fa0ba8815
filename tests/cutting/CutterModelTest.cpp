/*
 * Tests the pieces a cut is built from: the plane's side test and raycast, the snapshots taken of
 * meshes and objects, and the triangle list that grows on each side of a cut. The plane tests
 * first settle which points count as left and then hold the bulk GetSides to the answers of
 * GetSide, extreme values included. The side tests share a fixture with a three-vertex target and
 * append triangles both by index into it and as loose points. Its values are chosen so that each
 * output entry shows which corner it came from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "cutting/CutterMeshSide.h"
#include "cutting/CutterObject.h"
#include "cutting/CutterPlane.h"
#include "tests/cutting/CutTestSupport.h"

using namespace MeshCutter;
using cuttest::Vec2;
using cuttest::Vec3;

TEST(CutterPlaneTest, SideThresholds) {
  const CutterPlane plane({1, 2, 3}, {0, 4, 0});
  EXPECT_EQ(plane.Normal(), Vec3(0, 1, 0));
  // Floats near 2 lie about 2.4e-07 apart, so the offsets 2e-05 and 9e-06 survive the addition and
  // stay on their own sides of 1e-05.
  struct Case {
    Vec3 point;
    bool left;
  } cases[] = {
      {{1, 2, 3}, false},           // the plane's own position
      {{5, 2, -7}, false},          // on the plane
      {{1, 2 + 2e-05f, 3}, true},   // just outside the 1e-05 rule, normal side
      {{1, 2 + 9e-06f, 3}, false},  // within 1e-05 of the position
      {{1, 1, 3}, false},           // the other side
      {{100, 2.001f, 3}, true},     // far along the plane, just above it
  };
  for (const Case& c : cases) EXPECT_EQ(plane.GetSide(c.point), c.left) << c.point.ToString();

  // Too short to normalise, so the normal becomes zero. Such a plane has no left side at all, and
  // a cut with it finds everything on one side.
  const CutterPlane flat({0, 0, 0}, {9e-06f, 0, 0});
  EXPECT_EQ(flat.Normal(), Vec3::Zero());
  for (Vec3 p : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 5, 0)}) EXPECT_FALSE(flat.GetSide(p));
}

TEST(CutterPlaneTest, HugeNormalsStillNormalise) {
  // The squared length of these overflows float; the direction must survive.
  const struct {
    Vec3 normal, unit;
  } cases[] = {{{3e19f, -4e19f, 0}, {0.6f, -0.8f, 0}},
               {{0, 0, -3.4e38f}, {0, 0, -1}},
               {{3e38f, 3e38f, 3e38f}, Vec3(1, 1, 1).Normalized()}};
  for (const auto& c : cases) {
    const CutterPlane plane({0, 0, 0}, c.normal);
    EXPECT_NEAR(plane.Normal().x, c.unit.x, 1e-6f);
    EXPECT_NEAR(plane.Normal().y, c.unit.y, 1e-6f);
    EXPECT_NEAR(plane.Normal().z, c.unit.z, 1e-6f);
    EXPECT_TRUE(plane.GetSide(c.unit));
    EXPECT_FALSE(plane.GetSide(-c.unit));
  }
  // Far points have sides too, where the offset's squared length overflows.
  const CutterPlane plane({0, 0, 0}, {1, 1, 1});
  // The second point's dot product with the unit normal is about -3.46e38, itself outside float's
  // range, yet the answer must still be the negative side.
  const std::vector<Vec3> far = {{0, 3e38f, 0}, {-3e38f, -3e38f, 0}, {2e19f, 0, 0}};
  // Filled with 9, which is neither answer, so an entry that GetSides left unwritten would show.
  uint8_t sides[3] = {9, 9, 9};
  plane.GetSides(far, sides);
  EXPECT_TRUE(plane.GetSide(far[0]));
  EXPECT_FALSE(plane.GetSide(far[1]));
  EXPECT_TRUE(plane.GetSide(far[2]));
  EXPECT_EQ(sides[0], 1);
  EXPECT_EQ(sides[1], 0);
  EXPECT_EQ(sides[2], 1);
}

TEST(CutterPlaneTest, RaycastDistanceIsNeverNegative) {
  const CutterPlane plane({0, 0, 0}, {0, 1, 0});
  float distance = -1;
  plane.Raycast({0, 2, 0}, {0, 1, 0}, distance);  // pointing away: the plane is behind
  EXPECT_FLOAT_EQ(distance, 2.0f);
  plane.Raycast({0, 2, 0}, {0, -1, 0}, distance);
  EXPECT_FLOAT_EQ(distance, 2.0f);
  // The direction falls by about 0.707 per unit of length, so a drop of 2 takes 2 / 0.707, about
  // 2.83. The result is measured along the ray and is not the height above the plane.
  plane.Raycast({0, 2, 0}, Vec3(1, -1, 0).Normalized(), distance);
  EXPECT_NEAR(distance, 2.0f * std::sqrt(2.0f), 1e-5f);
  EXPECT_FALSE(plane.Raycast({0, 2, 0}, {1, 0, 0}, distance));  // parallel
}

// The bulk side test skips GetSide's square root where it can; every answer
// must still be GetSide's, near the plane, near the position and at extremes.
TEST(CutterPlaneTest, GetSidesAgreesWithGetSide) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 7);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (int planeIndex = 0; planeIndex < 200; ++planeIndex) {
    Vec3 normal(unit(rng), unit(rng), unit(rng));
    // Components of at most 1e-06 give a length of at most about 1.7e-06, too short to normalise.
    if (planeIndex % 10 == 0) normal = normal * 1e-6f;  // becomes the zero normal
    if (planeIndex % 10 == 1) normal = Vec3(0, 0, unit(rng));
    const Vec3 position = Vec3(unit(rng), unit(rng), unit(rng)) * 10.0f;
    const CutterPlane plane(position, normal);
    const Vec3 n = plane.Normal();
    // Perpendicular to the normal, so moving along it stays on the plane. For the zero normal it
    // is zero as well, and the cases built on it collapse to the plane's position.
    const Vec3 tangent = Vec3::Cross(n, Vec3(0.3f, 0.5f, 0.7f)).Normalized();
    std::vector<Vec3> points;
    for (int i = 0; i < 2000; ++i) {
      const Vec3 r(unit(rng), unit(rng), unit(rng));
      const float h = unit(rng);
      switch (pick(rng)) {
        case 0:
          points.push_back(position + r * 20.0f);
          break;
        case 1:  // hugging the plane
          points.push_back(position + tangent * (10 * h) + n * (h * 1e-6f));
          break;
        case 2:  // around the 1e-05 rule
          // Each component reaches 1.2e-05, so the distances fall on both sides of the limit.
          points.push_back(position + r * 1.2e-05f);
          break;
        case 3:
          points.push_back(position + tangent * (h * 1e4f) + n * (unit(rng) * 1e-3f));
          break;
        case 4:
          // So small that the addition usually loses it and the point is the position itself.
          points.push_back(position + r * 1e-30f);
          break;
        case 5:
          // Squares near 1e40 overflow float, which rules out a plain squared length here.
          points.push_back(r * 1e20f);
          break;
        case 6:  // on the plane up to rounding
          points.push_back(position + tangent * h);
          break;
        // Only pick 7 lands here. One coordinate is infinite, NaN, close to the float limit or
        // subnormal, and the two functions must agree even then.
        default: {
          const float odd[] = {inf, -inf, nan, 3e38f, 1e-40f};
          points.push_back(Vec3(odd[i % 5], r.y, r.z));
        }
      }
    }
    std::vector<uint8_t> sides(points.size());
    plane.GetSides(points, sides.data());
    for (size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(sides[i] != 0, plane.GetSide(points[i])) << "plane " << planeIndex << " point " << i;
    }
  }
}

TEST(CutterMeshTest, SnapshotOfMeshData) {
  core::MeshData mesh = cuttest::Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  mesh.SetSubMeshCount(2);
  mesh.SetTriangles({2, 1, 0}, 1);
  // A copy of the mesh, so the bone weights added to the local one further down do not reach this
  // snapshot.
  const auto shared = std::make_shared<const core::MeshData>(mesh);
  const CutterMesh snapshot(shared);
  EXPECT_EQ(snapshot.Mesh, shared);
  EXPECT_EQ(snapshot.Vertices, mesh.vertices);
  EXPECT_EQ(snapshot.UVs, mesh.uv);
  EXPECT_EQ(snapshot.SubMeshCount(), 2);
  EXPECT_EQ(snapshot.GetIndices(1), (std::vector<int32_t>{2, 1, 0}));
  // A snapshot leaves the flat list empty; its indices are read per submesh through GetIndices.
  EXPECT_TRUE(snapshot.Triangles.empty());
  EXPECT_FALSE(snapshot.HasBoneWeight());
  EXPECT_THROW(snapshot.GetIndices(2), std::out_of_range);
  EXPECT_THROW(snapshot.GetIndices(-1), std::out_of_range);

  mesh.boneWeights.resize(3);
  EXPECT_TRUE(CutterMesh(std::make_shared<const core::MeshData>(mesh)).HasBoneWeight());
  EXPECT_THROW(CutterMesh(std::shared_ptr<const core::MeshData>()), std::invalid_argument);
}

TEST(CutterObjectTest, SnapshotFlags) {
  CutterMesh arrays;
  arrays.Vertices = {{0, 0, 0}};
  const CutterObject plain(arrays);
  // Built from bare arrays without bind poses, the object asks for scale adjustment; with bind
  // poses, as in the next one, it does not.
  EXPECT_TRUE(plain.NeedsScaleAdjust());
  EXPECT_TRUE(plain.Bindposes().empty());
  EXPECT_EQ(plain.Mesh(), nullptr);

  const CutterObject skinned(arrays, {core::Mat4::Identity(), core::Mat4::Identity()}, "body");
  EXPECT_FALSE(skinned.NeedsScaleAdjust());
  EXPECT_EQ(skinned.Bindposes().size(), 2u);
  EXPECT_EQ(skinned.Name(), "body");

  auto mesh = std::make_shared<const core::MeshData>(cuttest::Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  const CutterObject fromMesh(mesh, {}, "human", true);
  EXPECT_EQ(fromMesh.Mesh(), mesh);
  EXPECT_EQ(fromMesh.CutterMesh.Vertices.size(), 3u);
  EXPECT_EQ(fromMesh.SubMeshCount(), 1);
  EXPECT_THROW(CutterObject(std::shared_ptr<const core::MeshData>(), {}, "none", true), std::invalid_argument);
}

class CutterMeshSideTest : public ::testing::Test {
 protected:
  // Normals of length 1, 2 and 3 and bone indices 10, 11 and 12 mark the target's vertices, so a
  // copied entry tells which one it was read from.
  void SetUp() override {
    target.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    target.Normals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    target.UVs = {{0, 0}, {1, 0}, {0, 1}};
    target.BoneWeights.resize(3);
    for (int i = 0; i < 3; ++i) target.BoneWeights[static_cast<size_t>(i)].boneIndex[0] = 10 + i;
    target.SetIndices({{0, 1, 2}});
  }

  // The tests that want skin weights switch them on in target before calling this.
  CutterMeshSide Side() {
    CutterMeshSide side;
    side.SetTargetMesh(target);
    // AddTriangle appends to the list of the submesh it is given, so list 0 has to exist first.
    side.SubIndices.emplace_back();
    return side;
  }

  // Bone indices 1, 2 and 3 differ from the target's 10 to 12, so weights passed in cannot be
  // mistaken for weights looked up.
  static std::array<core::SkinWeight, 3> Weights() {
    std::array<core::SkinWeight, 3> w{};
    for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)].boneIndex[0] = i + 1;
    return w;
  }

  CutterMesh target;
};

TEST_F(CutterMeshSideTest, PointFormWindsToFaceNormal) {
  target.SetHasBoneWeight(true);
  // The cross product of this winding is (0, 0, 1). A face normal of +z therefore keeps the order,
  // and -z swaps the first and last corners while the middle one stays.
  const std::array<Vec3, 3> points = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  const std::array<Vec3, 3> normals = {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0)};
  const std::array<Vec2, 3> uvs = {Vec2(0.1f, 0), Vec2(0.2f, 0), Vec2(0.3f, 0)};

  CutterMeshSide kept = Side();
  kept.AddTriangle(points, normals, uvs, Weights(), {0, 0, 1}, 0);
  EXPECT_EQ(kept.Vertices, (std::vector<Vec3>{points[0], points[1], points[2]}));

  CutterMeshSide flipped = Side();
  flipped.AddTriangle(points, normals, uvs, Weights(), {0, 0, -1}, 0);
  EXPECT_EQ(flipped.Vertices, (std::vector<Vec3>{points[2], points[1], points[0]}));
  EXPECT_EQ(flipped.Normals, (std::vector<Vec3>{normals[2], normals[1], normals[0]}));
  EXPECT_EQ(flipped.UVs, (std::vector<Vec2>{uvs[2], uvs[1], uvs[0]}));
  ASSERT_EQ(flipped.BoneWeights.size(), 3u);
  EXPECT_EQ(flipped.BoneWeights[0].boneIndex[0], 3);
  EXPECT_EQ(flipped.BoneWeights[2].boneIndex[0], 1);
  // The flip reorders the corner data and not the indices, which still count up.
  EXPECT_EQ(flipped.Triangles, (std::vector<int32_t>{0, 1, 2}));

  // Zero area: the cross product is zero, which does not flip.
  CutterMeshSide degenerate = Side();
  degenerate.AddTriangle({points[1], points[1], points[2]}, normals, uvs, Weights(), {0, 0, -1}, 0);
  EXPECT_EQ(degenerate.Vertices, (std::vector<Vec3>{points[1], points[1], points[2]}));
}

TEST_F(CutterMeshSideTest, TrianglesNeverShareVertices) {
  target.SetHasBoneWeight(true);
  CutterMeshSide side = Side();
  side.AddTriangle(0, 1, 2, 0);
  side.AddTriangle(2, 1, 0, 0);
  EXPECT_EQ(side.Vertices.size(), 6u);
  EXPECT_EQ(side.Triangles, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(side.SubIndices[0], side.Triangles);
  // The second triangle starts with target vertex 2, so entry 3 must carry that vertex's normal
  // and its bone index 12.
  EXPECT_EQ(side.Normals[3], Vec3(0, 0, 3));
  EXPECT_EQ(side.BoneWeights[3].boneIndex[0], 12);

  // The submesh lists go too, so one has to be added again before the next triangle.
  side.ClearAll();
  EXPECT_TRUE(side.Vertices.empty());
  EXPECT_TRUE(side.SubIndices.empty());
  EXPECT_TRUE(side.BoneWeights.empty());
}

TEST_F(CutterMeshSideTest, NoSkinWeightsWithoutThemInTheTarget) {
  // The fixture does fill target.BoneWeights, but the flag is not set here. The flag decides:
  // neither the looked-up weights nor those passed in may be stored.
  CutterMeshSide side = Side();
  side.AddTriangle(0, 1, 2, 0);
  side.AddTriangle({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {}, {}, Weights(), {0, 0, 1}, 0);
  EXPECT_EQ(side.Vertices.size(), 6u);
  EXPECT_TRUE(side.BoneWeights.empty());
}
