/*
 * Plays a time-ordered command list as input events, one frame per Poll. Each Poll advances the
 * motions already running, drops the finished ones, runs the commands that are due and moves on to
 * the next frame. Run sends immediate events itself and leaves anything that spans frames to a
 * Motion, whose state Step derives from the frame number. Emit stores each pointer position it
 * sends, so that a later move or release without a position starts from where the pointer was
 * left.
 */
#include "core/input/ScriptedInputSource.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "core/ui/RectTransform.h"

namespace core {

ScriptedInputSource::ScriptedInputSource(InputScript script) : script_(std::move(script)) {
  // Playback walks the list with a single index, so frames must ascend; the stable sort keeps
  // commands of one frame in script order.
  std::stable_sort(script_.commands.begin(), script_.commands.end(),
                   [](const ScriptCommand& a, const ScriptCommand& b) { return a.frame < b.frame; });
}

std::shared_ptr<ScriptedInputSource> ScriptedInputSource::FromFile(const std::string& path) {
  return std::make_shared<ScriptedInputSource>(LoadInputScript(path, Engine::FrameTime()));
}

// A drag or tap as the last command keeps this false until its release has been sent.
bool ScriptedInputSource::Finished() const { return next_ >= script_.commands.size() && motions_.empty(); }

void ScriptedInputSource::Add(ScriptCommand command) {
  if (command.frame < frame_)
    throw std::invalid_argument(
        fmt::format("ScriptedInputSource::Add: frame {} has already been played (next is {})", command.frame, frame_));
  auto& cmds = script_.commands;
  // The search starts at `next_`, so played commands stay put, and a new command lands after those
  // of its own frame: adding frame 5 to 3, 5, 5, 8 puts it just before 8.
  auto at = std::upper_bound(cmds.begin() + static_cast<std::ptrdiff_t>(next_), cmds.end(), command.frame,
                             [](int f, const ScriptCommand& c) { return f < c.frame; });
  cmds.insert(at, std::move(command));
}

Vec2& ScriptedInputSource::PositionOf(int pointer, bool button) {
  // Looking up a finger not seen before creates its entry with a default position.
  return mode_ == InputMode::Mouse || button ? mouse_ : fingers_[pointer];
}

void ScriptedInputSource::Emit(std::vector<InputEvent>& out, InputEventType type, int pointer, Vec2 position,
                               bool button) {
  PositionOf(pointer, button) = position;
  // Mouse-mode moves move the one mouse, whichever button drags it.
  if (type == InputEventType::PointerMove && mode_ == InputMode::Mouse) pointer = 0;
  InputEvent e{type, pointer, position};
  // The flag is needed only in touch mode, where a mouse button and a finger may share a number.
  e.mouse = button && mode_ == InputMode::Touch;
  out.push_back(e);
}

void ScriptedInputSource::StartMotion(const ScriptCommand& c, std::vector<Vec2> points, bool release) {
  Motion m;
  m.pointer = c.pointer;
  m.mouse = mode_ == InputMode::Mouse || c.mouse;
  m.button = c.mouse;
  m.start = c.frame;
  // At least one frame, because Step does nothing in the starting frame and sends the release in
  // the last one.
  m.frames = std::max(1, c.frames);
  m.release = release;
  // Running path length at each point: (0,0), (3,0), (3,4) gives 0, 3, 7. A tap passes no points,
  // and Step then sends no move.
  m.lengths.push_back(0.0f);
  for (size_t i = 1; i < points.size(); ++i)
    m.lengths.push_back(m.lengths.back() + Vec2::Distance(points[i - 1], points[i]));
  m.points = std::move(points);
  motions_.push_back(std::move(m));
}

void ScriptedInputSource::Step(const Motion& m, std::vector<InputEvent>& out) {
  const int k = frame_ - m.start;
  if (k <= 0 || k > m.frames) return;
  if (m.key != KeyCode::None) {
    if (k == m.frames) out.push_back({InputEventType::KeyUp, 0, {}, m.key});
    return;
  }
  if (m.points.size() >= 2) {
    Vec2 p = m.points.back();
    const float total = m.lengths.back();
    // The last frame, or a path of zero length, uses the final point itself, free of interpolation
    // error.
    if (k < m.frames && total > 0.0f) {
      // With lengths 0, 3, 7 over 7 frames, frame 5 wants length 5: the loop stops at segment 2,
      // and (5 - 3) / 4 = 0.5 puts the pointer at (3,2).
      const float want = total * static_cast<float>(k) / static_cast<float>(m.frames);
      size_t i = 1;
      while (i + 1 < m.points.size() && m.lengths[i] < want) ++i;
      const float seg = m.lengths[i] - m.lengths[i - 1];
      p = seg > 0.0f ? Vec2::Lerp(m.points[i - 1], m.points[i], (want - m.lengths[i - 1]) / seg) : m.points[i];
    }
    Emit(out, InputEventType::PointerMove, m.pointer, p, m.button);
  }
  if (m.release && k == m.frames) {
    // For a drag this is the last path point, which the Emit above has just stored.
    const Vec2 at = m.mouse ? mouse_ : fingers_[m.pointer];
    Emit(out, InputEventType::PointerUp, m.pointer, at, m.button);
  }
}

void ScriptedInputSource::Run(const ScriptCommand& c, std::vector<InputEvent>& out) {
  switch (c.op) {
    case ScriptOp::Mode:
      mode_ = c.mode;
      out.push_back({InputEventType::SetMode, 0, {}, KeyCode::None, c.mode});
      break;
    case ScriptOp::Press:
      if (!c.points.empty()) Emit(out, InputEventType::PointerDown, c.pointer, c.points[0], c.mouse);
      break;
    case ScriptOp::Move:
      if (c.points.empty()) break;
      if (c.frames > 0)
        StartMotion(c, {PositionOf(c.pointer, c.mouse), c.points[0]}, false);
      else
        Emit(out, InputEventType::PointerMove, c.pointer, c.points[0], c.mouse);
      break;
    case ScriptOp::Release:
      Emit(out, InputEventType::PointerUp, c.pointer, c.points.empty() ? PositionOf(c.pointer, c.mouse) : c.points[0],
           c.mouse);
      break;
    case ScriptOp::Tap: {
      const std::string where = c.line > 0 ? fmt::format("Input script line {}: tap", c.line) : std::string("Tap");
      SceneObject* o = Find(c.target);
      const RectTransform* rt = o ? o->GetComponent<RectTransform>() : nullptr;
      if (!rt) {
        Log::Error(fmt::format("{} target \"{}\" {}", where, c.target, o ? "has no RectTransform" : "not found"));
        break;
      }
      const Vec2 centre = rt->ScreenRect().Center();
      Emit(out, InputEventType::PointerDown, c.pointer, centre, c.mouse);
      // A one-frame motion without points: the pointer goes up in the frame after the press.
      ScriptCommand release = ScriptCommand::Of(ScriptOp::Tap, c.frame);
      release.pointer = c.pointer;
      release.mouse = c.mouse;
      release.frames = 1;
      StartMotion(release, {}, true);
      break;
    }
    case ScriptOp::Drag:
      // Checked before the press, so a drag without a path leaves no pointer down.
      if (c.points.size() < 2) break;
      Emit(out, InputEventType::PointerDown, c.pointer, c.points[0], c.mouse);
      StartMotion(c, c.points, true);
      break;
    case ScriptOp::Key: {
      out.push_back({InputEventType::KeyDown, 0, {}, c.key});
      // A motion with a key set sends only the KeyUp, one frame later.
      Motion m;
      m.key = c.key;
      m.start = c.frame;
      m.frames = 1;
      motions_.push_back(std::move(m));
      break;
    }
    case ScriptOp::KeyDown:
      out.push_back({InputEventType::KeyDown, 0, {}, c.key});
      break;
    case ScriptOp::KeyUp:
      out.push_back({InputEventType::KeyUp, 0, {}, c.key});
      break;
    // Sends nothing, but its place in the list keeps Finished() false until its frame is played.
    case ScriptOp::End:
      break;
  }
}

void ScriptedInputSource::Poll(std::vector<InputEvent>& out) {
  if (frame_ == 0) {
    mode_ = InputMode::Touch;
    out.push_back({InputEventType::SetMode, 0, {}, KeyCode::None, InputMode::Touch});
  }
  // Running motions first: they began in earlier frames. A motion may be
  // started below, in this frame, and takes its first step in the next.
  const size_t running = motions_.size();
  for (size_t i = 0; i < running; ++i) Step(motions_[i], out);
  // A motion started in frame 4 with 3 frames steps in 5, 6 and 7, and is dropped in 7.
  std::erase_if(motions_, [&](const Motion& m) { return frame_ - m.start >= m.frames; });
  // Run receives a reference into this vector, so it must not insert commands while it works.
  auto& cmds = script_.commands;
  while (next_ < cmds.size() && cmds[next_].frame <= frame_) Run(cmds[next_++], out);
  ++frame_;
}

}  // namespace core
