/*
 * Swings the legs in opposition from one running phase.
 */
#include "scenes/BlendWalk.h"

#include <algorithm>
#include <cmath>

#include "core/engine/Time.h"
#include "core/math/Quat.h"

namespace scenes {

void BlendWalk::Update() {
  const float blend = animator->GetFloat("Blend");
  animator->CrossFade(blend > 0.01f ? "Walk" : "Idle", 0.2f);
  // Blend is a squared speed, so its root is the speed: Blend 4 advances the phase 8 radians a
  // second.
  phase_ += core::Time::DeltaTime() * std::sqrt(std::max(blend, 0.0f)) * 4.0f;
  const float swing = 35.0f * std::min(blend / kFullBlend, 1.0f) * std::sin(phase_);
  leftLeg->SetLocalRotation(core::Quat::Euler(swing, 0.0f, 0.0f));
  rightLeg->SetLocalRotation(core::Quat::Euler(-swing, 0.0f, 0.0f));
}

}  // namespace scenes
