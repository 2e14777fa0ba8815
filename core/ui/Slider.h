#pragma once

#include "core/ui/Selectable.h"
#include "core/ui/UiEvent.h"

namespace core {

/// A horizontal slider: Value() always lies in [MinValue(), MaxValue()] (whole
/// numbers when WholeNumbers() is set). Every change of the value raises
/// onValueChanged with the new value, once. A click pointer pressed on it sets
/// the value from the pointer's x across the slider's rect (left = min, right
/// = max) and keeps following it up to where it is released.
class Slider final : public Selectable {
 public:
  UiEvent<float> onValueChanged;

  float MinValue() const { return minValue_; }
  float MaxValue() const { return maxValue_; }
  float Value() const { return value_; }
  bool WholeNumbers() const { return wholeNumbers_; }
  /// Value mapped to [0, 1] (0 when min equals max).
  float NormalizedValue() const;

  /// A bound past the other one moves the other one with it; the value is
  /// clamped into the new range (raising onValueChanged when that moves it).
  void SetMinValue(float v);
  void SetMaxValue(float v);
  void SetWholeNumbers(bool whole);
  /// Clamps (and rounds for whole numbers); NaN is ignored.
  void SetValue(float v);
  void SetNormalizedValue(float t);
  /// As SetValue, without raising onValueChanged.
  void SetValueWithoutNotify(float v);

 protected:
  void OnPointerDown(const PointerSample& p) override { FollowPointer(p); }
  void OnPointerDrag(const PointerSample& p) override { FollowPointer(p); }

 private:
  float Constrain(float v) const;
  void FollowPointer(const PointerSample& p);
  void Apply(float v, bool notify);

  float minValue_ = 0.0f;
  float maxValue_ = 1.0f;
  float value_ = 0.0f;
  bool wholeNumbers_ = false;
};

}  // namespace core
