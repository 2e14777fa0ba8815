/*
 * setVib arms the countdown during which Update applies random offsets; each is added to the
 * stored localPos, so they never accumulate.
 */
#include "behaviours/VibCamCode.h"

#include <algorithm>

#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/math/Random.h"

void VibCamCode::Start() {
  timer = 0.0f;
  localPos = transform().LocalPosition();
  size = 0.0f;
}

void VibCamCode::Update() {
  if (timer <= 0.0f) return;
  // Separate statements fix the draw order x, y, z (argument order is unspecified).
  const float x = core::Random::Range(-size, size);
  const float y = core::Random::Range(-size, size);
  const float z = core::Random::Range(-size, size);
  transform().SetLocalPosition(localPos + core::Vec3(x, y, z));
  // Counted down after the move, so a positive time shorter than one frame still gives one offset.
  timer = std::max(0.0f, timer - core::Time::DeltaTime());
}

void VibCamCode::setVib(float param, float time) {
  size = param;
  localPos = transform().LocalPosition();
  timer = time;
}
