#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/input/InputScript.h"
#include "core/input/InputSource.h"

namespace core {

/// Plays an InputScript: its frame 0 is the first Poll. It starts by putting
/// Input in touch mode (scripts start there), then in each frame gives first
/// the steps of running drags, timed moves, taps and key taps, then the
/// commands of that frame in script order.
///
/// A tap finds its target when its press happens: core::Find(name or path),
/// then the centre of the object's RectTransform screen rect. A target that is
/// missing or has no RectTransform logs an error naming the script line, and
/// the tap is skipped.
///
/// Drags move at an even speed along the polyline: in frame k after the press
/// the pointer stands at k/D of the path length, and on the last point in the
/// frame of the release.
class ScriptedInputSource final : public InputSource {
 public:
  ScriptedInputSource() = default;
  explicit ScriptedInputSource(InputScript script);
  /// LoadInputScript(path, Engine::FrameTime()) into a new source; throws as it does.
  static std::shared_ptr<ScriptedInputSource> FromFile(const std::string& path);

  void Poll(std::vector<InputEvent>& out) override;
  /// Every command has run and every drag, timed move and tap has finished.
  bool Finished() const override;

  /// The frame the next Poll plays.
  int Frame() const { return frame_; }
  /// Schedules one more command; its frame must not lie before Frame()
  /// (std::invalid_argument otherwise). Commands added here are not checked
  /// the way the parser checks a script: Input ignores what makes no sense.
  void Add(ScriptCommand command);
  /// The commands played and still to play, in time order.
  const InputScript& Script() const { return script_; }

 private:
  struct Motion {
    int pointer = 0;
    bool mouse = false;   // moves the mouse rather than a finger
    bool button = false;  // touch mode: a mouse button, sent as the mouse's events
    std::vector<Vec2> points;
    std::vector<float> lengths;  // path length up to each point
    int start = 0;
    int frames = 0;
    bool release = false;         // a pointer up at the end (drag, tap)
    KeyCode key = KeyCode::None;  // a key up at the end (key tap)
  };

  void Run(const ScriptCommand& c, std::vector<InputEvent>& out);
  void Step(const Motion& m, std::vector<InputEvent>& out);
  void Emit(std::vector<InputEvent>& out, InputEventType type, int pointer, Vec2 position, bool button = false);
  Vec2& PositionOf(int pointer, bool button = false);
  void StartMotion(const ScriptCommand& c, std::vector<Vec2> points, bool release);

  InputScript script_;
  size_t next_ = 0;
  int frame_ = 0;
  InputMode mode_ = InputMode::Touch;
  std::map<int, Vec2> fingers_;
  Vec2 mouse_;
  std::vector<Motion> motions_;
};

}  // namespace core
