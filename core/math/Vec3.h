/*
 * Three-component float arithmetic on plain values, with the thresholds that Vec2 shares.
 * Operators and products are built component by component, and the length-based methods go through
 * Magnitude, which takes a square root; SqrMagnitude avoids it where only a comparison is needed.
 * Equality comes in two forms: exact with ==, and within a small distance with ApproxEqual.
 */
#pragma once

#include <cmath>
#include <string>

namespace core {

/// Float 3-vector. Normalising a vector of length 0.00001 or less gives zero.
struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vec3 Zero() { return {0, 0, 0}; }
  static constexpr Vec3 One() { return {1, 1, 1}; }
  static constexpr Vec3 Up() { return {0, 1, 0}; }
  static constexpr Vec3 Down() { return {0, -1, 0}; }
  static constexpr Vec3 Right() { return {1, 0, 0}; }
  static constexpr Vec3 Left() { return {-1, 0, 0}; }
  static constexpr Vec3 Forward() { return {0, 0, 1}; }
  static constexpr Vec3 Back() { return {0, 0, -1}; }

  /// Squared distance below which two vectors count as approximately equal.
  static constexpr float kApproxSqrDistance = 9.99999944e-11f;
  /// Length at or below which normalising yields the zero vector.
  static constexpr float kNormalizeEpsilon = 1e-05f;

  // Index 0 is x, 1 is y and every other index reads as z, with no range check.
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3& operator-=(Vec3 o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vec3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  Vec3& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }

  /// Exact component equality.
  constexpr bool operator==(const Vec3&) const = default;

  // The squares are summed in float, so very large components overflow to infinity and very small
  // ones vanish to zero.
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }

  Vec3 Normalized() const {
    const float m = Magnitude();
    // Written as a greater-than test so that a NaN length also gives zero.
    return m > kNormalizeEpsilon ? *this / m : Zero();
  }
  void Normalize() { *this = Normalized(); }

  static constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The order of arguments sets the sign: Cross(Right(), Up()) is Forward(), and swapping them
  // gives Back().
  static constexpr Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Distance(Vec3 a, Vec3 b) { return (a - b).Magnitude(); }
  // Picks each component on its own, so the result may equal neither input; folding Min and Max
  // over points gives the corners of their box.
  static constexpr Vec3 Min(Vec3 a, Vec3 b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
  }
  static constexpr Vec3 Max(Vec3 a, Vec3 b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
  }

  /// Linear interpolation with t clamped to [0, 1].
  static constexpr Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    // The clamp is spelled out here, so this header needs no other project header.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  static constexpr Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

  /// Moves current toward target by at most maxDelta.
  static Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta) {
    const Vec3 d = target - current;
    const float m = d.Magnitude();
    // Returning target itself avoids overshoot and rounding drift on arrival. The zero test
    // matters for a negative maxDelta, where the first test fails and d / m would divide by zero.
    if (m <= maxDelta || m == 0.0f) return target;
    // From the origin toward (3, 4, 0) with maxDelta 2, m is 5 and the result is (1.2, 1.6, 0).
    return current + d / m * maxDelta;
  }

  /// Unsigned angle in degrees between two directions.
  static float Angle(Vec3 a, Vec3 b);
  static Vec3 Project(Vec3 v, Vec3 onNormal);
  // Removes the part of v along planeNormal, which leaves the part lying in the plane.
  static Vec3 ProjectOnPlane(Vec3 v, Vec3 planeNormal) { return v - Project(v, planeNormal); }
  static Vec3 ClampMagnitude(Vec3 v, float maxLength);

  std::string ToString() const;
};

constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

/// Approximate equality: squared distance below 9.99999944e-11.
constexpr bool ApproxEqual(Vec3 a, Vec3 b) { return (a - b).SqrMagnitude() < Vec3::kApproxSqrDistance; }

}  // namespace core
