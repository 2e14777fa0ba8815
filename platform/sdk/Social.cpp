/*
 * Simulates an SDK whose start completes later. Init queues a countdown, and Update advances the
 * clock, lowers the countdowns and delivers what is due, which is also what sets the initialised
 * flag. ActivateApp is refused until then.
 */
#include "platform/sdk/Social.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "core/log/Log.h"

namespace sdk {

Social& Social::Instance() {
  static Social instance;
  return instance;
}

bool Social::IsInitialized() {
  // Even this query adds to the call list, so it cannot be const.
  calls_.push_back({"IsInitialized", initialized_ ? "true" : "false", now_});
  core::Log::Info(fmt::format("[sdk.social] IsInitialized: {}", initialized_));
  return initialized_;
}

void Social::Init(InitCompleteHandler onInitComplete) {
  calls_.push_back({"Init", "", now_});
  // Copied here before the move into the queue below empties the parameter.
  initHandlers_.push_back(onInitComplete);
  if (initialized_)
    core::Log::Warning("[sdk.social] Init: already initialised");
  else
    core::Log::Info("[sdk.social] Init");
  pending_.push_back({completionUpdates_, nextSeq_++, std::move(onInitComplete)});
}

void Social::ActivateApp() {
  calls_.push_back({"ActivateApp", "", now_});
  if (!initialized_) {
    core::Log::Warning("[sdk.social] ActivateApp: refused, SDK not initialised");
    return;
  }
  ++activations_;
  core::Log::Info("[sdk.social] ActivateApp");
}

void Social::SetInitCompletionUpdates(int updates) {
  if (updates < 1) throw std::invalid_argument("social init completion needs at least one Update");
  // Queued completions keep the countdown they started with.
  completionUpdates_ = updates;
}

void Social::Update(float deltaSeconds) {
  if (!std::isfinite(deltaSeconds) || deltaSeconds < 0.0f)
    throw std::invalid_argument("Social::Update: deltaSeconds must be finite and >= 0");
  now_ += deltaSeconds;
  // Counted down before any handler runs: an Init made by a handler during
  // this Update has at least one Update still to wait.
  for (Pending& p : pending_) --p.updatesLeft;
  while (true) {
    auto due = pending_.end();
    // Searched afresh each round, since a handler may grow or clear the queue. Testing <= 0 also
    // finds completions left over when an earlier handler threw.
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->updatesLeft <= 0 && (due == pending_.end() || it->seq < due->seq)) due = it;
    if (due == pending_.end()) return;
    InitCompleteHandler handler = std::move(due->handler);
    // Removed before the handler runs, so a throw cannot cause a second delivery.
    pending_.erase(due);
    // Set first so that the handler can already call ActivateApp.
    initialized_ = true;
    core::Log::Info("[sdk.social] event InitComplete");
    if (handler && *handler) (*handler)();
  }
}

void Social::Reset() {
  initialized_ = false;
  activations_ = 0;
  completionUpdates_ = 1;
  now_ = 0.0;
  pending_.clear();
  calls_.clear();
  initHandlers_.clear();
}

}  // namespace sdk
