#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sdk/Call.h"

namespace sdk {

/// The social SDK: initialisation that completes on a later frame, and app
/// activation reports. Main thread only; completions are delivered from Update.
class Social {
 public:
  using InitCompleteDelegate = std::function<void()>;
  /// A completion handler is shared, so callers can hand the same object to
  /// several Init calls and tests can tell that they did.
  using InitCompleteHandler = std::shared_ptr<const InitCompleteDelegate>;

  /// The process-wide SDK the game calls.
  static Social& Instance();

  /// Recorded and logged like every call.
  bool IsInitialized();
  /// Starts an initialisation; it completes on the InitCompletionUpdates()-th
  /// Update after the call (1 by default: the next one): the SDK becomes
  /// initialised, then `onInitComplete` (may be null) runs. Each call completes
  /// on its own, so two calls before completion run their handlers twice. A call
  /// once initialised warns and still completes.
  void Init(InitCompleteHandler onInitComplete);
  /// Reports an app activation; refused with a warning before initialisation.
  void ActivateApp();
  /// Activations accepted since Reset.
  int ActivateCount() const { return activations_; }

  /// `updates` >= 1 (std::invalid_argument otherwise).
  void SetInitCompletionUpdates(int updates);
  int InitCompletionUpdates() const { return completionUpdates_; }

  /// Advances the clock (finite, >= 0, else std::invalid_argument) and delivers
  /// the completions due, in the order of their Init calls. A handler that
  /// throws ends this Update; the other completions stay queued.
  void Update(float deltaSeconds);
  double Now() const { return now_; }

  /// Every call, in order (one log line each, prefix "[sdk.social] ").
  const std::vector<Call>& Calls() const { return calls_; }
  /// The handler passed to each Init call, in order.
  const std::vector<InitCompleteHandler>& InitHandlers() const { return initHandlers_; }
  /// Back to a fresh SDK; pending completions are dropped without running.
  void Reset();

 private:
  struct Pending {
    int updatesLeft;
    std::uint64_t seq;
    InitCompleteHandler handler;
  };

  bool initialized_ = false;
  int activations_ = 0;
  int completionUpdates_ = 1;
  double now_ = 0.0;
  std::uint64_t nextSeq_ = 0;
  std::vector<Pending> pending_;
  std::vector<Call> calls_;
  std::vector<InitCompleteHandler> initHandlers_;
};

}  // namespace sdk
