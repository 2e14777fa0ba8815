/*
 * Box and ray types for simple spatial tests. A box stores only its centre and half size; the
 * tests and Encapsulate work on corners derived through Min and Max, and FromMinMax turns corners
 * back into the stored form.
 */
#pragma once

#include "core/math/Vec3.h"

namespace core {

/// Axis-aligned box as centre and half size.
struct Bounds {
  Vec3 center;
  Vec3 extents;

  constexpr Bounds() = default;
  // Takes the full size: (2,4,6) is stored as extents (1,2,3).
  constexpr Bounds(Vec3 center_, Vec3 size) : center(center_), extents(size * 0.5f) {}
  static constexpr Bounds FromMinMax(Vec3 min, Vec3 max) { return Bounds((min + max) * 0.5f, max - min); }

  constexpr Vec3 Size() const { return extents * 2.0f; }
  constexpr Vec3 Min() const { return center - extents; }
  constexpr Vec3 Max() const { return center + extents; }
  // Points on a face count as inside.
  constexpr bool Contains(Vec3 p) const {
    const Vec3 lo = Min(), hi = Max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
  }
  constexpr bool Intersects(const Bounds& o) const {
    const Vec3 a0 = Min(), a1 = Max(), b0 = o.Min(), b1 = o.Max();
    // The ranges must overlap on all three axes; boxes that only touch count as intersecting.
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
  }
  /// Grows the box to hold p.
  constexpr void Encapsulate(Vec3 p) { *this = FromMinMax(Vec3::Min(Min(), p), Vec3::Max(Max(), p)); }
  constexpr void Encapsulate(const Bounds& b) {
    *this = FromMinMax(Vec3::Min(Min(), b.Min()), Vec3::Max(Max(), b.Max()));
  }
  constexpr bool operator==(const Bounds&) const = default;
};

/// A half-line from origin along a unit direction.
struct Ray {
  Vec3 origin;
  Vec3 direction;

  Ray() = default;
  // Normalising here makes the distance in GetPoint a true length.
  Ray(Vec3 origin_, Vec3 direction_) : origin(origin_), direction(direction_.Normalized()) {}
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace core
