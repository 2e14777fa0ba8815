#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/ui/Graphic.h"
#include "core/ui/RectTransform.h"
#include "kits/stack/PlayerMove.h"

namespace scenes {

/// Draws the floating joystick of a PlayerMove while it is dragged: a ring of
/// dots of the joystick's radius round the drag centre and a knob under the
/// finger; nothing while the pointer is up. Put it on an object with a
/// core::Canvas: it makes the ring and the knob as children at Awake. Drawing
/// only: its images catch no pointer.
class FloatingJoystickView : public core::Behaviour {
 public:
  static constexpr int kDots = 32;

  core::Ref<StackCore::PlayerMove> move;  // whose joystick is shown; set in the scene
  core::Rgba ringColor{1.0f, 1.0f, 1.0f, 0.7f};
  core::Rgba knobColor{1.0f, 1.0f, 1.0f, 0.9f};

  void Awake() override;
  void LateUpdate() override;

  /// The joystick's radius on screen, in pixels.
  float Radius() const;

 private:
  core::Ref<core::RectTransform> ring_;
  core::Ref<core::RectTransform> knob_;
};

}  // namespace scenes
