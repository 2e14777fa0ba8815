/*
 * Turns cut points into cap polygons and polygons into cap triangles, and checks both steps.
 * Tracing takes the points in pairs, two per cut segment, and returns polygons as indices into
 * that list; random input is compared with a direct reference tracer, small inputs with indices
 * worked out by hand. Calls to Capping start from NewVertices and run both steps, while the
 * FillCap tests set CapVertpolygon themselves and so skip the tracing. CapData prepares the state
 * for both, with an index list on each side before any triangle is added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "cutting/CapTrace.h"
#include "cutting/MeshCut.h"
#include "tests/cutting/CutTestSupport.h"

using namespace MeshCutter;
using cuttest::Vec2;
using cuttest::Vec3;

namespace {

// Segments of closed loops or open chains, shuffled and randomly reversed,
// as the slicer meets them in a mesh; variants share points, nearly share
// them, sit on a lattice finer than the linking distance, or hold values that
// are not finite.
std::vector<Vec3> RandomCutPoints(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> coin(0, 1);
  // The exponent is what is uniform, so sizes from about 3e-4 to 1000 are equally likely per
  // decade. The linking distance is absolute, so small shapes bring separate points close to it
  // and large ones keep them far apart.
  const float scale = std::pow(10.0f, std::uniform_real_distribution<float>(-3.5f, 3.0f)(rng));
  const Vec3 centre = Vec3(unit(rng), unit(rng), unit(rng)) * scale;
  std::vector<std::pair<Vec3, Vec3>> segments;
  // Puts `count` points around a circle in x and z with a little jitter in y, then emits one
  // segment per neighbouring pair. An inner point is thus stored twice with identical bits, which
  // is how a tracer finds the next segment; an open chain leaves its two ends stored once.
  auto chain = [&](int count, bool closed) {
    std::vector<Vec3> p;
    const float radius = scale * (0.2f + 0.8f * std::abs(unit(rng)));
    const Vec3 offset = Vec3(unit(rng), unit(rng), unit(rng)) * scale;
    for (int i = 0; i < count; ++i) {
      const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(count);
      p.push_back(centre + offset + Vec3(std::cos(a), unit(rng) * 0.1f, std::sin(a)) * radius);
    }
    for (int i = 0; i + 1 < count; ++i) segments.emplace_back(p[static_cast<size_t>(i)], p[static_cast<size_t>(i + 1)]);
    if (closed) segments.emplace_back(p.back(), p.front());
  };
  std::uniform_int_distribution<int> pieces(1, 3), length(2, 30);

  switch (kind) {
    case 0:  // closed loops
    case 1:  // open chains
    case 2:  // both, with near-duplicate ends
      for (int c = pieces(rng); c > 0; --c) chain(length(rng) + 1, kind == 0 || (kind == 2 && coin(rng)));
      break;
    // Drawing with replacement makes the awkward shapes: the same index twice gives a zero-length
    // segment, and a pool of one gives nothing else. With 4 to 60 segments over at most 8 values,
    // many segments meet at one point.
    case 3: {  // a few shared values: branches, repeats, zero-length segments
      std::vector<Vec3> pool;
      for (int i = std::uniform_int_distribution<int>(1, 8)(rng); i > 0; --i)
        pool.push_back(centre + Vec3(unit(rng), unit(rng), unit(rng)) * scale);
      std::uniform_int_distribution<size_t> any(0, pool.size() - 1);
      for (int s = length(rng) * 2; s > 0; --s) segments.emplace_back(pool[any(rng)], pool[any(rng)]);
      break;
    }
    // Linking is not transitive here: 0 links to 6e-6 and 6e-6 to 1.2e-5, but 0 does not link to
    // 1.2e-5. Which neighbour is taken first can therefore change the polygon, so both tracers
    // must search in the same order.
    case 4: {  // lattice of 6e-6 steps: neighbours link, points two steps apart do not
      std::uniform_int_distribution<int> step(0, 12);
      for (int s = length(rng) * 2; s > 0; --s)
        segments.emplace_back(
            Vec3(6e-6f * static_cast<float>(step(rng)), 0, 0),
            Vec3(6e-6f * static_cast<float>(step(rng)), 6e-6f * static_cast<float>(step(rng) % 2), 0));
      break;
    }
    // -0.0f equals 0.0f but has other bits, so a lookup keyed on raw bits would split points that
    // compare equal. The 1e-6 point is the opposite case: near enough to link, yet not equal.
    case 5: {  // signed zeros and equal points
      const Vec3 zeros[] = {{0, 0, 0}, {-0.0f, 0, 0}, {0, -0.0f, -0.0f}, {1e-6f, 0, 0}, {1, 0, 0}};
      std::uniform_int_distribution<int> any(0, 4);
      for (int s = length(rng); s > 0; --s) segments.emplace_back(zeros[any(rng)], zeros[any(rng)]);
      break;
    }
    // Kind 6. About a quarter of the segments get one end replaced. NaN is not even equal to
    // itself, and the square of 3e38 overflows to infinity, so neither equality nor distance
    // behaves as usual for these points.
    default: {  // values that are not finite or huge, mixed into loops
      chain(length(rng) + 1, true);
      const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
      const Vec3 odd[] = {{nan, 0, 0}, {inf, 0, 0}, {-inf, 1, 0}, {3e38f, 3e38f, 0}, {-3e38f, 0, 1e-40f}};
      std::uniform_int_distribution<int> any(0, 4);
      for (auto& s : segments)
        if (coin(rng) && coin(rng)) (coin(rng) ? s.first : s.second) = odd[any(rng)];
      break;
    }
  }
  // Whole segments are shuffled, not points, because the two ends of a segment must stay next to
  // each other at indices 2k and 2k + 1.
  std::shuffle(segments.begin(), segments.end(), rng);
  std::vector<Vec3> points;
  for (auto [a, b] : segments) {
    if (coin(rng)) std::swap(a, b);
    points.push_back(a);
    points.push_back(b);
  }
  // Runs after the segments are laid out, so the two copies of a joint move independently. If both
  // move they can end up 1.7e-5 apart and no longer link. Near 1000 floats are about 6e-5 apart,
  // so there the nudge is rounded away.
  if (kind == 2)
    for (Vec3& p : points)
      if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        p += Vec3(unit(rng), unit(rng), unit(rng)) * 5e-6f;  // up to 8.7e-6 away: still linked, not equal
  // One list in four loses its last point and one in four gains a repeat of an earlier one. Both
  // leave an odd count, whose last point has no partner; the other half stays in pairs.
  const int tail = std::uniform_int_distribution<int>(0, 3)(rng);
  if (tail == 0 && !points.empty()) points.pop_back();  // odd count
  if (tail == 1 && !points.empty()) points.push_back(points[points.size() / 2]);
  return points;
}

// Prints the index lists for a failure message, for example "[0 1 5 3 ] ".
std::string Describe(const CapPolygons& p) {
  std::string s;
  for (int i = 0; i < p.Count(); ++i) {
    s += "[";
    for (int32_t v : p.Polygon(i)) s += std::to_string(v) + " ";
    s += "] ";
  }
  return s;
}

// The plane goes through the origin, so `normal` alone decides the orientation. The list added to
// each side is the one the tests read back as SubIndices[0].
MeshCutter::MeshCut::MeshCutData CapData(const CutterMesh& victim, Vec3 normal) {
  MeshCut::MeshCutData data(victim, cuttest::Plane({0, 0, 0}, normal));
  data.LeftSide.SubIndices.emplace_back();
  data.RightSide.SubIndices.emplace_back();
  return data;
}

core::SkinWeight Weight(std::array<int32_t, 4> bones, std::array<float, 4> weights) {
  core::SkinWeight w;
  w.boneIndex = bones;
  w.weight = weights;
  return w;
}

}  // namespace

// The indexed tracing must give exactly the polygons of the direct one.
TEST(CapTraceTest, SameAsDirectTracing) {
  // The fixed seed makes a failing round come back on the next run with the same standard library,
  // so the round number in the message is enough to find it.
  std::mt19937 rng(2024);
  for (int round = 0; round < 6000; ++round) {
    const int kind = round % 7;
    const std::vector<Vec3> points = RandomCutPoints(rng, kind);
    const CapPolygons fast = TraceCapPolygons(points);
    const CapPolygons slow = cuttest::ReferenceTraceCapPolygons(points);
    // Compares the index lists themselves, so a polygon that starts at another point or runs the
    // other way round counts as a difference even if its shape is the same.
    ASSERT_TRUE(fast.points == slow.points && fast.starts == slow.starts)
        << "round " << round << " kind " << kind << " (" << points.size() << " points)\n fast " << Describe(fast)
        << "\n slow " << Describe(slow);
  }
}

TEST(CapTraceTest, ClosedLoopIsOnePolygon) {
  // A square section: every cut point comes twice, bit-identical.
  const Vec3 a(0, 0, 0), b(1, 0, 0), c(1, 0, 1), d(0, 0, 1);
  const std::vector<Vec3> points = {c, d, a, b, d, a, b, c};
  const CapPolygons loop = TraceCapPolygons(points);
  ASSERT_EQ(loop.Count(), 1);
  // Point 0 (c) leads to 1 (d); d is also 4, whose partner is 5 (a); a is also 2, whose partner is
  // 3 (b). The partner of b's other copy is c again, already visited, so the loop ends there.
  EXPECT_EQ(std::vector<int32_t>(loop.Polygon(0).begin(), loop.Polygon(0).end()), (std::vector<int32_t>{0, 1, 5, 3}));

  CutterMesh victim;
  MeshCut::MeshCutData data = CapData(victim, {0, 1, 0});
  data.NewVertices = points;
  MeshCut::Capping(data);
  EXPECT_EQ(data.LeftSide.SubIndices[0].size(), 12u);  // one fan triangle per point
  EXPECT_EQ(data.RightSide.SubIndices[0].size(), 12u);
}

TEST(CapTraceTest, NearPointsLinkButBothAreTracked) {
  const Vec3 a(0, 0, 0), b(1, 0, 0), nearB = b + Vec3(0, 5e-6f, 0), c(2, 0, 0);
  const CapPolygons p = TraceCapPolygons(std::vector<Vec3>{a, b, nearB, c});
  ASSERT_EQ(p.Count(), 1);
  // Point 1 links to 2 by nearness, so 2's partner 3 comes next. From 3 the same segment leads
  // back to 2, which is not exactly equal to 1 and so still counts as unvisited. Tracking by
  // nearness would stop at 0, 1, 3.
  EXPECT_EQ(std::vector<int32_t>(p.Polygon(0).begin(), p.Polygon(0).end()), (std::vector<int32_t>{0, 1, 3, 2}));
}

// A chain branching off the first point leaves the last cut point alone;
// tracing from it used to read past the end.
TEST(CapTraceTest, LoneLastPointFormsNoPolygon) {
  const Vec3 p(0, 0, 0), q(1, 0, 0), r(0, 1, 0);
  const std::vector<Vec3> points = {p, q, p, r};
  const CapPolygons traced = TraceCapPolygons(points);
  ASSERT_EQ(traced.Count(), 1);
  // Nothing else touches q, so the first polygon ends at 0, 1. Point 2 equals p and is already
  // visited; point 3 is new but has no partner after it.
  EXPECT_EQ(std::vector<int32_t>(traced.Polygon(0).begin(), traced.Polygon(0).end()), (std::vector<int32_t>{0, 1}));

  CutterMesh victim;
  MeshCut::MeshCutData data = CapData(victim, {0, 0, 1});
  data.NewVertices = points;
  MeshCut::Capping(data);
  EXPECT_EQ(data.LeftSide.SubIndices[0].size(), 6u);  // the two fan triangles of (p, q)
  EXPECT_EQ(data.RightSide.SubIndices[0].size(), 6u);
}

TEST(FillCapTest, FanAroundCentreWithProjectedUvs) {
  CutterMesh victim;
  MeshCut::MeshCutData data = CapData(victim, {0, 1, 0});
  const Vec3 centre(3, 0, 4);
  // Offsets summing to zero, so the centre is `centre`.
  data.CapVertpolygon = {centre + Vec3(0.2f, 0, 0.1f), centre + Vec3(-0.1f, 0, 0.25f), centre + Vec3(-0.25f, 0, -0.05f),
                         centre + Vec3(0.15f, 0, -0.3f)};
  MeshCut::FillCap(data);

  for (CutterMeshSide* side : {&data.LeftSide, &data.RightSide}) {
    const bool left = side == &data.LeftSide;
    // Vertices are not shared between fan triangles: four rim edges times three corners. This is
    // why the loop below can address triangle t as 3t to 3t + 2.
    ASSERT_EQ(side->Vertices.size(), 12u);
    EXPECT_EQ(side->SubIndices[0].size(), 12u);
    for (size_t t = 0; t < 4; ++t) {
      // Each fan triangle holds its two rim points and the centre, facing
      // down on the left piece and up on the right.
      const Vec3 q0 = side->Vertices[3 * t], q1 = side->Vertices[3 * t + 1], q2 = side->Vertices[3 * t + 2];
      // The sign of the cross product's y gives the winding. Each cap must face out of its own
      // piece, so the two sides wind in opposite directions and their normals are opposite too.
      const float facing = Vec3::Cross(q1 - q0, q2 - q0).y;
      EXPECT_TRUE(left ? facing < 0 : facing > 0) << t;
      EXPECT_EQ(side->Normals[3 * t], left ? Vec3(0, -1, 0) : Vec3(0, 1, 0));
      for (size_t k = 0; k < 3; ++k) {
        const Vec3 q = side->Vertices[3 * t + k];
        const Vec2 uv = side->UVs[3 * t + k];
        // upward = (1, 0, 0), left = (0, 0, -1)
        EXPECT_NEAR(uv.x, 0.5f - (q.z - centre.z), 1e-5f);
        EXPECT_NEAR(uv.y, 0.5f + (q.x - centre.x), 1e-5f);
      }
    }
    // The point at centre + (0.2, 0, 0.1) maps to (0.4, 0.7).
    const auto at = std::find(side->Vertices.begin(), side->Vertices.end(), data.CapVertpolygon[0]);
    ASSERT_NE(at, side->Vertices.end());
    const Vec2 uv = side->UVs[static_cast<size_t>(at - side->Vertices.begin())];
    EXPECT_NEAR(uv.x, 0.4f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.7f, 1e-5f);
  }
  EXPECT_TRUE(data.LeftSide.BoneWeights.empty());
}

TEST(FillCapTest, NormalAlongZLeavesUvsAtTheCentre) {
  CutterMesh victim;
  MeshCut::MeshCutData data = CapData(victim, {0, 0, 1});
  data.CapVertpolygon = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  MeshCut::FillCap(data);
  // With this normal, points in the plane z = 0 get no offset on either projection axis, so rim
  // and centre alike read exactly (0.5, 0.5).
  for (const Vec2& uv : data.LeftSide.UVs) EXPECT_EQ(uv, Vec2(0.5f, 0.5f));
}

// The fan also closes from the last point to the first, so two points give two triangles, (p0, p1)
// and (p1, p0), each with the midpoint.
TEST(FillCapTest, TwoPointPolygon) {
  CutterMesh victim;
  MeshCut::MeshCutData data = CapData(victim, {0, 0, 1});
  const Vec3 p0(0, 0, 0), p1(2, 0, 0), mid(1, 0, 0);
  data.CapVertpolygon = {p0, p1};
  MeshCut::FillCap(data);
  // Zero area, so neither triangle is turned.
  EXPECT_EQ(data.LeftSide.Vertices, (std::vector<Vec3>{p0, p1, mid, p1, p0, mid}));
  EXPECT_EQ(data.RightSide.Vertices, data.LeftSide.Vertices);
}

// The centre's record sums the rim weights per bone, keeps the four largest and divides by their
// sum. First case: bone 3 gets 0.6 + 0.3 = 0.9 and bone 5 gets 0.4 + 0.7 = 1.1, so halving gives
// 0.45 and 0.55. Second case: bone 5 has 0.1 and is dropped before the division, so the divisor is
// 1.3, not 1.4.
TEST(FillCapTest, CentreSkinWeight) {
  CutterMesh victim;
  victim.SetHasBoneWeight(true);
  struct Case {
    const char* name;
    std::vector<core::SkinWeight> rim;
    core::SkinWeight centre;
  } cases[] = {
      {"four strongest, normalised",
       {Weight({3, 5, 0, 0}, {0.6f, 0.4f, 0, 0}), Weight({5, 3, 0, 0}, {0.7f, 0.3f, 0, 0})},
       Weight({5, 3, 0, 0}, {0.55f, 0.45f, 0, 0})},
      {"ties keep first appearance; a fifth bone is dropped",
       {Weight({1, 2, 3, 4}, {0.25f, 0.25f, 0.25f, 0.25f}), Weight({5, 4, 3, 2}, {0.1f, 0.1f, 0.1f, 0.1f})},
       Weight({2, 3, 4, 1}, {0.35f / 1.3f, 0.35f / 1.3f, 0.35f / 1.3f, 0.25f / 1.3f})},
      {"weights summing to zero take the rim's first record",
       {Weight({7, 8, 0, 0}, {0, 0, 0, 0}), Weight({9, 0, 0, 0}, {0, 0, 0, 0})},
       Weight({7, 8, 0, 0}, {0, 0, 0, 0})},
      {"cancelling weights too",
       {Weight({2, 0, 0, 0}, {0.5f, 0, 0, 0}), Weight({2, 0, 0, 0}, {-0.5f, 0, 0, 0})},
       Weight({2, 0, 0, 0}, {0.5f, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    MeshCut::MeshCutData data = CapData(victim, {0, 0, 1});
    // Two rim points give the vertex order p0, p1, mid, p1, p0, mid, so records 2 and 5 below
    // belong to the centre.
    data.CapVertpolygon = {{0, 0, 0}, {2, 0, 0}};
    data.CapBoneWeightpolygon = c.rim;
    MeshCut::FillCap(data);
    ASSERT_EQ(data.LeftSide.BoneWeights.size(), 6u) << c.name;
    const core::SkinWeight got = data.LeftSide.BoneWeights[2];  // the first fan's centre
    EXPECT_EQ(got.boneIndex, c.centre.boneIndex) << c.name;
    for (size_t k = 0; k < 4; ++k) {
      // A zero sum must not be divided by, which would put NaN or infinity into the weights.
      EXPECT_TRUE(std::isfinite(got.weight[k])) << c.name;
      EXPECT_NEAR(got.weight[k], c.centre.weight[k], 1e-6f) << c.name << " slot " << k;
    }
    EXPECT_EQ(data.LeftSide.BoneWeights[0], c.rim[0]) << c.name;
    EXPECT_EQ(data.RightSide.BoneWeights[5], got) << c.name;
  }
}
