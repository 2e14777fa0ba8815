/*
 * Keeps a started flag and a call list on one shared instance, so repeated starts are harmless yet
 * visible.
 */
#include "platform/sdk/GameAnalytics.h"

#include "core/log/Log.h"

namespace sdk {

GameAnalytics& GameAnalytics::Instance() {
  static GameAnalytics instance;
  return instance;
}

void GameAnalytics::Initialize() {
  // Recorded before the flag is checked, so ignored calls are listed too.
  calls_.push_back({"Initialize", "", 0.0});
  if (initialized_) {
    core::Log::Warning("[sdk.gameanalytics] Initialize: ignored, already initialised");
    return;
  }
  initialized_ = true;
  core::Log::Info("[sdk.gameanalytics] Initialize");
}

void GameAnalytics::Reset() {
  initialized_ = false;
  calls_.clear();
}

}  // namespace sdk
