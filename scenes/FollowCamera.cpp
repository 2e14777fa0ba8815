/*
 * Start jumps to the targets' middle plus offset, and LateUpdate then closes part of the remaining
 * gap each frame.
 */
#include "scenes/FollowCamera.h"

#include <cmath>

#include "core/engine/Time.h"

namespace scenes {

bool FollowCamera::Middle(core::Vec3& middle) const {
  core::Vec3 sum;
  int count = 0;
  for (const core::Ref<core::Transform>& t : targets)
    if (const core::Transform* target = t.TryGet()) {
      sum += target->Position();
      ++count;
    }
  // Avoids dividing by zero and leaves `middle` untouched.
  if (count == 0) return false;
  middle = sum / static_cast<float>(count);
  return true;
}

void FollowCamera::Start() {
  core::Vec3 middle;
  if (Middle(middle)) transform().SetPosition(middle + offset);
}

void FollowCamera::LateUpdate() {
  core::Vec3 middle;
  if (!Middle(middle)) return;
  // The exponential keeps easing independent of frame rate: at rate 4, one 0.1 s frame closes
  // about 33%, as do two of 0.05 s.
  const float t = 1.0f - std::exp(-rate * core::Time::DeltaTime());
  transform().SetPosition(core::Vec3::Lerp(transform().Position(), middle + offset, t));
}

}  // namespace scenes
