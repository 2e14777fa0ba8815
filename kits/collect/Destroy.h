#pragma once

#include "core/engine/Component.h"

namespace core {
struct Collision;
}

/// An object that disappears (at the end of the frame) when something tagged
/// "Player" collides with it.
class Destroy : public core::Behaviour {
 public:
  void OnCollisionEnter(const core::Collision& collision) override;
};
