#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

/// Like LookAtSmoothCode, but the facing direction stays in the XY plane: the
/// object turns toward (target.x - x, target.y - y, 0) with the world forward
/// axis (0, 0, 1) as the up hint, by the fraction frame time x `time`. It does
/// not turn while the target is closer than 0.01, nor while the target lies
/// straight along z (no XY direction); frames without a live target are skipped.
class LookAtSmoothXYCode : public core::Behaviour {
 public:
  float time = 5.0f;  // turning rate factor, 1/s
  core::Ref<core::Transform> lookTransform;

  void Update() override;
  void OnCloned(const core::CloneMap& map) override { lookTransform = map.Remap(lookTransform); }
};
