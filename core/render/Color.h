/*
 * A small value type for colours, usable in constant expressions, with named presets and a blend;
 * a default one is opaque black.
 */
#pragma once

namespace core {

/// Linear RGBA colour, components nominally in [0, 1].
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }

  /// Component-wise blend with t clamped to [0, 1].
  static constexpr Color Lerp(Color x, Color y, float t) {
    // Without the clamp, t = 1.5 would overshoot y. Alpha blends like the other channels: Clear to
    // White at 0.25 gives 0.25 in all four.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }

  // Exact float comparison, alpha included, so values differing by rounding are unequal.
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace core
