/*
 * Two-component float arithmetic on plain values, usable in constant expressions wherever no
 * square root or mutation is involved. It takes its length and equality thresholds from Vec3, so a
 * change there changes both types. Conversions to and from Vec3 are explicit, which keeps a
 * dropped or zeroed z visible at the call.
 */
#pragma once

#include <cmath>
#include <string>

#include "core/math/Vec3.h"

namespace core {

/// Float 2-vector with the same normalising and interpolation rules as Vec3.
struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  /// Drops z, as a 3D point read as a 2D one.
  constexpr explicit Vec2(Vec3 v) : x(v.x), y(v.y) {}

  static constexpr Vec2 Zero() { return {0, 0}; }
  static constexpr Vec2 One() { return {1, 1}; }

  // Index 0 is x and every other index reads as y, with no range check.
  constexpr float operator[](int i) const { return i == 0 ? x : y; }
  float& operator[](int i) { return i == 0 ? x : y; }

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(Vec2 o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2& operator-=(Vec2 o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  Vec2& operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
  }

  // Exact comparison: -0 equals +0, and a NaN component makes a vector unequal even to itself.
  constexpr bool operator==(const Vec2&) const = default;
  constexpr explicit operator Vec3() const { return {x, y, 0.0f}; }

  float Magnitude() const { return std::sqrt(x * x + y * y); }
  constexpr float SqrMagnitude() const { return x * x + y * y; }
  Vec2 Normalized() const {
    const float m = Magnitude();
    // The threshold also keeps a zero vector from being divided by its zero length.
    return m > Vec3::kNormalizeEpsilon ? *this / m : Zero();
  }
  void Normalize() { *this = Normalized(); }

  static constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vec2 a, Vec2 b) { return (a - b).Magnitude(); }
  static constexpr Vec2 Lerp(Vec2 a, Vec2 b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  // Values of t outside [0, 1] extrapolate along the line through a and b.
  static constexpr Vec2 LerpUnclamped(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

  std::string ToString() const;
};

constexpr Vec2 operator*(float s, Vec2 v) { return v * s; }
constexpr bool ApproxEqual(Vec2 a, Vec2 b) { return (a - b).SqrMagnitude() < Vec3::kApproxSqrDistance; }

}  // namespace core
