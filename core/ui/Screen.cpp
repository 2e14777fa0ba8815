/*
 * Keeps the screen size and safe area as file-level state behind Screen's static methods. Both
 * setters validate, then register the reset hook, then write, so a rejected call changes nothing.
 */
#include "core/ui/Screen.h"

#include <stdexcept>
#include <string>

#include "core/ui/UiSystem.h"

namespace core {

namespace {
int width = Screen::kDefaultWidth;
int height = Screen::kDefaultHeight;
Rect safeArea = Screen::FullRect();
}  // namespace

int Screen::Width() { return width; }
int Screen::Height() { return height; }
Rect Screen::SafeArea() { return safeArea; }

void Screen::SetResolution(int w, int h) {
  if (w <= 0 || h <= 0)
    throw std::invalid_argument("Screen::SetResolution: size must be positive, got " + std::to_string(w) + " x " +
                                std::to_string(h));
  ui_detail::EnsureUiSystem();
  width = w;
  height = h;
  // Must follow the two assignments, since FullRect reads them.
  safeArea = FullRect();
}

void Screen::SetSafeArea(Rect area) {
  // On a 1080 x 1920 screen, y 100 with height 1820 just fits; height 1821 throws.
  const Rect full = FullRect();
  // NaN fails every comparison below, so it is refused too.
  if (!(area.width >= 0.0f && area.height >= 0.0f && area.x >= 0.0f && area.y >= 0.0f && area.XMax() <= full.width &&
        area.YMax() <= full.height))
    throw std::invalid_argument("Screen::SetSafeArea: the area must lie inside the screen");
  ui_detail::EnsureUiSystem();
  safeArea = area;
}

void Screen::Reset() {
  width = kDefaultWidth;
  height = kDefaultHeight;
  safeArea = FullRect();
}

}  // namespace core
