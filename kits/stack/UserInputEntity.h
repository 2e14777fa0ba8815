#pragma once

#include "core/math/Vec3.h"

namespace UserInput {

/// A one-finger floating joystick on the primary pointer: the drag centre
/// follows the finger so that, in reference pixels (750 across the screen),
/// the finger is never more than InputRadius from it. A plain object: its
/// owner calls DetectInput once per frame before reading it.
class UserInputEntity {
 public:
  static constexpr int InputRadius = 100;

  /// Takes the screen width now: later changes of the screen are not followed.
  UserInputEntity();

  /// Reads this frame's pointer: a press starts a drag with centre and finger
  /// at the pointer, a held pointer moves the finger, a release ends the drag
  /// (both points keep their values); then the centre is pulled after the finger.
  void DetectInput();
  /// Finger minus centre in reference pixels while dragging, else zero.
  core::Vec3 GetInputDelta() const;

  bool InputStarted() const { return _inputStarted; }
  core::Vec3 InputCenter() const { return _inputCenter; }
  core::Vec3 InputPosition() const { return _inputPosition; }
  /// Reference pixels per screen pixel.
  float InputCoefficient() const { return _inputCoefficient; }

 private:
  void UpdateInputCenter();

  float _inputCoefficient;
  core::Vec3 _inputCenter;
  core::Vec3 _inputPosition;
  bool _inputStarted = false;
};

}  // namespace UserInput
