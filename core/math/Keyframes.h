#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace core::keyframes {

/// Index of the last key time at or before t (0 before the first key).
/// `times` must be sorted ascending. Cost: O(log n).
inline size_t KeyBefore(const std::vector<float>& times, float t) {
  const auto it = std::upper_bound(times.begin(), times.end(), t);
  return it == times.begin() ? 0 : static_cast<size_t>(it - times.begin()) - 1;
}

/// Blend factor in [0, 1] between key i and key i + 1 at time t (1 for keys at the same time).
inline float KeyFactor(const std::vector<float>& times, size_t i, float t) {
  const float span = times[i + 1] - times[i];
  if (!(span > 0.0f)) return 1.0f;
  return std::clamp((t - times[i]) / span, 0.0f, 1.0f);
}

}  // namespace core::keyframes
