#pragma once

#include <string>

#include "core/math/Vec3.h"

namespace core {

/// Rotation quaternion (x, y, z, w). Euler angles are in degrees and apply
/// about Z first, then X, then Y.
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quat Identity() { return {0, 0, 0, 1}; }

  /// Rotation of `degrees` about `axis` (normalised here; a zero axis gives identity).
  static Quat AngleAxis(float degrees, Vec3 axis);
  /// Rotation about Z by z, then X by x, then Y by y (degrees).
  static Quat Euler(float xDeg, float yDeg, float zDeg);
  static Quat Euler(Vec3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
  /// Rotation whose forward (+z) axis points along `forward` and whose up axis
  /// lies in the plane of `forward` and `up`. A zero forward gives identity.
  static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::Up());
  /// Rotation of an orthonormal basis given as the columns of a rotation matrix.
  static Quat FromRotationColumns(Vec3 c0, Vec3 c1, Vec3 c2);
  /// Shortest rotation taking direction `from` onto direction `to`.
  static Quat FromToRotation(Vec3 from, Vec3 to);
  /// Blends component-wise (along the shorter arc) and normalises; t clamped to [0, 1].
  static Quat Lerp(Quat a, Quat b, float t);
  /// Spherical interpolation along the shorter arc; t clamped to [0, 1].
  static Quat Slerp(Quat a, Quat b, float t);
  static Quat RotateTowards(Quat from, Quat to, float maxDegrees);
  static constexpr float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  /// Angle in degrees between two rotations.
  static float Angle(Quat a, Quat b);
  static Quat Inverse(Quat q);

  /// Euler angles in degrees, each in [0, 360), that Euler() maps back to this rotation.
  Vec3 EulerAngles() const;
  Quat Normalized() const;

  constexpr Quat operator*(Quat b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
  }
  /// Rotates a vector.
  Vec3 operator*(Vec3 v) const;

  constexpr bool operator==(const Quat&) const = default;

  std::string ToString() const;
};

/// Same rotation within float noise (|dot| above 0.999999).
bool ApproxEqual(Quat a, Quat b);

}  // namespace core
