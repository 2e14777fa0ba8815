#pragma once

#include "core/anim/Animator.h"
#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

namespace scenes {

/// Swings two legs with the animator's "Blend" (the squared speed of the
/// walker): still at 0, a full stride from kFullBlend on; the animator is in
/// "Walk" while the walker moves and in "Idle" otherwise.
class BlendWalk : public core::Behaviour {
 public:
  static constexpr float kFullBlend = 4.0f;
  core::Ref<core::Animator> animator;
  core::Ref<core::Transform> leftLeg;
  core::Ref<core::Transform> rightLeg;

  void Update() override;

 private:
  float phase_ = 0.0f;
};

}  // namespace scenes
