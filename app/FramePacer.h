#pragma once

#include <algorithm>
#include <cmath>

namespace app {

/// Keeps fixed game frames to real time. Plain arithmetic on the times it is
/// given, never a wait, so that a loop that waits on its own (the desktop
/// window: sleep for WaitFor) and a loop driven from outside (a browser's
/// animation frames: run Due frames per call) pace the same way. Times are
/// seconds since the first frame; frames are counted from 0.
class FramePacer {
 public:
  explicit FramePacer(double frameSeconds) : frame_(frameSeconds > 0.0 ? frameSeconds : 1.0 / 60.0) {}

  /// Seconds from `now` until frame `frame` is due; 0 once it is.
  double WaitFor(int frame, double now) const { return std::max(0.0, DueAt(frame) - now); }
  /// Frame `frame` run at `now` is more than a frame late: run it (game time
  /// never skips) but do not draw it.
  bool Behind(int frame, double now) const { return now > DueAt(frame) + frame_; }
  /// Frames due at `now` once `run` frames have run: what one call of an
  /// outside loop runs (drawing the last only). 0 when it is early.
  int Due(int run, double now) const {
    if (now < 0.0) return 0;
    return std::max(0, static_cast<int>(std::floor(now / frame_)) + 1 - run);
  }

 private:
  double DueAt(int frame) const { return static_cast<double>(frame) * frame_; }

  double frame_;
};

}  // namespace app
