#pragma once

#include <string>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/ui/Slider.h"
#include "core/ui/Text.h"

/// A label showing a slider's current value.
class LevelvalueText : public core::Behaviour {
 public:
  core::Ref<core::Slider> slider;
  core::Ref<core::Text> valuetext;
  float levelvalue = 0.0f;  // last value read

  /// Reads the slider and shows its value in the general number format.
  void Update() override;
  void OnCloned(const core::CloneMap& map) override;

  /// `value` in the general number format of a float: up to 7 significant
  /// digits without trailing zeros ("0.5", "3", "0.3333333", "-2.25"),
  /// scientific from 1E+07 up and below 0.0001 ("1.5E+07", "1E-05"), "NaN",
  /// "Infinity", "-Infinity". The decimal point is '.'.
  static std::string FormatGeneral(float value);
};
