#pragma once

#include "core/engine/Component.h"

/// Starts the game-analytics SDK, which reads its configuration from its own
/// settings. MainCode.setupSDK calls it once per run.
class GACode : public core::Behaviour {
 public:
  /// Logs "###:GA init...", then initialises the SDK.
  void callStart();
};
