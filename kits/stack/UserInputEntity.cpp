/*
 * Turns the pointer position into a drag vector whose scale does not depend on the screen width.
 * DetectInput samples the pointer, then lets UpdateInputCenter shorten a drag that exceeds the
 * radius, so a later GetInputDelta reads a bounded vector. The two points stay in screen pixels;
 * only the delta is scaled.
 */
#include "kits/stack/UserInputEntity.h"

#include "core/input/Input.h"
#include "core/ui/Screen.h"

namespace UserInput {

UserInputEntity::UserInputEntity() : _inputCoefficient(750.0f / static_cast<float>(core::Screen::Width())) {}

void UserInputEntity::DetectInput() {
  if (core::Input::GetMouseButtonDown(0)) {
    _inputStarted = true;
    _inputPosition = core::Input::MousePosition();
    _inputCenter = _inputPosition;
  } else if (core::Input::GetMouseButton(0)) {
    _inputPosition = core::Input::MousePosition();
  } else if (core::Input::GetMouseButtonUp(0)) {
    _inputStarted = false;
  }
  UpdateInputCenter();
}

core::Vec3 UserInputEntity::GetInputDelta() const {
  if (!_inputStarted) return core::Vec3::Zero();
  return (_inputPosition - _inputCenter) * _inputCoefficient;
}

void UserInputEntity::UpdateInputCenter() {
  if (!_inputStarted) return;
  const core::Vec3 delta = GetInputDelta();
  const float m = delta.Magnitude();
  if (m < static_cast<float>(InputRadius)) return;
  // The excess is in reference pixels, so dividing by the coefficient converts it for the centre.
  // On a 1500-wide screen the coefficient is 0.5: a 300-pixel drag reads 150, the excess of 50
  // moves the centre 100 pixels, and the drag then reads 100.
  _inputCenter += delta.Normalized() * (m - static_cast<float>(InputRadius)) / _inputCoefficient;
}

}  // namespace UserInput
