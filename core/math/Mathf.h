/*
 * Scalar helpers for clamping, interpolating, wrapping and tolerant comparison; Lerp, InverseLerp
 * and Repeat go through Clamp, whose two comparisons let a NaN pass unchanged.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace core::Mathf {

inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = 1.401298e-45f;

constexpr float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
constexpr float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// An empty range gives 0 instead of a division by zero, and a reversed one works: InverseLerp(10,
// 0, 2.5) is -7.5 / -10 = 0.75.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
inline float MoveTowards(float current, float target, float maxDelta) {
  return std::fabs(target - current) <= maxDelta ? target : current + (target > current ? maxDelta : -maxDelta);
}
/// Equality within a relative tolerance, for float comparisons of game values.
inline bool Approximately(float a, float b) {
  // The Epsilon term keeps the strict comparison true for two zeros.
  return std::fabs(b - a) < std::max(1e-06f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}
/// v wrapped into [0, length).
inline float Repeat(float v, float length) { return Clamp(v - std::floor(v / length) * length, 0.0f, length); }
inline float PingPong(float t, float length) {
  // With length 3, t = 5 stays 5 within the period of 6, and 3 - |5 - 3| gives 1 on the way back.
  t = Repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}
constexpr float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

}  // namespace core::Mathf
