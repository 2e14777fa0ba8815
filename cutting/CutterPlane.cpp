#include "cutting/CutterPlane.h"

#include <algorithm>
#include <cmath>

namespace MeshCutter {

// Normalising squares the components; beyond about 1.8e19 the square overflows
// and the vector would come out zero. Ordinary vectors take the usual path.
core::Vec3 NormalizedWithoutOverflow(core::Vec3 v) {
  const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  if (std::isfinite(largest) && largest > 1e18f) v = v * std::ldexp(1.0f, -std::ilogb(largest));
  return v.Normalized();
}

CutterPlane::CutterPlane(core::Vec3 position, core::Vec3 normal)
    : _position(position), _normal(NormalizedWithoutOverflow(normal)) {}

void CutterPlane::GetSides(std::span<const core::Vec3> points, uint8_t* sides) const {
  const core::Vec3 n = _normal;
  for (size_t i = 0; i < points.size(); ++i) {
    const core::Vec3 d = points[i] - _position;
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    const float px = d.x * n.x, py = d.y * n.y, pz = d.z * n.z;
    const float s = px + py + pz;
    const float a = std::fabs(px) + std::fabs(py) + std::fabs(pz);
    // GetSide divides d by its length before the dot product; rounding moves
    // that result by far less than 1e-4 of the summed magnitudes, so a dot
    // product beyond that margin has GetSide's sign. The bounds on q keep d
    // clear of GetSide's 1e-05 length rule and of overflow and underflow; NaN
    // fails every test and falls through as well.
    const bool settled = q >= 2e-10f && q <= 1e30f && std::fabs(s) >= 1e-15f && std::fabs(s) > 1e-4f * a;
    if (settled)
      sides[i] = s > 0.0f ? 1 : 0;
    else
      sides[i] = GetSide(points[i]) ? 1 : 0;
  }
}

bool CutterPlane::Raycast(core::Vec3 origin, core::Vec3 direction, float& distance) const {
  const float t =
      (core::Vec3::Dot(_normal, _position) - core::Vec3::Dot(_normal, origin)) / core::Vec3::Dot(_normal, direction);
  const core::Vec3 hit = origin + direction * t;
  distance = (hit - origin).Magnitude();
  return std::isfinite(distance);
}

}  // namespace MeshCutter
