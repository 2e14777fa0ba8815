#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace scenes {

/// The stroke the headless match plays when no --script is given: a drag
/// right to left across the touch surface, which drives the enemy (the first
/// stroke always does) into the player's pipe; a second stroke back drives the
/// player toward the enemy in case the first fell short.
extern const char* const kBuiltinScript;

/// What a match run achieved, read from the scene frame by frame.
struct MatchProgress {
  std::optional<int> hitFrame;      // "Cut Start" was logged (the pipe hit during a replay)
  std::optional<int> halvesFrame;   // both "[Cutterd]human0/Split Object 0" and its twin exist
  std::optional<int> dressedFrame;  // the halves wear the stage's dead material (or the stage has none)
  int bodyTriangles = 0;            // of the enemy's body before the cut
  int pieceTriangles[2] = {0, 0};   // of the two halves, cap included
  int capTriangles[2] = {0, 0};     // of their caps (the last submesh)

  bool Sliced() const { return halvesFrame.has_value(); }
  bool Done() const { return dressedFrame.has_value(); }
};

/// Watches the match scene once per frame (call after each Engine::Frame).
class MatchWatch {
 public:
  MatchWatch();
  ~MatchWatch();
  MatchWatch(const MatchWatch&) = delete;
  MatchWatch& operator=(const MatchWatch&) = delete;

  void AfterFrame(int frame);
  const MatchProgress& Progress() const { return progress_; }
  /// "sliced: hit at frame 93, halves at frame 94, dressed at frame 100, triangles 2610 + 3102 (body 4880)"
  std::string Describe() const;

 private:
  MatchProgress progress_;
  int logSink_ = 0;
  std::atomic<bool> cutStartSeen_{false};  // set from the log sink
};

}  // namespace scenes
