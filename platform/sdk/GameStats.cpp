/*
 * Tracks whether the shared instance was started and logs each attempt, without delayed work.
 */
#include "platform/sdk/GameStats.h"

#include "core/log/Log.h"

namespace sdk {

GameStats& GameStats::Instance() {
  static GameStats instance;
  return instance;
}

void GameStats::Initialize() {
  calls_.push_back({"Initialize", "", 0.0});
  if (initialized_) {
    core::Log::Warning("[sdk.gamestats] Initialize: ignored, already initialised");
    return;
  }
  initialized_ = true;
  core::Log::Info("[sdk.gamestats] Initialize");
}

void GameStats::Reset() {
  // Clearing the flag lets the next Initialize succeed without a warning.
  initialized_ = false;
  calls_.clear();
}

}  // namespace sdk
