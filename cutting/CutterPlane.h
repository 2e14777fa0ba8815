#pragma once

#include <cstdint>
#include <span>

#include "core/math/Vec3.h"

namespace MeshCutter {

/// v normalised as Vec3::Normalized does, except that a vector whose squared
/// length would overflow float (components beyond about 1.8e19) is scaled
/// down first (by a power of two) instead of coming out zero.
core::Vec3 NormalizedWithoutOverflow(core::Vec3 v);

/// A cutting plane in the local space of the cut mesh: a point and a unit
/// normal. Immutable once built, so the request, the slicer and the callbacks
/// share one as std::shared_ptr<const CutterPlane>.
///
/// The side the normal points to is the left side; the other side, and the
/// plane itself, belong to the right side.
class CutterPlane {
 public:
  /// Normalises `normal`; a normal of length 1e-05 or less becomes the zero
  /// vector, which puts every point on the right side.
  CutterPlane(core::Vec3 position, core::Vec3 normal);

  const core::Vec3& Position() const { return _position; }
  const core::Vec3& Normal() const { return _normal; }

  /// True if `point` lies strictly on the side the normal points to. A point on
  /// the plane, or within 1e-05 of Position(), is on the right side (false).
  bool GetSide(core::Vec3 point) const {
    const core::Vec3 d = NormalizedWithoutOverflow(point - _position);
    return core::Vec3::Dot(d, _normal) > 0.0f;
  }

  /// sides[i] = GetSide(points[i]) (1 or 0) for every point, with exactly the
  /// same answers. Costs one dot product per point: the square root and the
  /// divisions of GetSide are paid only by points whose side the dot product
  /// cannot settle (near the plane, near Position(), or not finite).
  /// `sides` must hold points.size() entries.
  void GetSides(std::span<const core::Vec3> points, uint8_t* sides) const;

  /// Distance from `origin` to the plane along `direction`: the plane is hit at
  /// origin + direction * t, and the distance is |direction * t|, never
  /// negative (a plane behind the origin gives the same distance as one in
  /// front). A direction parallel to the plane gives a non-finite distance.
  /// Returns whether the distance is finite.
  bool Raycast(core::Vec3 origin, core::Vec3 direction, float& distance) const;

 private:
  core::Vec3 _position;
  core::Vec3 _normal;
};

}  // namespace MeshCutter
