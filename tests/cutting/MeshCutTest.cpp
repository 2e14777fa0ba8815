/*
 * Exercises plane cuts of triangle meshes through MeshCut::Cut, which yields either no result or a
 * pair of pieces, left at index 0 and right at index 1. Victims come from hand-written triangles
 * where exact output can be predicted, and from generated shapes where general properties are
 * checked instead: finite vertices, volumes that add up, closed surfaces and agreement with a
 * reference slicer. Each piece keeps the victim's submeshes in order and appends one more for the
 * cap over the section. The random tests use fixed seeds, and one generator runs through all
 * shapes of a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

#include "core/log/Log.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"
#include "tests/cutting/CutTestSupport.h"

using namespace MeshCutter;
using cuttest::Plane;
using cuttest::Vec2;
using cuttest::Vec3;

namespace {

// The logged text is matched as it stands, spelling included, so this constant has to change
// together with the message in the cutter.
constexpr const char* kNoNeed = "No need cutting, because all verticies are in one side.";

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Joins the index lists in submesh order, which is the order Triangles is expected to follow. The
// two iterators come from separate GetIndices calls, so this relies on that method returning a
// reference to one stored vector.
std::vector<int32_t> Concatenated(const CutterMesh& m) {
  std::vector<int32_t> all;
  for (int s = 0; s < m.SubMeshCount(); ++s) all.insert(all.end(), m.GetIndices(s).begin(), m.GetIndices(s).end());
  return all;
}

}  // namespace

// Covers the ways all vertices can land on one side. With the plane at y = 5 the corner heights
// are -5 and -4, or 5 and 4 once the normal is flipped. A plane through all corners and a zero
// normal both make every height 0, and an empty mesh has no vertex to separate.
TEST(MeshCutTest, NoResultWhenThePlaneDoesNotSeparate) {
  const core::MeshData triangle = cuttest::Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  struct Case {
    const char* name;
    core::MeshData mesh;
    Vec3 position, normal;
  } cases[] = {
      {"plane misses", triangle, {0, 5, 0}, {0, 1, 0}},
      {"plane misses, normal away", triangle, {0, 5, 0}, {0, -1, 0}},
      {"every vertex on the plane", triangle, {0, 0, 0}, {0, 0, 1}},
      {"zero normal", triangle, {0, 0.5f, 0}, {0, 0, 0}},
      {"empty mesh", core::MeshData("empty"), {0, 0, 0}, {0, 1, 0}},
  };
  const MeshCut cut;
  for (Case& c : cases) {
    // A fresh capture per case keeps the expected count at one; a shared one would add up the
    // messages of earlier cases.
    core::LogCapture log;
    EXPECT_FALSE(cut.Cut(cuttest::Victim(c.mesh), Plane(c.position, c.normal)).has_value()) << c.name;
    EXPECT_EQ(log.Count(kNoNeed), 1) << c.name;
    EXPECT_FALSE(log.Contains("cutter finish")) << c.name;
  }
}

TEST(MeshCutTest, OneSplitTriangle) {
  const MeshCut cut;
  core::LogCapture log;
  // The plane's position is far from the corners, so only heights decide.
  const auto result =
      cut.Cut(cuttest::Victim(cuttest::Triangles({{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}})), Plane({5, 1, 0}, {0, 1, 0}));
  // Asserted rather than expected, because the lines below dereference the result.
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(log.Contains("cutter finish"));
  const CutterMesh& left = (*result)[0];
  const CutterMesh& right = (*result)[1];
  for (const CutterMesh* piece : {&left, &right}) {
    // Two triangles from the split, two zero-area fan triangles of the
    // two-point cap.
    ASSERT_EQ(piece->Vertices.size(), 12u);
    EXPECT_EQ(piece->SubMeshCount(), 2);
    // Vertices are not shared between triangles, so indices simply count up: two surface triangles
    // take 0 to 5 and two cap triangles take 6 to 11.
    EXPECT_EQ(piece->GetIndices(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(piece->GetIndices(1), (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(piece->Triangles, Concatenated(*piece));
    EXPECT_EQ(piece->Mesh, nullptr);
    EXPECT_FALSE(piece->HasBoneWeight());
    EXPECT_TRUE(piece->BoneWeights.empty());
    // Only the first six vertices belong to the surface. The cap vertices after them carry their
    // own normals, checked at the end of the test.
    for (size_t v = 0; v < 6; ++v) {
      // uv = (x, y) on the victim, and interpolation keeps it so.
      EXPECT_NEAR(piece->UVs[v].x, piece->Vertices[v].x, 1e-6f);
      EXPECT_NEAR(piece->UVs[v].y, piece->Vertices[v].y, 1e-6f);
      EXPECT_EQ(piece->Normals[v], Vec3(0, 0, 1));
    }
    for (size_t t = 0; t < 2; ++t) {
      const Vec3 a = piece->Vertices[3 * t], b = piece->Vertices[3 * t + 1], c = piece->Vertices[3 * t + 2];
      // Zero has to be allowed: the left piece is a single triangle padded with a degenerate one,
      // whose cross product vanishes.
      EXPECT_GE(Vec3::Cross(b - a, c - a).z, 0.0f) << "split triangles face the surface normal";
    }
  }
  // The lone corner at y = 2 comes first, then the two cut points. The plane at y = 1 halves both
  // edges leaving that corner, so the cuts fall at x = -0.5 and x = 0.5.
  EXPECT_EQ(left.Vertices[0], Vec3(0, 2, 0));
  EXPECT_TRUE(core::ApproxEqual(left.Vertices[1], Vec3(-0.5f, 1, 0)));
  EXPECT_TRUE(core::ApproxEqual(left.Vertices[2], Vec3(0.5f, 1, 0)));
  EXPECT_EQ(left.Vertices[3], left.Vertices[4]);  // the lone corner's zero-area triangle
  // Right side: (corner0, cut1, cut2) faced the wrong way and was turned.
  EXPECT_EQ(right.Vertices[2], Vec3(-1, 0, 0));
  EXPECT_EQ(right.Vertices[3], Vec3(-1, 0, 0));
  EXPECT_EQ(right.Vertices[4], Vec3(1, 0, 0));
  // Cap normals point out of their piece: the left piece lies above the plane, so its cap looks
  // down, and the right one looks up.
  EXPECT_EQ(left.Normals[6], Vec3(0, -1, 0));
  EXPECT_EQ(right.Normals[6], Vec3(0, 1, 0));
}

// The corner has height 0 and the other two have height 1. Were the corner counted as left, no
// vertex would be on the right and there would be no result at all. As the lone right corner it
// still yields two triangles, all six vertices collapsed onto it.
TEST(MeshCutTest, CornerOnThePlaneCountsAsRight) {
  const MeshCut cut;
  const Vec3 corner(0, 1, 0);
  const auto result =
      cut.Cut(cuttest::Victim(cuttest::Triangles({corner, {1, 2, 0}, {-1, 2, 0}})), Plane({10, 1, 0}, {0, 1, 0}));
  ASSERT_TRUE(result.has_value());
  const CutterMesh& right = (*result)[1];
  ASSERT_EQ(right.GetIndices(0).size(), 6u);
  for (size_t v = 0; v < 6; ++v)
    EXPECT_NEAR(Vec3::Distance(right.Vertices[v], corner), 0.0f, 1e-6f) << "both cut points sit on the corner";
}

TEST(MeshCutTest, SubmeshLayoutAndSides) {
  core::MeshData sphere = ProceduralMesh::UvSphere(1.0f, 16, 10);
  ProceduralMesh::SplitSubmeshes(sphere, 3);
  // A fourth submesh that lies wholly below the plane.
  const auto base = static_cast<int32_t>(sphere.vertices.size());
  for (Vec3 p : {Vec3(0, -5, 0), Vec3(1, -5, 0), Vec3(0, -5, 1)}) {
    sphere.vertices.push_back(p);
    sphere.normals.emplace_back(0, 1, 0);
    sphere.uv.emplace_back(0, 0);
  }
  sphere.SetSubMeshCount(4);
  // The order base, base + 2, base + 1 winds the triangle so that its cross product points to +y,
  // in line with the normals given above.
  sphere.SetTriangles({base, base + 2, base + 1}, 3);

  const Vec3 position(0.1f, 0.2f, 0.0f), normal = Vec3(0.2f, 1.0f, 0.1f).Normalized();
  const auto result = MeshCut().Cut(cuttest::Victim(sphere), Plane(position, normal));
  ASSERT_TRUE(result.has_value());
  for (size_t side = 0; side < 2; ++side) {
    const CutterMesh& piece = (*result)[side];
    ASSERT_EQ(piece.SubMeshCount(), 5);
    EXPECT_EQ(piece.Triangles, Concatenated(piece));
    // Indices run 0, 1, 2 and so on across all submeshes, so each index entry owns its vertex.
    for (size_t i = 0; i < piece.Triangles.size(); ++i) ASSERT_EQ(piece.Triangles[i], static_cast<int32_t>(i));
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(piece.GetIndices(s).empty());
    EXPECT_FALSE(piece.GetIndices(4).empty());
    // Index 0 is the side the normal points to.
    for (int s = 0; s < 4; ++s)
      for (int32_t v : piece.GetIndices(s)) {
        // The normal has unit length, so this is a true signed distance. The 1e-05 margin absorbs
        // rounding in cut points, which lie on the plane only approximately. The cap submesh is
        // left out of this loop.
        const float h = Vec3::Dot(piece.Vertices[static_cast<size_t>(v)] - position, normal);
        if (side == 0)
          ASSERT_GE(h, -1e-5f);
        else
          ASSERT_LE(h, 1e-5f);
      }
    const Vec3 capNormal = side == 0 ? -normal : normal;
    for (int32_t v : piece.GetIndices(4)) ASSERT_EQ(piece.Normals[static_cast<size_t>(v)], capNormal);
  }
  // The extra triangle at y = -5 goes over whole to the right piece. The left piece keeps an empty
  // submesh in that slot, so submesh numbers still match the victim's.
  EXPECT_TRUE((*result)[0].GetIndices(3).empty());
  EXPECT_EQ((*result)[1].GetIndices(3).size(), 3u);
}

// A cut point follows the bones of both corners of its edge, by its place on
// the edge: never the right corner's weight on the left corner's bones.
TEST(MeshCutTest, CutPointWeightsBlendTheBonesOfBothCorners) {
  core::MeshData mesh = cuttest::Triangles({{0, 2, 0}, {-1, 0, 0}, {1, 0, 0}});
  core::SkinWeight top, low;
  // The used bone sits in slot 0 for the top corner (bone 1) and in slot 1 for the low ones (bone
  // 4). Blending weights slot by slot without looking at the bone numbers would therefore give a
  // wrong answer here.
  top.boneIndex = {1, 2, 0, 0};
  top.weight = {1, 0, 0, 0};
  low.boneIndex = {3, 4, 0, 0};
  low.weight = {0, 1, 0, 0};
  mesh.boneWeights = {top, low, low};
  // The share is height / 2, since the edge runs from y = 0 to y = 2: a plane at 1.5 gives the top
  // corner 0.75 and one at 0.2 gives it 0.1.
  for (const auto& [height, topShare] : {std::pair{1.0f, 0.5f}, std::pair{1.5f, 0.75f}, std::pair{0.2f, 0.1f}}) {
    SCOPED_TRACE(testing::Message() << "plane at y " << height);
    const auto result = MeshCut().Cut(cuttest::Victim(mesh), Plane({5, height, 0}, {0, 1, 0}));
    ASSERT_TRUE(result.has_value());
    for (const CutterMesh& piece : *result) ASSERT_EQ(piece.BoneWeights.size(), piece.Vertices.size());
    const core::SkinWeight cut = (*result)[0].BoneWeights[1];  // the first cut point, on the edge down to the left
    // The heavier bone is expected in slot 0, and a tie keeps the top corner's bone first. At
    // height 0.2 the order is thus bone 4 with 0.9, then bone 1 with 0.1.
    const bool topFirst = topShare >= 0.5f;
    EXPECT_EQ(cut.boneIndex[0], topFirst ? 1 : 4);
    EXPECT_EQ(cut.boneIndex[1], topFirst ? 4 : 1);
    EXPECT_NEAR(cut.weight[0], topFirst ? topShare : 1 - topShare, 1e-5f);
    EXPECT_NEAR(cut.weight[1], topFirst ? 1 - topShare : topShare, 1e-5f);
    EXPECT_EQ(cut.weight[2], 0.0f);  // bones 2 and 3 carry nothing at either corner
    EXPECT_EQ(cut.weight[3], 0.0f);
    // Both cut points have the same height and end at equally weighted low corners, so this holds
    // whichever of them the right piece lists first.
    EXPECT_EQ((*result)[1].BoneWeights[0], cut);
  }
}

// Edges that give the ray no usable direction put the cut point on the left
// end instead of producing NaN.
TEST(MeshCutTest, DegenerateCrossingsStayFinite) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;
    Vec3 position;
  } cases[] = {
      // 6e-06 long edge across the plane, far from the plane position.
      {"short edge", {{0, 3e-6f, 0}, {0, -3e-6f, 0}, {1, 1, 0}}, {100, 0, 0}},
      // The right end is right only by the 1e-05 rule: the edge runs parallel to the plane.
      {"parallel edge", {{1, 5e-6f, 0}, {0, 5e-6f, 0}, {0.5f, 1, 0}}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto result = MeshCut().Cut(cuttest::Victim(cuttest::Triangles(c.corners)), Plane(c.position, {0, 1, 0}));
    ASSERT_TRUE(result.has_value()) << c.name;
    for (const CutterMesh& piece : *result)
      for (size_t v = 0; v < piece.Vertices.size(); ++v) {
        ASSERT_TRUE(Finite(piece.Vertices[v])) << c.name << " vertex " << v;
        ASSERT_TRUE(Finite(piece.Normals[v])) << c.name;
      }
    // In both cases corner 0 is the left end of the degenerate edge, so the point expected here is
    // that corner.
    EXPECT_EQ((*result)[0].Vertices[1], c.corners[0]) << c.name;
  }
}

TEST(MeshCutTest, BadVictimsRaiseErrors) {
  // Corner heights are -1, 1 and 1 against the plane y = 0 used below, so an undamaged copy is
  // split. Each case changes one thing, leaving that change as the only cause of the exception.
  const core::MeshData good = cuttest::Triangles({{0, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  auto with = [&](auto change) {
    core::MeshData m = good;
    change(m);
    return cuttest::Victim(m);
  };
  auto retriangled = [&](std::vector<int32_t> indices) {
    core::MeshData m = good;
    m.SetTriangles(std::move(indices), 0);
    return cuttest::Victim(m);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  CutterObject shortWeights = cuttest::Victim(good);
  shortWeights.CutterMesh.SetHasBoneWeight(true);
  // One weight for three vertices, with the flag set so that the weights count as present.
  shortWeights.CutterMesh.BoneWeights.resize(1);

  struct Case {
    const char* name;
    CutterObject victim;
    bool outOfRange;
  } cases[] = {
      {"index past the vertices", retriangled({0, 1, 5}), true},
      {"negative index", retriangled({0, -1, 2}), true},
      {"index count not a multiple of three", retriangled({0, 1, 2, 0}), false},
      {"no normals", with([](core::MeshData& m) { m.normals.clear(); }), true},
      {"no uvs", with([](core::MeshData& m) { m.uv.clear(); }), true},
      {"too few skin weights", shortWeights, true},
      {"NaN position", with([&](core::MeshData& m) { m.vertices[1].y = nan; }), false},
      {"infinite position", with([&](core::MeshData& m) { m.vertices[2].x = -inf; }), false},
  };
  const MeshCut cut;
  for (const Case& c : cases) {
    // EXPECT_THROW takes the exception type at compile time, hence the two branches. Neither type
    // derives from the other, so a case cannot pass with the wrong kind of error.
    if (c.outOfRange)
      EXPECT_THROW(cut.Cut(c.victim, Plane({0, 0, 0}, {0, 1, 0})), std::out_of_range) << c.name;
    else
      EXPECT_THROW(cut.Cut(c.victim, Plane({0, 0, 0}, {0, 1, 0})), std::invalid_argument) << c.name;
  }
  EXPECT_THROW(cut.Cut(cuttest::Victim(good), nullptr), std::invalid_argument);
}

// Closed shapes cut by many planes: the pieces' volumes add up to the
// whole, and with the caps every edge of each piece is shared by two
// triangles (once in each direction where the section is convex).
TEST(MeshCutTest, ClosedMeshesStayClosed) {
  core::MeshData skinned = ProceduralMesh::UvSphere(0.7f, 20, 12);
  ProceduralMesh::AddHeightSkinWeights(skinned, 5);
  ProceduralMesh::SplitSubmeshes(skinned, 2);
  struct Shape {
    const char* name;
    core::MeshData mesh;
    bool convex;
  } shapes[] = {
      {"sphere", ProceduralMesh::UvSphere(1.0f, 24, 16), true},
      {"skinned sphere", skinned, true},
      {"torus", ProceduralMesh::Torus(1.0f, 0.35f, 24, 12), false},
      {"cube", ProceduralMesh::Cube(1.5f, 4), true},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const MeshCut cut;
  const core::ScopedStderrLog quiet(false);  // restored however the test ends
  for (Shape& shape : shapes) {
    const CutterObject victim = cuttest::Victim(shape.mesh);
    // Fixes the reference volume and its sign: a positive value here is what makes the positive
    // volumes demanded of the pieces meaningful.
    const double whole = cuttest::SignedVolume(shape.mesh.vertices, shape.mesh.AllTriangles());
    ASSERT_GT(whole, 0.0) << shape.name;
    int cuts = 0;
    // Up to 120 cuts are wanted per shape. The limit of 400 attempts ends the loop even when many
    // planes are skipped or miss the shape.
    for (int attempt = 0; attempt < 400 && cuts < 120; ++attempt) {
      // Scaling by the bounds' extents adapts the spread to each axis, and 0.7 keeps the point
      // away from the box faces, so that most planes hit the shape.
      const Vec3 position = Vec3::Scale(Vec3(unit(rng), unit(rng), unit(rng)), shape.mesh.GetBounds().extents) * 0.7f;
      const Vec3 normal = Vec3(unit(rng), unit(rng), unit(rng)).Normalized();
      if (normal == Vec3::Zero()) continue;
      // Keep clear of vertices: a cut point within 1e-05 of another one links
      // to it, which is the tracing's rule but not a closed section.
      bool grazing = false;
      // The margin of 2e-3 is 200 times the 1e-05 linking distance. Every vertex is tested, since
      // one near the plane is enough to disturb the section.
      for (const Vec3& v : shape.mesh.vertices) grazing |= std::abs(Vec3::Dot(v - position, normal)) < 2e-3f;
      if (grazing) continue;
      const auto result = cut.Cut(victim, Plane(position, normal));
      if (!result) continue;
      ++cuts;
      double sum = 0.0;
      for (const CutterMesh& piece : *result) {
        ASSERT_EQ(piece.SubMeshCount(), shape.mesh.SubMeshCount() + 1);
        for (const Vec3& v : piece.Vertices) ASSERT_TRUE(Finite(v));
        const double volume = cuttest::SignedVolume(piece.Vertices, piece.Triangles);
        EXPECT_GT(volume, 0.0) << shape.name;
        sum += volume;
        ASSERT_TRUE(cuttest::IsClosed(piece.Vertices, piece.Triangles, shape.convex))
            << shape.name << " plane " << position.ToString() << " " << normal.ToString();
        if (shape.mesh.boneWeights.empty())
          EXPECT_TRUE(piece.BoneWeights.empty());
        else
          EXPECT_EQ(piece.BoneWeights.size(), piece.Vertices.size());
      }
      // The tolerance is relative to the whole volume, so shapes of different size are held to the
      // same accuracy.
      ASSERT_NEAR(sum, whole, 1e-5 * whole) << shape.name;
      // Both caps list the same triangles in the same order, wound oppositely.
      const std::vector<int32_t>& leftCap = (*result)[0].GetIndices(shape.mesh.SubMeshCount());
      const std::vector<int32_t>& rightCap = (*result)[1].GetIndices(shape.mesh.SubMeshCount());
      ASSERT_EQ(leftCap.size(), rightCap.size());
      for (size_t t = 0; t < leftCap.size(); t += 3) {
        const auto& l = (*result)[0].Vertices;
        const auto& r = (*result)[1].Vertices;
        // Opposite winding means the first corner of a left triangle is the last of its right
        // counterpart, while the middle corner stays in place.
        ASSERT_EQ(l[static_cast<size_t>(leftCap[t])], r[static_cast<size_t>(rightCap[t + 2])]);
        ASSERT_EQ(l[static_cast<size_t>(leftCap[t + 1])], r[static_cast<size_t>(rightCap[t + 1])]);
      }
    }
    // Guards against the skips above hollowing out the test: too few real cuts count as a failure.
    EXPECT_GE(cuts, 100) << shape.name;
  }
}

// The slicer sorts vertices once and copies in blocks; its pieces must be
// exactly those of triangle-by-triangle slicing, ties on the plane included.
TEST(MeshCutTest, SameAsDirectSlicing) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  core::MeshData skinned = ProceduralMesh::UvSphere(1.0f, 18, 11);
  ProceduralMesh::AddHeightSkinWeights(skinned, 4);
  ProceduralMesh::SplitSubmeshes(skinned, 3);
  core::MeshData soup("soup");
  std::vector<int32_t> soupIndices;
  for (int v = 0; v < 3000; ++v) {
    Vec3 p(unit(rng), unit(rng), unit(rng));
    if (v % 7 == 0) p.y = 0.0f;  // on the plane y = 0 exactly
    // This runs after the line above and wins where both match, as at v = 0 and v = 77. The height
    // 3e-6 is not zero but lies below the 1e-05 threshold, so it probes near ties as well as exact
    // ones.
    if (v % 11 == 0) p.y = 3e-6f;
    soup.vertices.push_back(p);
    soup.normals.push_back(Vec3(unit(rng), unit(rng), unit(rng)));
    soup.uv.emplace_back(unit(rng), unit(rng));
  }
  std::uniform_int_distribution<int32_t> anyVertex(0, 2999);
  // 9000 draws make 3000 triangles. A triangle may draw the same vertex twice, so degenerate input
  // is compared too.
  for (int t = 0; t < 9000; ++t) soupIndices.push_back(anyVertex(rng));
  soup.SetTriangles(soupIndices, 0);
  const core::MeshData shapes[] = {skinned, ProceduralMesh::Torus(1.0f, 0.4f, 20, 9), ProceduralMesh::Cube(2.0f, 4),
                                   soup};

  const MeshCut cut;
  const core::ScopedStderrLog quiet(false);  // restored however the test ends
  int compared = 0;
  for (const core::MeshData& shape : shapes) {
    const CutterObject victim = cuttest::Victim(shape);
    for (int round = 0; round < 40; ++round) {
      Vec3 position = Vec3(unit(rng), unit(rng), unit(rng)) * 0.8f;
      Vec3 normal(unit(rng), unit(rng), unit(rng));
      // Round 0 of every four keeps the random plane. The others put the plane through a vertex,
      // at a fixed height, or on y = 0, where the soup has its ties.
      switch (round % 4) {
        case 1:
          position = shape.vertices[static_cast<size_t>(round * 37) % shape.vertices.size()];
          break;
        case 2:
          // Rounds 2, 6 and 10 give round % 3 - 1 = 1, -1 and 0, so the plane cycles through y =
          // 0.5, -0.5 and 0.
          position = Vec3(0, 0.5f * static_cast<float>(round % 3 - 1), 0), normal = Vec3(0, 1, 0);
          break;
        case 3:
          normal = Vec3(0, 1, 0), position = Vec3(unit(rng), 0, unit(rng));
          break;
        default:
          break;
      }
      const auto plane = Plane(position, normal);
      const CutResult got = cut.Cut(victim, plane);
      const CutResult want = cuttest::ReferenceCut(victim, plane);
      // Both slicers also have to agree on when there is no cut, and only then may the round be
      // skipped.
      ASSERT_EQ(got.has_value(), want.has_value()) << shape.name << " round " << round;
      if (!got) continue;
      ++compared;
      for (size_t side = 0; side < 2; ++side) {
        const CutterMesh& g = (*got)[side];
        const CutterMesh& w = (*want)[side];
        ASSERT_EQ(g.Vertices, w.Vertices) << shape.name << " round " << round << " side " << side;
        ASSERT_EQ(g.Normals, w.Normals);
        ASSERT_EQ(g.UVs, w.UVs);
        ASSERT_EQ(g.BoneWeights, w.BoneWeights);
        ASSERT_EQ(g.Triangles, w.Triangles);
        ASSERT_EQ(g.SubMeshCount(), w.SubMeshCount());
        for (int s = 0; s < g.SubMeshCount(); ++s) ASSERT_EQ(g.GetIndices(s), w.GetIndices(s));
      }
    }
  }
  // Four shapes with 40 rounds each make 160 attempts; more than three quarters of them have to
  // produce pieces for the comparison to count.
  EXPECT_GT(compared, 120);
}
