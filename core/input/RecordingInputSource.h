#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/input/InputScript.h"
#include "core/input/InputSource.h"

namespace core {

/// Passes another source's events through and records the input that Input
/// latched in each frame it was polled (Input::AppliedEvents), as a script in
/// frames counted from its first poll. Playing Recorded() with a
/// ScriptedInputSource latches the same input frame by frame (taps and drags
/// come back as the presses, moves and releases they made).
///
/// The recording starts clean: what was down before its first frame, and the
/// releases of it, are left out. Before a mode change it writes the releases
/// of what is down, since scripts change mode only with every pointer up.
class RecordingInputSource final : public InputSource {
 public:
  /// `inner` may be null: then only the frames are counted.
  explicit RecordingInputSource(std::shared_ptr<InputSource> inner);
  /// Stops observing Input (harmless once Input's state is gone at exit).
  ~RecordingInputSource() override;
  RecordingInputSource(const RecordingInputSource&) = delete;
  RecordingInputSource& operator=(const RecordingInputSource&) = delete;

  void Poll(std::vector<InputEvent>& out) override;
  bool Finished() const override { return inner_ && inner_->Finished(); }

  /// The frames polled so far, ending with "end" on the last one.
  InputScript Recorded() const;
  std::string Text() const { return WriteInputScript(Recorded()); }
  /// The lines of Text() recorded since the last call (the header first),
  /// without the closing "end": for writing the recording as it is made.
  /// Concatenated, then followed by EndLine(), they are Text().
  std::string TakeNewLines();
  /// The closing "end" line (empty before the first poll).
  std::string EndLine() const;
  /// Writes Text() to a file; throws std::runtime_error when it cannot.
  void Save(const std::string& path) const { SaveInputScript(Recorded(), path); }

 private:
  void Record(std::span<const InputEvent> applied);
  void Add(ScriptCommand c);

  std::shared_ptr<InputSource> inner_;
  int observer_ = 0;
  int polls_ = 0;
  bool polledThisLatch_ = false;
  InputScript script_;
  size_t taken_ = 0;  // commands handed out by TakeNewLines
  bool headerTaken_ = false;
  InputMode takenMode_ = InputMode::Touch;
  InputMode mode_ = InputMode::Touch;
  std::map<int, Vec2> down_;  // pointers down in the recording, at their last position
  Vec2 mouse_;
  std::vector<KeyCode> keys_;  // keys down in the recording
};

}  // namespace core
