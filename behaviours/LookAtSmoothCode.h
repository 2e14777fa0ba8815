#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

/// Turns its object toward `lookTransform` a little every frame: the world
/// rotation becomes the spherical interpolation from the current rotation
/// toward the look rotation along (target - own position), world up as the up
/// hint, with the fraction frame time x `time` (clamped to 1, so a fraction
/// above 1 arrives in one frame). Frames without a live target are skipped, and
/// so are frames with the target at the object's own position (no direction to
/// look along).
class LookAtSmoothCode : public core::Behaviour {
 public:
  float time = 1.0f;  // turning rate factor, 1/s
  core::Ref<core::Transform> lookTransform;

  void Update() override;
  void OnCloned(const core::CloneMap& map) override { lookTransform = map.Remap(lookTransform); }
};
