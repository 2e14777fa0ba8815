/*
 * Wraps another input source and turns what Input applied in each latch into script commands. Poll
 * forwards to the inner source, counts the frame and raises a flag; the latch observer then runs
 * Record, which uses that flag to tell its own latches from others. Record checks events against
 * the pointers and keys it holds as down, so the script pairs releases with presses it contains.
 * Commands get their frame from the poll count, so a latch must poll before its events are
 * recorded.
 */
#include "core/input/RecordingInputSource.h"

#include <algorithm>

#include "core/input/Input.h"

namespace core {

namespace {
ScriptCommand Pointer(ScriptOp op, int pointer) {
  ScriptCommand c = ScriptCommand::Of(op);
  c.pointer = pointer;
  return c;
}
ScriptCommand Pointer(ScriptOp op, int pointer, Vec2 at) {
  ScriptCommand c = Pointer(op, pointer);
  c.points = {at};
  return c;
}
// Keys of `down_`: fingers (or mouse-mode buttons) as they are, a touch-mode
// mouse's buttons below 0.
int DownKey(const InputEvent& e, InputMode mode) {
  // Mouse buttons 0 and 1 become -1 and -2, so they cannot collide with fingers 0 and 1 in the
  // same map. FromKey reverses this: -2 gives -1 - (-2) = button 1.
  return e.mouse && mode == InputMode::Touch ? -1 - e.pointer : e.pointer;
}
ScriptCommand FromKey(ScriptOp op, int key) {
  ScriptCommand c = Pointer(op, key < 0 ? -1 - key : key);
  c.mouse = key < 0;
  return c;
}
ScriptCommand Key(ScriptOp op, KeyCode key) {
  ScriptCommand c = ScriptCommand::Of(op);
  c.key = key;
  return c;
}
}  // namespace

RecordingInputSource::RecordingInputSource(std::shared_ptr<InputSource> inner) : inner_(std::move(inner)) {
  // The lambda captures `this`, so the destructor must remove the observer before the object goes
  // away.
  observer_ = Input::AddLatchObserver([this](std::span<const InputEvent> applied) { Record(applied); });
}

RecordingInputSource::~RecordingInputSource() { Input::RemoveLatchObserver(observer_); }

void RecordingInputSource::Poll(std::vector<InputEvent>& out) {
  if (polls_ == 0) {
    // Playback starts in touch mode, so the mode found at the first poll goes in as a command of
    // frame 0.
    mode_ = Input::Mode();
    ScriptCommand c = ScriptCommand::Of(ScriptOp::Mode);
    c.mode = mode_;
    Add(std::move(c));
  }
  ++polls_;
  polledThisLatch_ = true;
  if (inner_) inner_->Poll(out);
}

void RecordingInputSource::Add(ScriptCommand c) {
  // Poll has already counted the current frame: events latched after the third poll belong to
  // frame 2.
  c.frame = polls_ > 0 ? polls_ - 1 : 0;
  script_.commands.push_back(std::move(c));
}

void RecordingInputSource::Record(std::span<const InputEvent> applied) {
  // Latches that did not poll this source (it was not installed) are not its frames.
  if (!polledThisLatch_) return;
  polledThisLatch_ = false;
  for (const InputEvent& e : applied) {
    const bool mouse = mode_ == InputMode::Mouse;
    switch (e.type) {
      case InputEventType::SetMode: {
        // These releases must come before `mode_` changes, because the keys in `down_` were made
        // under the old mode.
        for (const auto& [key, at] : down_) Add(FromKey(ScriptOp::Release, key));
        down_.clear();
        mode_ = e.mode;
        ScriptCommand c = ScriptCommand::Of(ScriptOp::Mode);
        c.mode = e.mode;
        Add(std::move(c));
        break;
      }
      case InputEventType::PointerDown: {
        const int key = DownKey(e, mode_);
        if (down_.count(key)) break;
        down_[key] = e.position;
        if (mouse) mouse_ = e.position;
        ScriptCommand c = FromKey(ScriptOp::Press, key);
        c.points = {e.position};
        Add(std::move(c));
        break;
      }
      case InputEventType::PointerMove:
        // Mouse mode has one shared position and records moves even with no button down. In touch
        // mode a move counts only for a pointer that is down.
        if (mouse) {
          mouse_ = e.position;
          for (auto& [pointer, at] : down_) at = e.position;
          Add(Pointer(ScriptOp::Move, 0, e.position));
        } else {
          auto it = down_.find(DownKey(e, mode_));
          if (it == down_.end()) break;
          it->second = e.position;
          ScriptCommand c = FromKey(ScriptOp::Move, it->first);
          c.points = {e.position};
          Add(std::move(c));
        }
        break;
      case InputEventType::PointerUp: {
        auto it = down_.find(DownKey(e, mode_));
        if (it == down_.end()) break;
        // A release away from where the pointer was names its position.
        const Vec2 was = mouse ? mouse_ : it->second;
        ScriptCommand c = FromKey(ScriptOp::Release, it->first);
        if (!(was == e.position)) c.points = {e.position};
        if (mouse) mouse_ = e.position;
        down_.erase(it);
        Add(std::move(c));
        break;
      }
      case InputEventType::KeyDown:
        if (std::find(keys_.begin(), keys_.end(), e.key) != keys_.end()) break;
        keys_.push_back(e.key);
        Add(Key(ScriptOp::KeyDown, e.key));
        break;
      case InputEventType::KeyUp: {
        auto it = std::find(keys_.begin(), keys_.end(), e.key);
        if (it == keys_.end()) break;
        keys_.erase(it);
        Add(Key(ScriptOp::KeyUp, e.key));
        break;
      }
    }
  }
}

std::string RecordingInputSource::TakeNewLines() {
  std::string out;
  if (!headerTaken_) out = kInputScriptHeader;
  headerTaken_ = true;
  // `taken_` and `takenMode_` carry over between calls, so the next batch continues where this one
  // stopped. EndLine passes a copy of the mode and leaves this state alone.
  for (; taken_ < script_.commands.size(); ++taken_) out += WriteScriptLine(script_.commands[taken_], takenMode_);
  return out;
}

std::string RecordingInputSource::EndLine() const {
  if (polls_ == 0) return {};
  InputMode mode = takenMode_;
  return WriteScriptLine(ScriptCommand::Of(ScriptOp::End, polls_ - 1), mode);
}

InputScript RecordingInputSource::Recorded() const {
  InputScript out = script_;
  // The closing command goes into the copy only, so recording can continue: ten polls end at frame
  // 9.
  if (polls_ > 0) out.commands.push_back(ScriptCommand::Of(ScriptOp::End, polls_ - 1));
  return out;
}

}  // namespace core
