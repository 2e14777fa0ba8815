/*
 * Turns chained calls into ScriptCommands and adds them to one ScriptedInputSource, which the
 * constructor installs as the engine's input. Single-command calls fill in a command and pass it
 * to Schedule, which turns the relative delay into an absolute frame; Script shifts the commands
 * of a parsed text in the same way. Delays count from the source's frame at the time of the call,
 * not from the previous call in the chain.
 */
#include "tests/support/ScriptedInput.h"

#include <algorithm>
#include <utility>

namespace testing_support {

using core::ScriptCommand;
using core::ScriptOp;

namespace {
ScriptCommand KeyCommand(ScriptOp op, core::KeyCode key) {
  ScriptCommand c = ScriptCommand::Of(op);
  c.key = key;
  return c;
}
}  // namespace

ScriptedInput::ScriptedInput(core::InputMode mode) : source_(std::make_shared<core::ScriptedInputSource>()) {
  core::Input::SetSource(source_);
  // The source starts in touch mode, so only another mode needs a command, due on the very next
  // frame.
  if (mode != core::InputMode::Touch) SetMode(mode);
}

ScriptedInput::~ScriptedInput() {
  // Another source may have been installed since; clearing without this check would remove that
  // one.
  if (core::Input::Source() == source_) core::Input::SetSource(nullptr);
}

ScriptedInput& ScriptedInput::Schedule(ScriptCommand command, int delay) {
  // A negative delay counts as 0: at frame 10, delay 2 gives frame 12 and delay -3 gives 10.
  command.frame = source_->Frame() + std::max(0, delay);
  source_->Add(std::move(command));
  return *this;
}

ScriptedInput& ScriptedInput::Press(core::Vec2 at, int pointer, int delay) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Press);
  c.pointer = pointer;
  c.points = {at};
  return Schedule(std::move(c), delay);
}
ScriptedInput& ScriptedInput::Move(core::Vec2 to, int pointer, int delay, int frames) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Move);
  c.pointer = pointer;
  c.points = {to};
  c.frames = frames;
  return Schedule(std::move(c), delay);
}
ScriptedInput& ScriptedInput::Release(int pointer, int delay) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Release);
  c.pointer = pointer;
  return Schedule(std::move(c), delay);
}
ScriptedInput& ScriptedInput::Tap(std::string target, int pointer, int delay) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Tap);
  c.pointer = pointer;
  c.target = std::move(target);
  return Schedule(std::move(c), delay);
}
ScriptedInput& ScriptedInput::Drag(std::vector<core::Vec2> points, int frames, int pointer, int delay) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Drag);
  c.pointer = pointer;
  c.points = std::move(points);
  c.frames = frames;
  return Schedule(std::move(c), delay);
}
ScriptedInput& ScriptedInput::Key(core::KeyCode key, int delay) {
  return Schedule(KeyCommand(ScriptOp::Key, key), delay);
}
ScriptedInput& ScriptedInput::KeyDown(core::KeyCode key, int delay) {
  return Schedule(KeyCommand(ScriptOp::KeyDown, key), delay);
}
ScriptedInput& ScriptedInput::KeyUp(core::KeyCode key, int delay) {
  return Schedule(KeyCommand(ScriptOp::KeyUp, key), delay);
}
ScriptedInput& ScriptedInput::SetMode(core::InputMode mode, int delay) {
  ScriptCommand c = ScriptCommand::Of(ScriptOp::Mode);
  c.mode = mode;
  return Schedule(std::move(c), delay);
}

ScriptedInput& ScriptedInput::Script(std::string_view text) {
  const int base = source_->Frame();
  // Script text starts in touch mode wherever it is played.
  ScriptCommand touch = ScriptCommand::Of(ScriptOp::Mode, base);
  touch.mode = core::InputMode::Touch;
  source_->Add(std::move(touch));
  for (ScriptCommand c : core::ParseInputScript(text).commands) {
    // Script frames count from 0: with base 10, a command at frame 4 plays at 14.
    c.frame += base;
    source_->Add(std::move(c));
  }
  return *this;
}

int ScriptedInput::RemainingFrames() const {
  if (source_->Finished()) return 0;
  // The current and the last frame both count: at frame 10 with end 12, frames 10, 11 and 12
  // remain, so 3.
  return std::max(0, source_->Script().EndFrame() - source_->Frame() + 1);
}

}  // namespace testing_support
