#pragma once

#include <vector>

#include "core/input/KeyCode.h"
#include "core/math/Vec2.h"

namespace core {

/// How pointer events are read.
///  - Touch (a phone, and the headless default): pointer N is finger N; each
///    press makes a touch. Mouse button 0 and the mouse position follow the
///    primary touch (the one that began while no other touch was down), as a
///    phone's engine does. A mouse beside the touch screen (a window) sends
///    its events with `mouse` set: its left button is finger 0, and its right
///    and middle buttons are mouse buttons 1 and 2 only, which go down in no
///    other way; the mouse position follows them unless a finger other than
///    0 is the primary touch.
///  - Mouse (a desktop): pointer N is mouse button N (0 left, 1 right, 2
///    middle); all buttons share the one mouse position; there are no touches.
enum class InputMode { Mouse, Touch };

/// Finger ids run from 0 to this; events of other fingers are ignored.
inline constexpr int kMaxFingerId = 99;
/// Mouse buttons 0, 1 and 2.
inline constexpr int kMouseButtonCount = 3;

enum class InputEventType { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, SetMode };

/// One raw event from a device or a script, in screen pixels (origin
/// bottom-left).
struct InputEvent {
  InputEventType type = InputEventType::PointerMove;
  /// Finger id (touch mode) or mouse button (mouse mode); moves in mouse mode
  /// move the mouse whatever the pointer.
  int pointer = 0;
  Vec2 position;
  KeyCode key = KeyCode::None;
  InputMode mode = InputMode::Touch;  // SetMode
  /// Touch mode: from a mouse, `pointer` being its button (0 left, the same
  /// as finger 0; 1 right; 2 middle). Ignored in mouse mode.
  bool mouse = false;

  bool operator==(const InputEvent&) const = default;
};

/// Feeds Input. The input step calls Poll once per frame (the n-th call is
/// the source's frame n, counting from 0) and applies the events in order.
class InputSource {
 public:
  virtual ~InputSource() = default;
  /// Appends this frame's events to `out`.
  virtual void Poll(std::vector<InputEvent>& out) = 0;
  /// True once the source will give no more events (a script that has ended).
  virtual bool Finished() const { return false; }
};

}  // namespace core
