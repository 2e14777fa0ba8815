#pragma once

#include <algorithm>

#include "core/engine/Component.h"
#include "core/math/Vec2.h"
#include "core/ui/Screen.h"

namespace core {

/// Scales the layout of the root Canvas on its object with the screen: the
/// canvas's offsets, sizes and font sizes are in pixels of a screen of
/// `referenceResolution`, and are multiplied by ScaleFactor() on the real
/// screen. The factor expands the canvas so that the whole reference layout
/// fits any screen shape: min(width / reference width, height / reference
/// height). It follows the screen at once (a resize needs no call).
class CanvasScaler final : public Behaviour {
 public:
  Vec2 referenceResolution{static_cast<float>(Screen::kDefaultWidth), static_cast<float>(Screen::kDefaultHeight)};

  float ScaleFactor() const {
    if (!(referenceResolution.x > 0.0f) || !(referenceResolution.y > 0.0f)) return 1.0f;
    return std::min(static_cast<float>(Screen::Width()) / referenceResolution.x,
                    static_cast<float>(Screen::Height()) / referenceResolution.y);
  }
};

}  // namespace core
