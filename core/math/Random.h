#pragma once

#include <cstdint>

#include "core/math/Quat.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace core {

/// The engine's global random generator (main thread only). Seeded with 0
/// until InitState; a run with the same seed draws the same numbers.
class Random {
 public:
  static void InitState(uint32_t seed);
  /// Uniform in [0, 1], both ends included.
  static float Value();
  /// Uniform in [min, max], both ends included (min and max may be swapped).
  static float Range(float min, float max);
  /// Uniform in [min, max), the upper end excluded; min when max <= min.
  static int Range(int min, int max);
  /// Uniform over all rotations.
  static Quat Rotation();
  static Vec3 InsideUnitSphere();
  static Vec3 OnUnitSphere();
  static Vec2 InsideUnitCircle();
};

}  // namespace core
