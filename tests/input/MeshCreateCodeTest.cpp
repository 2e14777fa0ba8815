/*
 * Checks how a ribbon's vertex buffer is filled segment by segment and shown as a mesh, and how a
 * guide object turns towards its target in the XY plane. The ribbon tests share a fixture that
 * wires a 0.2 wide ribbon and steps the world once. Their usual order of calls is reset,
 * setVecsCount to reserve blocks, addVecs to fill them, then createAndShowMesh to publish the
 * buffer. A block is 18 slots, of which the first six hold the segment's two triangles.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/render/MeshFilter.h"
#include "input/LookPointCode.h"
#include "input/MeshCreateCode.h"
#include "tests/input/RibbonScene.h"
#include "tests/support/TestWorld.h"

using core::Vec3;
using input_test::BuildRibbon;

namespace {

void ExpectNear(Vec3 actual, Vec3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

struct MeshCreateCodeTest : ::testing::Test {
  MeshCreateCodeTest() : code(BuildRibbon(0.2f)) { world.Step(); }  // runs Start
  // Must stay declared before code: members are built in declaration order, and BuildRibbon
  // creates its objects in this world.
  testing_support::TestWorld world;
  MeshCreateCode& code;
  core::MeshFilter& filter() { return *code.sceneObject().GetComponent<core::MeshFilter>(); }
};

}  // namespace

TEST_F(MeshCreateCodeTest, OneSegmentWritesSixCornerSlotsOfEighteen) {
  code.reset();
  code.setVecsCount(1);
  code.addVecs(0, {0, 0, 0}, {1, 0, 0});
  code.createAndShowMesh();

  ASSERT_EQ(code.vecs.size(), 18u);
  EXPECT_EQ(code.vecs_count, 18);
  EXPECT_EQ(code.tris_max, 18);
  // A faces +x, so its left is +y; B faces back, so its left is -y (A-right's side).
  const Vec3 ar{0, -0.1f, 0}, al{0, 0.1f, 0}, br{1, 0.1f, 0}, bl{1, -0.1f, 0};
  // The slots form two triangles, (AR, AL, BR) and (BL, AR, BR), which share the diagonal AR-BR
  // and have the same winding.
  const Vec3 expected[6] = {ar, al, br, bl, ar, br};
  for (int i = 0; i < 6; ++i) ExpectNear(code.vecs[i], expected[i], "corner slot");
  // The other 12 slots of the block stay zero, which makes four triangles without area.
  for (int i = 6; i < 18; ++i) EXPECT_EQ(code.vecs[i], Vec3::Zero()) << "slot " << i;

  ASSERT_TRUE(code.mesh);
  EXPECT_EQ(filter().sharedMesh(), code.mesh);
  EXPECT_EQ(code.mesh->vertices, code.vecs);
  // The indices simply count up, so no vertex is shared through the index list; the slot order
  // alone decides the triangles.
  std::vector<int32_t> inOrder(18);
  for (int i = 0; i < 18; ++i) inOrder[i] = i;
  EXPECT_EQ(code.mesh->GetTriangles(0), inOrder);
  EXPECT_NO_THROW(code.mesh->Validate());
  EXPECT_TRUE(code.keep);
  ExpectNear(code.keep_vecBL, bl, "keep BL");
  ExpectNear(code.keep_vecBR, br, "keep BR");
}

TEST_F(MeshCreateCodeTest, LaterSegmentsReuseThePreviousEndCorners) {
  code.reset();
  code.setVecsCount(3);
  code.addVecs(0, {0, 0, 0}, {1, 0, 0});
  // Copied before the next call, because the keep fields hold the end corners of the segment added
  // last.
  const Vec3 firstBL = code.keep_vecBL, firstBR = code.keep_vecBR;
  code.addVecs(1, {1, 0, 0}, {1, 2, 0});  // a right-angle turn upwards
  code.createAndShowMesh();

  // B's left lies on A's right side, so the old BL fills the new A-right slot. Corners taken
  // afresh from A, now facing +y, would put A-right at (1.1, 0, 0) instead of (1, -0.1, 0) and
  // open a gap at the bend.
  EXPECT_EQ(code.vecs[18], firstBL);
  EXPECT_EQ(code.vecs[22], firstBL);
  EXPECT_EQ(code.vecs[19], firstBR);
  // The new end corners come from B turned back down the segment (facing -y).
  ExpectNear(code.vecs[20], {0.9f, 2, 0}, "B-right of segment 2");
  ExpectNear(code.vecs[21], {1.1f, 2, 0}, "B-left of segment 2");
  EXPECT_EQ(code.vecs[23], code.vecs[20]);
  // The third reserved block was never filled: zero vectors, degenerate triangles.
  for (int i = 36; i < 54; ++i) EXPECT_EQ(code.vecs[i], Vec3::Zero()) << "slot " << i;
  // The count covers the whole reservation, filled or not: 3 blocks of 18 slots give 54 / 3 = 18
  // triangles.
  EXPECT_EQ(code.mesh->TriangleCount(), 18);
}

TEST_F(MeshCreateCodeTest, ResetEmptiesTheOldMeshAndShowsNothing) {
  code.reset();
  code.setVecsCount(1);
  code.addVecs(0, {0, 0, 0}, {1, 0, 0});
  code.createAndShowMesh();
  // This handle outlives the reset, so the emptied mesh can still be inspected below.
  auto old = code.mesh;

  code.reset();
  EXPECT_FALSE(code.mesh);
  EXPECT_FALSE(code.keep);
  EXPECT_TRUE(code.vecs.empty());
  EXPECT_EQ(code.vecs_count, 0);
  EXPECT_TRUE(old->vertices.empty()) << "the replaced mesh is emptied";
  EXPECT_EQ(old->TriangleCount(), 0);
  EXPECT_FALSE(filter().sharedMesh());

  code.createAndShowMesh();
  ASSERT_TRUE(filter().sharedMesh());
  EXPECT_TRUE(filter().sharedMesh()->vertices.empty());
  EXPECT_EQ(filter().sharedMesh()->TriangleCount(), 0);
  EXPECT_NE(filter().sharedMesh(), old) << "every rebuild makes a new mesh";
}

TEST_F(MeshCreateCodeTest, RefusesToWriteOutsideItsReservation) {
  code.reset();
  EXPECT_THROW(code.addVecs(0, {0, 0, 0}, {1, 0, 0}), std::out_of_range) << "nothing reserved";
  code.setVecsCount(1);
  code.addVecs(0, {0, 0, 0}, {1, 0, 0});
  // Segment 1 would start at slot 18, just past the 18 slots reserved for one segment.
  EXPECT_THROW(code.addVecs(1, {1, 0, 0}, {2, 0, 0}), std::out_of_range);
  EXPECT_EQ(code.vecs_count, 18) << "a refused segment changes nothing";
  EXPECT_THROW(code.setVecsCount(-1), std::invalid_argument);
  code.tris_max = 36;  // out of step with the buffers
  EXPECT_THROW(code.createAndShowMesh(), std::out_of_range);
}

TEST_F(MeshCreateCodeTest, MissingFilterOrGuideIsReported) {
  // Only B loses its target; A can still turn, so the error comes from B's half of placing the
  // segment.
  code.objectPointB->GetComponent<LookPointCode>()->lookTransform = nullptr;
  code.setVecsCount(1);
  EXPECT_THROW(code.addVecs(0, {0, 0, 0}, {1, 0, 0}), core::MissingReferenceError);

  auto& bare = core::CreateObject("Bare").AddComponent<MeshCreateCode>();
  EXPECT_THROW(bare.reset(), std::runtime_error);
  EXPECT_THROW(bare.createAndShowMesh(), std::runtime_error);
}

TEST(LookPointCodeTest, AngleAndFacingInTheXYPlane) {
  struct Case {
    core::Vec2 from, to;
    float degrees;
  };
  // For example, (1, 1) to (0, 1) runs along -x and gives 180, while two equal points have no
  // direction and give 0.
  const Case cases[] = {{{0, 0}, {1, 0}, 0},    {{0, 0}, {0, 1}, 90}, {{1, 1}, {0, 1}, 180},
                        {{0, 0}, {0, -2}, -90}, {{0, 0}, {1, 1}, 45}, {{2, 2}, {2, 2}, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(LookPointCode::GetAngle(c.from, c.to), c.degrees, 1e-4f);
    EXPECT_NEAR(MeshCreateCode::GetAngle(c.from, c.to), c.degrees, 1e-4f);
  }

  testing_support::TestWorld world;
  core::SceneObject& self = core::CreateObject("Self");
  core::SceneObject& target = core::CreateObject("Target");
  auto& look = self.AddComponent<LookPointCode>();
  look.lookTransform = &target.transform();
  self.transform().SetPosition({1, 1, 5});
  target.transform().SetPosition({1, 4, -3});  // z is ignored
  // The XY offset is (0, 3), an angle of 90 degrees, so local x turns to +y. Counting the z
  // difference of -8 would tilt the object and move its forward axis off +z.
  look.updatePointAngle();
  ExpectNear(self.transform().Right(), {0, 1, 0}, "local x points at the target");
  ExpectNear(self.transform().Forward(), {0, 0, 1}, "the turn is about world z");

  look.lookTransform = nullptr;
  EXPECT_THROW(look.updatePointAngle(), core::MissingReferenceError);
}
