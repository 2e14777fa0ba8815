#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/math/Quat.h"
#include "core/math/Vec3.h"

namespace core {

/// 4x4 float matrix, column-major storage: m[col * 4 + row]. Points are columns
/// (p' = M * p), so A * B applies B first.
struct Mat4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Mat4 Identity() { return {}; }
  static Mat4 Zero();
  static Mat4 Translate(Vec3 t);
  static Mat4 Rotate(Quat q);
  static Mat4 Scale(Vec3 s);
  /// Translation * rotation * scale.
  static Mat4 TRS(Vec3 t, Quat r, Vec3 s);
  /// Right-handed perspective projection looking down -z (OpenGL clip space).
  static Mat4 Perspective(float fovYDeg, float aspect, float zNear, float zFar);
  static Mat4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);

  float operator()(int row, int col) const { return m[static_cast<size_t>(col * 4 + row)]; }
  float& operator()(int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }

  Mat4 operator*(const Mat4& b) const;
  Mat4 operator*(float s) const;
  Mat4 operator+(const Mat4& b) const;
  bool operator==(const Mat4&) const = default;

  /// Full transform with the projective divide.
  Vec3 MultiplyPoint(Vec3 p) const;
  /// Affine transform (the bottom row is taken as 0 0 0 1).
  Vec3 MultiplyPoint3x4(Vec3 p) const;
  /// Direction: the upper 3x3 only.
  Vec3 MultiplyVector(Vec3 v) const;

  /// Inverse; a singular matrix gives the zero matrix (TryInverse tells it apart).
  Mat4 Inverse() const;
  /// Inverse, or nothing for a matrix that cannot be inverted (determinant 0 or not finite, or
  /// an inverse that is not finite).
  std::optional<Mat4> TryInverse() const;
  Mat4 Transpose() const;
  float Determinant() const;

  Vec3 GetPosition() const { return {m[12], m[13], m[14]}; }
  Vec3 GetColumn3(int col) const {
    const size_t c = static_cast<size_t>(col) * 4;
    return {m[c], m[c + 1], m[c + 2]};
  }

  std::string ToString() const;
};

bool ApproxEqual(const Mat4& a, const Mat4& b, float tolerance = 1e-5f);

}  // namespace core
