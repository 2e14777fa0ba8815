#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

namespace ScrapeLib {

/// Shrinks its object to nothing over a duration, then destroys it.
class ShrinkEffect : public core::Behaviour {
 public:
  /// Starts shrinking from the current local scale.
  void Shrink(float duration);
  void Update() override;

  bool Shrinking() const { return _shrink; }

 private:
  bool _shrink = false;
  float _elapsedTime = 0.0f;
  float _duration = 0.0f;
  core::Vec3 _initialScale;
};

}  // namespace ScrapeLib
