#pragma once

#include <vector>

#include "platform/sdk/Call.h"

namespace sdk {

/// The game-analytics SDK. It reads its configuration from its own settings,
/// so starting it takes no arguments. Main thread only; nothing is delayed, so
/// it has no pump.
class GameStats {
 public:
  /// The process-wide SDK the game calls.
  static GameStats& Instance();

  /// Starts the SDK; a second call is recorded and ignored (warning).
  void Initialize();
  bool IsInitialized() const { return initialized_; }

  /// Every call, in order (one log line each, prefix "[sdk.gamestats] ").
  const std::vector<Call>& Calls() const { return calls_; }
  void Reset();

 private:
  bool initialized_ = false;
  std::vector<Call> calls_;
};

}  // namespace sdk
