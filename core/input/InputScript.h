#pragma once

#include <cstdint>

// Input scripts: timed pointer and key input as line-based text, read by
// ScriptedInputSource and written by RecordingInputSource. The format in short
// (core/input/SCRIPT-FORMAT.md has it in full):
//
//   # comment                      (from '#' to the end of a line, outside quotes)
//   TIME COMMAND ARGS...           one command per line
//
//   TIME      30f (frame 30) or 0.5s (seconds, rounded to frames); a leading
//             '+' counts from the previous command ("+10f"). Frame 0 is the
//             first frame the source is polled. Times never go back.
//   mode touch|mouse               scripts start in touch mode
//   press X Y [POINTER]            pointer down at (X, Y) pixels, origin bottom-left
//   move X Y [over D] [POINTER]    move there (over D: straight, one step per
//                                  frame, arriving D frames later)
//   release [X Y] [POINTER]        pointer up (where it is, or at X Y)
//   tap TARGET [POINTER]           press on the centre of the UI object TARGET
//                                  (name or path, quoted if it holds spaces),
//                                  found when the press happens; release one
//                                  frame later
//   drag D X0 Y0 X1 Y1 ... [POINTER]
//                                  press at the first point, move through the
//                                  points at an even speed, release on the last
//                                  point D frames after the press
//   key K | keydown K | keyup K    tap (down, up next frame), hold or let go key K
//   end                            the script ends in this frame (a run of
//                                  it without --frames stops there)
//
//   POINTER   "finger N" in touch mode, "button N" (0 left, 1 right, 2
//             middle) in either mode; 0 when left out. In touch mode a
//             button is the mouse beside the touch screen: button 0 is
//             finger 0, buttons 1 and 2 are mouse buttons only.
//   D         a duration: 10f or 0.2s, at least one frame.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/InputSource.h"
#include "core/input/KeyCode.h"
#include "core/math/Vec2.h"

namespace core {

enum class ScriptOp { Mode, Press, Move, Release, Tap, Drag, Key, KeyDown, KeyUp, End };

/// One command of a script, at a frame counted from the source's first poll.
struct ScriptCommand {
  int frame = 0;
  ScriptOp op = ScriptOp::End;
  int pointer = 0;           // finger id or mouse button
  bool mouse = false;        // touch mode: `pointer` is a mouse button (1 or 2), not a finger
  std::vector<Vec2> points;  // press, move: one; release: none or one; drag: two or more
  int frames = 0;            // move: frames to arrive (0: at once); drag: press to release
  std::string target;        // tap: object name or path
  KeyCode key = KeyCode::None;
  InputMode mode = InputMode::Touch;
  int line = 0;  // line in the text it came from; 0 when built in code

  static ScriptCommand Of(ScriptOp op, int frame = 0) {
    ScriptCommand c;
    c.op = op;
    c.frame = frame;
    return c;
  }

  bool operator==(const ScriptCommand&) const = default;
};

/// A parsed script: commands in time order. A script starts in touch mode.
struct InputScript {
  std::vector<ScriptCommand> commands;

  /// The last frame in which the script does something (a release that a
  /// tap, drag or key makes later included); -1 for an empty script.
  int EndFrame() const;
};

/// A malformed script. what() reads "line N: message", or "FILE: line N:
/// message" when read from a file.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& message, const std::string& file = "")
      : std::runtime_error((file.empty() ? "" : file + ": ") + "line " + std::to_string(line) + ": " + message),
        line_(line),
        message_(message) {}
  int Line() const { return line_; }
  /// The message without file and line.
  const std::string& Message() const { return message_; }

 private:
  int line_;
  std::string message_;
};

/// Headless frame time, for converting seconds.
inline constexpr float kScriptFrameTime = 1.0f / 60.0f;

/// Parses script text; seconds become frames of `frameTime` seconds (rounded
/// to the nearest frame). Checks each line and the sequence: a pointer
/// pressed twice, moved (in touch mode) or released while up, given a command
/// while a drag, tap or timed move still runs it, a key held twice or let go
/// while up, a mode change while a pointer is down or busy, a time going back,
/// commands after "end". Throws ScriptError naming the first bad line.
InputScript ParseInputScript(std::string_view text, float frameTime = kScriptFrameTime);

/// Largest script file read (the mesh readers' limit too).
inline constexpr std::uintmax_t kMaxScriptBytes = std::uintmax_t{1} << 30;

/// Reads and parses a file. Throws std::runtime_error "PATH: ..." when it
/// cannot be read, is not a regular file (a FIFO, a device, a directory: never
/// waited on or read) or is larger than kMaxScriptBytes, and ScriptError with
/// "PATH: line N: ..." when it is malformed (coordinates beyond a million
/// pixels either way included).
InputScript LoadInputScript(const std::string& path, float frameTime = kScriptFrameTime);

/// The script as text in the format above (times in frames, numbers written
/// so that they read back exactly). ParseInputScript(WriteInputScript(s))
/// gives s's commands (lines aside) for any script that parses.
std::string WriteInputScript(const InputScript& script);
/// The first line WriteInputScript writes.
inline constexpr const char* kInputScriptHeader = "# ragslice input script (frames from the first polled frame)\n";
/// One command's line of WriteInputScript, newline included; `mode` is the
/// mode in force before it (touch at the start) and follows mode commands.
std::string WriteScriptLine(const ScriptCommand& command, InputMode& mode);

/// Writes WriteInputScript(script) to a file; throws std::runtime_error when
/// it cannot.
void SaveInputScript(const InputScript& script, const std::string& path);

}  // namespace core
