/*
 * Turns SDL's event queue into core::InputEvent records, which Poll appends to the caller's
 * vector. Poll passes each queued event to Translate, which filters it and picks a conversion:
 * FromWindow for mouse positions, FromNormalized for touches, both giving bottom-left drawable
 * pixels. The fingers_ map lives across polls, so a touch keeps one engine id from its down event
 * to its up event. Quit requests go only into the quit_ flag, and a size change is checked after
 * the queue is empty.
 */
#include "platform/window/WindowInput.h"

#include <SDL.h>

#include <optional>

#include "platform/window/GlWindow.h"

namespace window {

namespace {

// The mouse's left button is finger 0, so touches take ids from 1 on.
constexpr int kLeftFinger = 0;
// FingerFor hands out ids from here up to and including core::kMaxFingerId.
constexpr int kFirstTouchFinger = 1;

// Letters and digits map by offset, so KeyCode must keep A to Z and Alpha0 to Alpha9 consecutive:
// SDLK_c minus SDLK_a is 2, giving KeyCode::A + 2. A key with no case here yields nullopt, and
// Translate then emits nothing for it.
std::optional<core::KeyCode> KeyOf(SDL_Keycode key) {
  using core::KeyCode;
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
  switch (key) {
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_RETURN:
      return KeyCode::Return;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_LSHIFT:
      return KeyCode::LeftShift;
    case SDLK_RSHIFT:
      return KeyCode::RightShift;
    case SDLK_LCTRL:
      return KeyCode::LeftControl;
    case SDLK_RCTRL:
      return KeyCode::RightControl;
    default:
      return std::nullopt;
  }
}

core::InputEvent Pointer(core::InputEventType type, int pointer, core::Vec2 position) {
  core::InputEvent e;
  e.type = type;
  e.pointer = pointer;
  e.position = position;
  return e;
}

// The mouse's right (1) or middle (2) button: a mouse button, not a finger.
core::InputEvent MouseButton(core::InputEventType type, int button, core::Vec2 position) {
  core::InputEvent e = Pointer(type, button, position);
  e.mouse = true;
  return e;
}

}  // namespace

core::Vec2 WindowInput::FromWindow(float x, float y) const {
  // Window coordinates (top-left origin, points) to drawable pixels (bottom-left).
  int ww = 0, wh = 0;
  // Window points and drawable pixels differ on high-density displays, hence the ratio. With a
  // 540x960 window and a 1080x1920 drawable, a click at (100, 200) becomes (200, 1920 - 400) =
  // (200, 1520).
  SDL_GetWindowSize(window_.Handle(), &ww, &wh);
  // A window size of zero would divide by zero, so the scale falls back to 1.
  const float sx = ww > 0 ? static_cast<float>(window_.DrawableWidth()) / static_cast<float>(ww) : 1.0f;
  const float sy = wh > 0 ? static_cast<float>(window_.DrawableHeight()) / static_cast<float>(wh) : 1.0f;
  return {x * sx, static_cast<float>(window_.DrawableHeight()) - y * sy};
}

// SDL gives touch positions as fractions from the top-left, so no window size is needed: on a
// 1080x1920 drawable, (0.25, 0.25) becomes (270, 1440).
core::Vec2 WindowInput::FromNormalized(float x, float y) const {
  const float w = static_cast<float>(window_.DrawableWidth());
  const float h = static_cast<float>(window_.DrawableHeight());
  return {x * w, h - y * h};
}

// Returns the engine id held by an SDL finger, or -1 if it has none and allocate is false or no id
// is free. With ids 1 and 2 held, lifting 1 lets the next touch take 1 while 2 stays put.
int WindowInput::FingerFor(int64_t sdlFinger, bool allocate) {
  if (auto it = fingers_.find(sdlFinger); it != fingers_.end()) return it->second;
  if (!allocate) return -1;
  for (int id = kFirstTouchFinger; id <= core::kMaxFingerId; ++id) {
    bool used = false;
    for (const auto& [sdl, engine] : fingers_) used = used || engine == id;
    if (!used) return fingers_[sdlFinger] = id;
  }
  return -1;
}

void WindowInput::Translate(const SDL_Event& event, std::vector<core::InputEvent>& out) {
  using core::InputEventType;
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Both the press and the release of Escape stop here, so no KeyUp arrives without its
      // KeyDown.
      if (event.key.keysym.sym == SDLK_ESCAPE) {
        if (event.type == SDL_KEYDOWN) quit_ = true;
        break;
      }
      // Auto-repeat is dropped, so holding a key gives a single KeyDown.
      if (event.key.repeat) break;
      if (const auto key = KeyOf(event.key.keysym.sym)) {
        core::InputEvent e;
        e.type = event.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
        e.key = *key;
        out.push_back(e);
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.which == SDL_TOUCH_MOUSEID) break;
      const auto type = event.type == SDL_MOUSEBUTTONDOWN ? InputEventType::PointerDown : InputEventType::PointerUp;
      const core::Vec2 p = FromWindow(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      if (event.button.button == SDL_BUTTON_LEFT)
        out.push_back(Pointer(type, kLeftFinger, p));
      else if (event.button.button == SDL_BUTTON_RIGHT)
        out.push_back(MouseButton(type, 1, p));
      else if (event.button.button == SDL_BUTTON_MIDDLE)
        out.push_back(MouseButton(type, 2, p));
      break;
    }
    case SDL_MOUSEMOTION: {
      if (event.motion.which == SDL_TOUCH_MOUSEID) break;
      const core::Vec2 p = FromWindow(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      // In touch mode only what is down moves: the left button's finger, else
      // the mouse with a button held (the finger moves the mouse position too).
      if (event.motion.state & SDL_BUTTON_LMASK)
        out.push_back(Pointer(InputEventType::PointerMove, kLeftFinger, p));
      else if (event.motion.state & SDL_BUTTON_RMASK)
        out.push_back(MouseButton(InputEventType::PointerMove, 1, p));
      else if (event.motion.state & SDL_BUTTON_MMASK)
        out.push_back(MouseButton(InputEventType::PointerMove, 2, p));
      break;
    }
    case SDL_FINGERDOWN: {
      // Only a down event may claim an id. When none is free the touch stays out of fingers_, so
      // its later motion and up events are dropped as well.
      const int finger = FingerFor(static_cast<int64_t>(event.tfinger.fingerId), true);
      if (finger >= 0)
        out.push_back(Pointer(InputEventType::PointerDown, finger, FromNormalized(event.tfinger.x, event.tfinger.y)));
      break;
    }
    case SDL_FINGERMOTION: {
      const int finger = FingerFor(static_cast<int64_t>(event.tfinger.fingerId), false);
      if (finger >= 0)
        out.push_back(Pointer(InputEventType::PointerMove, finger, FromNormalized(event.tfinger.x, event.tfinger.y)));
      break;
    }
    case SDL_FINGERUP: {
      const int finger = FingerFor(static_cast<int64_t>(event.tfinger.fingerId), false);
      if (finger >= 0) {
        out.push_back(Pointer(InputEventType::PointerUp, finger, FromNormalized(event.tfinger.x, event.tfinger.y)));
        // Frees the id for the next touch; without this the ids would run out after kMaxFingerId
        // touches.
        fingers_.erase(static_cast<int64_t>(event.tfinger.fingerId));
      }
      break;
    }
    default:
      break;
  }
}

void WindowInput::Poll(std::vector<core::InputEvent>& out) {
  // The mode event goes out once, ahead of everything the first Poll translates, so a reader
  // taking events in order has the mode before the first press.
  if (!modeSent_) {
    core::InputEvent mode;
    mode.type = core::InputEventType::SetMode;
    mode.mode = core::InputMode::Touch;
    out.push_back(mode);
    modeSent_ = true;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) Translate(event, out);
  // Comparing after the drain merges several resizes within one poll into one call. The stored
  // size starts at 0, so the first non-zero size also counts as a change; a zero size is skipped.
  // The size is recorded even with no handler set, so a handler installed later hears only the
  // next change.
  const int w = window_.DrawableWidth(), h = window_.DrawableHeight();
  if ((w != lastWidth_ || h != lastHeight_) && w > 0 && h > 0) {
    lastWidth_ = w;
    lastHeight_ = h;
    if (onResize_) onResize_(w, h);
  }
}

}  // namespace window
