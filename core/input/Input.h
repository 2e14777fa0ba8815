#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/input/InputSource.h"
#include "core/input/KeyCode.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace core {

enum class TouchPhase { Began, Moved, Stationary, Ended };

/// One finger on the screen during the latched frame.
struct Touch {
  int fingerId = 0;
  Vec2 position;       // pixels, origin bottom-left
  Vec2 deltaPosition;  // moved since the last frame
  TouchPhase phase = TouchPhase::Began;
};

/// The input of the current frame, latched once per frame in the input step
/// (step 3 of Engine::Frame) from the installed InputSource; every query
/// answers that latched state for the whole frame. Main thread only.
///
/// Per pointer and per key at most one transition (down or up) is applied per
/// frame: a later down or up in the same frame, and every event of that
/// pointer or key after it, waits for the next frame. So a press and release
/// in one frame read as down in that frame and up in the next. The same holds
/// for mouse button 0 in touch mode: a finger that would take it over in the
/// frame the previous primary touch lifted begins a frame later.
///
/// After latching, the frame's pointers go to EventSystem::ProcessPointers,
/// which dispatches UI clicks still inside the input step.
///
/// Engine::Reset drops the source and all state and returns to touch mode.
class Input {
 public:
  // ---- mouse (in touch mode: button 0 mirrors the primary touch; 1 and 2
  // are a mouse's right and middle buttons, InputEvent::mouse) ----
  /// Went down this frame. Buttons outside 0..2 give false.
  static bool GetMouseButtonDown(int button);
  /// Down now (false in the frame it went up).
  static bool GetMouseButton(int button);
  /// Went up this frame.
  static bool GetMouseButtonUp(int button);
  /// Pixels, origin bottom-left, z = 0. Keeps its last value when the pointer
  /// lifts.
  static Vec3 MousePosition();

  // ---- touches (none in mouse mode) ----
  static int TouchCount();
  /// Touches in the order they began; a touch that ended shows once, in its
  /// Ended frame. Throws std::out_of_range for an index outside [0, TouchCount()).
  static Touch GetTouch(int index);
  static const std::vector<Touch>& Touches();

  // ---- keys ----
  static bool GetKeyDown(KeyCode key);
  static bool GetKey(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool AnyKeyDown();

  // ---- mode ----
  static InputMode Mode();
  /// True in touch mode.
  static bool TouchSupported();
  /// Switches at once; pointers that are down are dropped without up events.
  static void SetMode(InputMode mode);

  // ---- source ----
  /// Installs the source polled from the next frame on (null: none). Whatever
  /// is down when the source changes is released in that next frame.
  static void SetSource(std::shared_ptr<InputSource> source);
  static const std::shared_ptr<InputSource>& Source();

  /// Number of frames latched since the engine reset.
  static int LatchedFrames();

  /// The events that took effect in the last latch, in order: at most one
  /// down or up per pointer and key, a down of a pointer already down as a
  /// move, mouse-mode moves as pointer 0, events without effect left out.
  /// Replaying exactly these, frame by frame, latches the same input.
  static std::span<const InputEvent> AppliedEvents();
  /// Calls `observer` at the end of every latch with AppliedEvents(); returns
  /// a token for RemoveLatchObserver. Engine::Reset removes every observer.
  static int AddLatchObserver(std::function<void(std::span<const InputEvent>)> observer);
  static void RemoveLatchObserver(int token);

  /// The input step: called by the engine through the input system; public for
  /// tools that drive Input without the engine's frame.
  static void Latch();
  /// Drops the source and all state (Engine::Reset calls this).
  static void Reset();
};

}  // namespace core
