/*
 * Checks the vector, quaternion, matrix and random number types on small inputs whose results can
 * be worked out by hand. The cases pin down conventions that other code relies on: where a vector
 * counts as zero, the order of Euler turns, which interpolations clamp, and how a singular matrix
 * is reported. Results that pass through rotations are compared with a tolerance, while values
 * that must be returned unchanged are compared exactly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/math/Mat4.h"
#include "core/math/Quat.h"
#include "core/math/Random.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

using namespace core;

namespace {
// The tolerance holds for each component by itself, not for the distance between the two vectors.
void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(Vec3Test, NormalizeAtThreshold) {
  struct Case {
    Vec3 v;
    bool zero;
  } cases[] = {
      {{1e-05f, 0, 0}, true},  // exactly at the threshold
      {{0, 0, 9e-06f}, true}, {{2e-05f, 0, 0}, false}, {{0, 0, 0}, true}, {{3, 4, 0}, false},
  };
  for (const Case& c : cases) {
    // A length of 1e-5 or less gives exactly zero, anything longer a vector of length 1. The limit
    // itself belongs to the zero side, so a comparison changed from "greater" to "greater or
    // equal" fails the first case.
    const Vec3 n = c.v.Normalized();
    if (c.zero)
      EXPECT_EQ(n, Vec3::Zero()) << c.v.ToString();
    else
      EXPECT_NEAR(n.Magnitude(), 1.0f, 1e-6f) << c.v.ToString();
  }
  EXPECT_EQ(Vec2(1e-05f, 0).Normalized(), Vec2::Zero());
}

TEST(Vec3Test, LerpClampsAndEqualities) {
  const Vec3 a{0, 0, 0}, b{10, 20, -10};
  EXPECT_EQ(Vec3::Lerp(a, b, -1), a);
  EXPECT_EQ(Vec3::Lerp(a, b, 2), b);
  EXPECT_EQ(Vec3::Lerp(a, b, 0.5f), Vec3(5, 10, -5));
  // Without the clamp, 2 goes as far again past the end: 0 + 2 * (10, 20, -10).
  EXPECT_EQ(Vec3::LerpUnclamped(a, b, 2), Vec3(20, 40, -20));
  // squared distance 9e-11 is below the threshold, 1.1e-10 is not
  EXPECT_TRUE(ApproxEqual(Vec3(0, 0, 0), Vec3(std::sqrt(9e-11f), 0, 0)));
  EXPECT_FALSE(ApproxEqual(Vec3(0, 0, 0), Vec3(std::sqrt(1.1e-10f), 0, 0)));
  // == compares exactly. The squared distance here is 1e-14, which ApproxEqual would accept.
  EXPECT_FALSE(Vec3(0, 0, 0) == Vec3(1e-7f, 0, 0));
}

TEST(QuatTest, EulerOrderIsZThenXThenY) {
  // The order shows in the result: with Y first, forward would turn to right and X would then
  // leave it there.
  const Quat q = Quat::Euler(90, 90, 0);
  // X turns forward to down, then Y leaves down alone
  ExpectVec(q * Vec3::Forward(), Vec3::Down());
  const Quat r = Quat::Euler(0, 90, 90);
  // Z turns right to up, then Y keeps up
  ExpectVec(r * Vec3::Right(), Vec3::Up());
  ExpectVec(Quat::Euler(0, 90, 0) * Vec3::Forward(), Vec3::Right());
}

TEST(QuatTest, EulerAnglesReadBackInRange) {
  const Vec3 cases[] = {{10, 20, 30}, {-10, 270, 5}, {80, 359, 181}, {0, 0, 0}, {45, 0, 0}};
  // Angles are compared as the rotations they give, because one rotation can be written with
  // several sets of angles.
  for (Vec3 e : cases) {
    const Quat q = Quat::Euler(e);
    const Vec3 back = q.EulerAngles();
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(back[i], 0.0f);
      // 360 itself is not allowed. A tiny negative angle plus 360 rounds to 360 in float, so
      // wrapping by a plain addition can break this.
      EXPECT_LT(back[i], 360.0f);
    }
    EXPECT_TRUE(ApproxEqual(Quat::Euler(back), q)) << e.ToString() << " -> " << back.ToString();
  }
  // -10 comes back as -10 + 360 = 350.
  ExpectVec(Quat::Euler(-10, 270, 5).EulerAngles(), {350, 270, 5}, 1e-2f);
}

TEST(QuatTest, LookRotationAndInterpolation) {
  const Quat look = Quat::LookRotation({1, 0, 0});
  ExpectVec(look * Vec3::Forward(), {1, 0, 0});
  ExpectVec(look * Vec3::Up(), {0, 1, 0});
  const Quat withUp = Quat::LookRotation({0, 0, 1}, {1, 0, 0});
  ExpectVec(withUp * Vec3::Up(), {1, 0, 0});
  // A zero direction has no rotation to give, so the answer is the identity.
  EXPECT_EQ(Quat::LookRotation(Vec3::Zero()), Quat::Identity());
  ExpectVec(Quat::LookRotation({0, 1, 0}) * Vec3::Forward(), {0, 1, 0});  // forward along world up

  const Quat a = Quat::Identity(), b = Quat::AngleAxis(90, Vec3::Up());
  EXPECT_TRUE(ApproxEqual(Quat::Slerp(a, b, 2.0f), b));
  EXPECT_TRUE(ApproxEqual(Quat::Lerp(a, b, -1.0f), a));
  EXPECT_NEAR(Quat::Angle(a, Quat::Slerp(a, b, 0.5f)), 45.0f, 1e-3f);
  const Quat l = Quat::Lerp(a, b, 0.5f);
  // The plain average of these two has a squared length of about 0.854, so a result of 1 shows
  // that Lerp normalises.
  EXPECT_NEAR(Quat::Dot(l, l), 1.0f, 1e-6f);
  // The axis has length 2 and still gives a quarter turn: it is normalised first.
  ExpectVec(Quat::AngleAxis(90, {0, 0, 2}) * Vec3::Right(), Vec3::Up());
}

TEST(Mat4Test, TrsInverseTranspose) {
  const Mat4 m = Mat4::TRS({1, 2, 3}, Quat::Euler(10, 20, 30), {2, 3, 4});
  ExpectVec(m.MultiplyPoint3x4({0, 0, 0}), {1, 2, 3});
  EXPECT_TRUE(ApproxEqual(m * m.Inverse(), Mat4::Identity(), 1e-5f));
  EXPECT_EQ(m.Transpose().Transpose(), m);
  // Inverse reports a singular matrix as all zeros, TryInverse as an empty optional.
  EXPECT_EQ(Mat4::Scale({0, 1, 1}).Inverse(), Mat4::Zero());
  // TryInverse tells a singular matrix from one whose inverse is far from zero.
  EXPECT_FALSE(Mat4::Scale({0, 1, 1}).TryInverse());
  EXPECT_FALSE(Mat4::Scale({1e-30f, 1e-30f, 1e-30f}).TryInverse()) << "determinant below float";
  // The determinant is an ordinary 1e-19, but 1 / 1e-39 is more than a float can hold.
  EXPECT_FALSE(Mat4::Scale({1e-39f, 1e10f, 1e10f}).TryInverse()) << "an inverse entry beyond float";
  // A determinant of about 1e-15 is small yet invertible, so smallness alone must not be taken for
  // singular.
  const std::optional<Mat4> tiny = Mat4::TRS({1, 2, 3}, Quat::Euler(10, 20, 30), {1e-5f, 1e-5f, 1e-5f}).TryInverse();
  ASSERT_TRUE(tiny);
  ExpectVec(tiny->MultiplyPoint3x4({1, 2, 3}), {0, 0, 0});
  EXPECT_EQ(*m.TryInverse(), m.Inverse());
  ExpectVec(Mat4::Scale({2, 3, 4}).MultiplyVector({1, 1, 1}), {2, 3, 4});
  const Mat4 q = Mat4::Rotate(Quat::AngleAxis(90, Vec3::Up()));
  ExpectVec(q.MultiplyVector(Vec3::Forward()), Quat::AngleAxis(90, Vec3::Up()) * Vec3::Forward());
}

TEST(RandomTest, RangesAndDeterminism) {
  Random::InitState(7);
  const float first = Random::Value();
  Random::InitState(7);
  EXPECT_EQ(Random::Value(), first);
  bool sawLow = false;
  // Whole numbers exclude the upper end, floats may reach it. The seed is fixed, so the loop sees
  // the same numbers in each run.
  for (int i = 0; i < 2000; ++i) {
    const int v = Random::Range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);
    sawLow |= v == 0;
    const float f = Random::Range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
    const Quat r = Random::Rotation();
    ASSERT_NEAR(Quat::Dot(r, r), 1.0f, 1e-5f);
  }
  EXPECT_TRUE(sawLow);
  // An empty range returns its lower end.
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}
