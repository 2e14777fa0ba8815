#pragma once

#include <string>

namespace core {

/// Run-wide application state.
class Application {
 public:
  static int TargetFrameRate() { return targetFrameRate_; }
  static void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  static int VSyncCount() { return vSyncCount_; }
  static void SetVSyncCount(int count) { vSyncCount_ = count; }

  /// Sends OnApplicationPause(paused) to every running component when the state changes.
  static void SetPaused(bool paused);
  static bool IsPaused() { return paused_; }

  /// Opens an http or https address in the desktop's browser, never through a
  /// shell; other schemes are refused with a warning. Every accepted address is
  /// recorded (UrlLauncher::OpenedUrls). Returns whether it was accepted.
  static bool OpenURL(const std::string& url);

  static void Reset();

 private:
  static inline int targetFrameRate_ = -1;
  static inline int vSyncCount_ = 1;
  static inline bool paused_ = false;
};

}  // namespace core
