#pragma once

#include "core/engine/Component.h"

/// Part of a shard template: puts the shard's rigid body to sleep before its
/// first frame, so a freshly cut wall stands as it was cut instead of
/// settling, until a moving body touches a shard (the physics then wakes it
/// and whatever it pushes). Needs a Rigidbody on the same object; without one
/// it does nothing.
class RestingShard : public core::Behaviour {
 public:
  void Start() override;
};
