#include "kits/collect/LevelvalueText.h"

#include <cmath>
#include <cstdio>

void LevelvalueText::Update() {
  levelvalue = slider->Value();
  valuetext->SetText(FormatGeneral(levelvalue));
}

void LevelvalueText::OnCloned(const core::CloneMap& map) {
  slider = map.Remap(slider);
  valuetext = map.Remap(valuetext);
}

std::string LevelvalueText::FormatGeneral(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0.0f) return "0";  // negative zero too
  // printf's %g picks fixed or scientific by the same exponent rule as the
  // general format; only the exponent's letter differs.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
  std::string text(buffer);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}
