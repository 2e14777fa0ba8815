#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"

/// Turns its object every frame so that its forward axis points at
/// `lookTransform` (world up as the up hint). The target must be set: a
/// missing one makes Update throw core::MissingReferenceError, which the frame
/// loop logs. A target at the object's own position leaves the rotation as is.
class LookAtCode : public core::Behaviour {
 public:
  core::Ref<core::Transform> lookTransform;

  void Update() override;
  void OnCloned(const core::CloneMap& map) override { lookTransform = map.Remap(lookTransform); }
};
