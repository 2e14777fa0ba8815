/*
 * Converts the safe area from pixels to anchor fractions of the screen, once in Start, and writes
 * both anchors together.
 */
#include "match/SafeAreaAdjuster.h"

#include <stdexcept>
#include <string>

#include "core/engine/SceneObject.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Screen.h"

void SafeAreaAdjuster::Start() {
  core::RectTransform* rect = sceneObject().GetComponent<core::RectTransform>();
  if (!rect) throw std::runtime_error("SafeAreaAdjuster needs a RectTransform on " + sceneObject().Name());
  const core::Rect safe = core::Screen::SafeArea();
  const float width = static_cast<float>(core::Screen::Width());
  const float height = static_cast<float>(core::Screen::Height());
  // On a 1000 x 2000 screen with safe y 100 and safe height 1800, bottom gives 100 / 2000 = 0.05
  // and top gives 1900 / 2000 = 0.95.
  const core::Vec2 anchorMin(left ? safe.x / width : 0.0f, bottom ? safe.y / height : 0.0f);
  const core::Vec2 anchorMax(right ? (safe.x + safe.width) / width : 1.0f,
                             top ? (safe.y + safe.height) / height : 1.0f);
  rect->SetAnchorMin(anchorMin);
  rect->SetAnchorMax(anchorMax);
}
