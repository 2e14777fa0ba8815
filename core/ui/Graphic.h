#pragma once

#include "core/engine/Component.h"

namespace core {

/// A colour with float channels in [0, 1].
struct Rgba {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
  constexpr bool operator==(const Rgba&) const = default;
};

/// Something drawn in a UI rect. With RaycastTarget() set (the default) and the
/// component enabled, it catches the pointer: EventSystem reports the pointer
/// over it and presses on it go to the nearest Button or Slider at or above it.
class Graphic : public Behaviour {
 public:
  Rgba Color() const { return color_; }
  void SetColor(Rgba c) { color_ = c; }
  bool RaycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool value) { raycastTarget_ = value; }

 private:
  Rgba color_;
  bool raycastTarget_ = true;
};

}  // namespace core
