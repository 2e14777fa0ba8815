/*
 * Derives a slider's value from code or from a pointer. The setters funnel into Apply, which
 * constrains, stores and notifies; changing a bound or the whole-number flag re-applies the
 * current value.
 */
#include "core/ui/Slider.h"

#include <cmath>

#include "core/engine/SceneObject.h"
#include "core/math/Mathf.h"
#include "core/ui/EventSystem.h"
#include "core/ui/RectTransform.h"

namespace core {

float Slider::NormalizedValue() const {
  return minValue_ == maxValue_ ? 0.0f : (value_ - minValue_) / (maxValue_ - minValue_);
}

float Slider::Constrain(float v) const {
  v = Mathf::Clamp(v, minValue_, maxValue_);
  return wholeNumbers_ ? std::round(v) : v;
}

void Slider::Apply(float v, bool notify) {
  if (std::isnan(v)) return;
  const float next = Constrain(v);
  if (next == value_) return;
  // Stored before notifying, so a listener that reads Value() sees the new one.
  value_ = next;
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::SetMinValue(float v) {
  if (std::isnan(v)) return;
  minValue_ = v;
  // Keeps the bounds ordered before Apply clamps: with range 0 to 1, SetMinValue(3) gives 3 to 3
  // and value 3.
  if (maxValue_ < v) maxValue_ = v;
  Apply(value_, true);
}

void Slider::SetMaxValue(float v) {
  if (std::isnan(v)) return;
  maxValue_ = v;
  if (minValue_ > v) minValue_ = v;
  Apply(value_, true);
}

void Slider::SetWholeNumbers(bool whole) {
  wholeNumbers_ = whole;
  Apply(value_, true);
}

void Slider::SetValue(float v) { Apply(v, true); }
void Slider::SetNormalizedValue(float t) { Apply(Mathf::LerpUnclamped(minValue_, maxValue_, Mathf::Clamp01(t)), true); }
void Slider::SetValueWithoutNotify(float v) { Apply(v, false); }

void Slider::FollowPointer(const PointerSample& p) {
  const RectTransform* rt = sceneObject().GetComponent<RectTransform>();
  if (!rt) return;
  const Rect r = rt->ScreenRect();
  if (r.width <= 0.0f) return;
  // With r.x 100 and width 200, a pointer at 150 gives 0.25; positions beyond the edges are
  // clamped by SetNormalizedValue.
  SetNormalizedValue((p.position.x - r.x) / r.width);
}

}  // namespace core
