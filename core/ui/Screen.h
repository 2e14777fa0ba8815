#pragma once

#include "core/ui/Rect.h"

namespace core {

/// The device screen. Headless it is 1080 x 1920 pixels with the safe area
/// covering all of it; tests and the window set other values. Engine::Reset
/// restores these defaults once any setter has been used. Main thread only.
class Screen {
 public:
  static constexpr int kDefaultWidth = 1080;
  static constexpr int kDefaultHeight = 1920;

  static int Width();
  static int Height();
  /// Both must be positive (std::invalid_argument otherwise). The safe area
  /// becomes the whole new screen.
  static void SetResolution(int width, int height);

  /// The part of the screen not covered by notches or system bars, in pixels,
  /// origin bottom-left.
  static Rect SafeArea();
  /// The area must have a non-negative size and lie inside the screen
  /// (std::invalid_argument otherwise).
  static void SetSafeArea(Rect area);

  /// The whole screen as a rect: (0, 0, Width, Height).
  static Rect FullRect() { return {0.0f, 0.0f, static_cast<float>(Width()), static_cast<float>(Height())}; }

  /// Back to the headless defaults.
  static void Reset();
};

}  // namespace core
