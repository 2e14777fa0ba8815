#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/Input.h"
#include "core/input/ScriptedInputSource.h"
#include "core/math/Vec2.h"

namespace testing_support {

/// Scripted input for a TestWorld test. Installs a ScriptedInputSource (touch
/// mode unless told otherwise) and schedules commands relative to the next
/// frame: `delay` 0 is the frame the next TestWorld::Step runs. `pointer` is
/// the finger id in touch mode and the mouse button in mouse mode. Calls chain:
///   input.Press({540, 960}).Move({600, 960}, 0, 1).Release(0, 2);
class ScriptedInput {
 public:
  explicit ScriptedInput(core::InputMode mode = core::InputMode::Touch);
  /// Uninstalls its source if it is still the installed one.
  ~ScriptedInput();
  ScriptedInput(const ScriptedInput&) = delete;
  ScriptedInput& operator=(const ScriptedInput&) = delete;

  ScriptedInput& Press(core::Vec2 at, int pointer = 0, int delay = 0);
  /// With `frames` > 0 the pointer travels there in that many frames.
  ScriptedInput& Move(core::Vec2 to, int pointer = 0, int delay = 0, int frames = 0);
  ScriptedInput& Release(int pointer = 0, int delay = 0);
  /// Press on the centre of a UI object (name or path), release a frame later.
  ScriptedInput& Tap(std::string target, int pointer = 0, int delay = 0);
  /// Press on the first point, release on the last `frames` frames later.
  ScriptedInput& Drag(std::vector<core::Vec2> points, int frames, int pointer = 0, int delay = 0);
  ScriptedInput& Key(core::KeyCode key, int delay = 0);
  ScriptedInput& KeyDown(core::KeyCode key, int delay = 0);
  ScriptedInput& KeyUp(core::KeyCode key, int delay = 0);
  ScriptedInput& SetMode(core::InputMode mode, int delay = 0);
  /// Parses script text (core/input/SCRIPT-FORMAT.md) and schedules it with
  /// its frame 0 at the next frame. Throws core::ScriptError.
  ScriptedInput& Script(std::string_view text);

  core::ScriptedInputSource& Source() { return *source_; }
  /// Frames the next Steps need to play everything scheduled (0 when done).
  int RemainingFrames() const;

 private:
  ScriptedInput& Schedule(core::ScriptCommand command, int delay);

  std::shared_ptr<core::ScriptedInputSource> source_;
};

}  // namespace testing_support
