#include "scenes/FloatingJoystickView.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/ui/Image.h"

namespace scenes {

namespace {

// A UI rect of `size` centred `offset` pixels from `anchor` of its parent's rect.
core::RectTransform& Place(core::SceneObject& o, core::Vec2 anchor, core::Vec2 offset, core::Vec2 size) {
  auto& rect = o.AddComponent<core::RectTransform>();
  rect.SetAnchorMin(anchor);
  rect.SetAnchorMax(anchor);
  rect.SetAnchoredPosition(offset);
  rect.SetSizeDelta(size);
  return rect;
}

void Fill(core::SceneObject& o, core::Rgba color) {
  auto& image = o.AddComponent<core::Image>();
  image.SetColor(color);
  image.SetRaycastTarget(false);
}

// A round patch of horizontal strips, about `radius` across each way.
void Disc(core::SceneObject& parent, float radius, core::Rgba color) {
  constexpr int kStrips = 7;
  const float strip = 2.0f * radius / kStrips;
  for (int i = 0; i < kStrips; ++i) {
    const float y = -radius + strip * (static_cast<float>(i) + 0.5f);
    const float half = std::sqrt(std::max(radius * radius - y * y, 0.0f));
    core::SceneObject& s = core::CreateObject("Strip", &parent.transform());
    Place(s, {0.5f, 0.5f}, {0.0f, y}, {2.0f * half, strip + 1.0f});  // overlap a hair: no seams
    Fill(s, color);
  }
}

}  // namespace

float FloatingJoystickView::Radius() const {
  const StackCore::PlayerMove* m = move.TryGet();
  if (!m || m->Entity().InputCoefficient() <= 0.0f) return 0.0f;
  return static_cast<float>(UserInput::UserInputEntity::InputRadius) / m->Entity().InputCoefficient();
}

void FloatingJoystickView::Awake() {
  // The ring and the knob are points at the centre's and the finger's pixel
  // (anchored at the screen's lower-left corner, offset by the position);
  // their dots and strips are placed round that point.
  core::SceneObject& ring = core::CreateObject("JoystickRing", &transform());
  ring_ = Place(ring, {0.0f, 0.0f}, {}, {0.0f, 0.0f});
  const float radius = Radius();
  const float dot = std::max(radius * 0.06f, 3.0f);
  for (int i = 0; i < kDots; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kDots;
    core::SceneObject& d = core::CreateObject("Dot", &ring.transform());
    Place(d, {0.5f, 0.5f}, {radius * std::cos(a), radius * std::sin(a)}, {dot, dot});
    Fill(d, ringColor);
  }
  core::SceneObject& knob = core::CreateObject("JoystickKnob", &transform());
  knob_ = Place(knob, {0.0f, 0.0f}, {}, {0.0f, 0.0f});
  Disc(knob, radius * 0.35f, knobColor);
  ring.SetActive(false);
  knob.SetActive(false);
}

void FloatingJoystickView::LateUpdate() {
  const StackCore::PlayerMove* m = move.TryGet();
  core::RectTransform* ring = ring_.TryGet();
  core::RectTransform* knob = knob_.TryGet();
  if (!ring || !knob) return;
  const bool shown = m && m->Entity().InputStarted();
  ring->sceneObject().SetActive(shown);
  knob->sceneObject().SetActive(shown);
  if (!shown) return;
  const core::Vec3 centre = m->Entity().InputCenter();
  const core::Vec3 finger = m->Entity().InputPosition();
  ring->SetAnchoredPosition({centre.x, centre.y});
  knob->SetAnchoredPosition({finger.x, finger.y});
}

}  // namespace scenes
