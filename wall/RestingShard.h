#pragma once

#include "core/engine/Component.h"

/// Part of a shard template: keeps the shard's rigid body asleep, so a freshly
/// cut wall stands as it was cut, until something hits it: the first time the
/// physics gives the body a speed above 5 cm/s (or 0.05 rad/s), it is let go
/// for good. Wake-ups without a push (a change of gravity wakes every body)
/// are put back to sleep before they move it. Needs a Rigidbody on the same
/// object; without one it does nothing.
class RestingShard : public core::Behaviour {
 public:
  void Start() override;
  /// Before each physics step: let go after a hit, else back to sleep.
  void FixedUpdate() override;

  /// False once the shard has been hit.
  bool Resting() const { return resting_; }

 private:
  bool resting_ = true;
};
