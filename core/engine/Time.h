#pragma once

namespace core {

/// Game time of the engine. Headless frames are 1/60 s; physics steps 0.02 s.
/// Inside a physics step DeltaTime() answers the step length.
class Time {
 public:
  static float DeltaTime() { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  static float UnscaledDeltaTime() { return unscaledDeltaTime_; }
  static float FixedDeltaTime() { return fixedDeltaTime_; }
  static void SetFixedDeltaTime(float step) { fixedDeltaTime_ = step; }
  static float TimeScale() { return timeScale_; }
  static void SetTimeScale(float scale) { timeScale_ = scale < 0.0f ? 0.0f : scale; }
  /// Scaled game time since the engine started, in seconds (the time at the
  /// start of this frame, or of the physics step being run).
  static double GameTime() { return inFixedStep_ ? fixedTime_ : time_; }
  /// Game time of the current frame, even inside a physics step.
  static double FrameGameTime() { return time_; }
  static double UnscaledTime() { return unscaledTime_; }
  /// Frames begun since the engine started; the first frame is 1.
  static int FrameCount() { return frameCount_; }
  static bool InFixedStep() { return inFixedStep_; }

 private:
  friend class Engine;
  friend struct EngineInternals;
  static inline float deltaTime_ = 0.0f;
  static inline float unscaledDeltaTime_ = 0.0f;
  static inline float fixedDeltaTime_ = 0.02f;
  static inline float timeScale_ = 1.0f;
  static inline double time_ = 0.0;
  static inline double fixedTime_ = 0.0;
  static inline double unscaledTime_ = 0.0;
  static inline int frameCount_ = 0;
  static inline bool inFixedStep_ = false;
};

}  // namespace core
