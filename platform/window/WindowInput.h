#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/input/InputSource.h"

union SDL_Event;

namespace window {

class GlWindow;

/// The window's events as engine input, in touch mode (the phone's model):
/// the left mouse button is finger 0 (so also mouse button 0 and touch 0, the
/// first finger of touch-reading code), the right and middle buttons are
/// mouse buttons 1 and 2 (InputEvent::mouse), and each SDL touch a finger
/// with the lowest free id from 1 on. SDL's mouse events made from touches
/// are dropped, so one finger presses once. Positions are drawable pixels
/// with the origin bottom-left.
///
/// Escape and the close button ask to quit (QuitRequested) instead of
/// reaching the game. A change of the drawable size calls the resize handler.
class WindowInput final : public core::InputSource {
 public:
  explicit WindowInput(const GlWindow& window) : window_(window) {}

  /// Drains SDL's event queue into engine events.
  void Poll(std::vector<core::InputEvent>& out) override;

  bool QuitRequested() const { return quit_; }
  /// Called from Poll with the new drawable size.
  void SetResizeHandler(std::function<void(int, int)> handler) { onResize_ = std::move(handler); }

  /// Turns one SDL event into engine events (public for tests).
  void Translate(const SDL_Event& event, std::vector<core::InputEvent>& out);

 private:
  core::Vec2 FromWindow(float x, float y) const;
  core::Vec2 FromNormalized(float x, float y) const;
  int FingerFor(int64_t sdlFinger, bool allocate);

  const GlWindow& window_;
  bool quit_ = false;
  bool modeSent_ = false;
  int lastWidth_ = 0, lastHeight_ = 0;
  std::function<void(int, int)> onResize_;
  std::map<int64_t, int> fingers_;  // SDL finger id -> engine finger id
};

}  // namespace window
