#pragma once

#include "core/engine/Engine.h"

namespace monetisation {

/// Drives the outside SDKs that deliver their work later (ad mediation,
/// social): once per frame, on the main thread, at the input step of the frame
/// (before Start and Update), it advances them by the frame's unscaled time, so
/// their events reach the game's handlers while the game is paused too.
/// An exception from a handler is logged at error level and the frame goes
/// on; events still queued come with the next frame.
class SdkPump final : public core::EngineSystem {
 public:
  void LatchInput() override;
};

/// Adds the one process-wide SdkPump to the engine; later calls do nothing.
/// The glue that starts an SDK with deferred work calls it, so callers need
/// not. Main thread only.
void InstallSdkPump();

}  // namespace monetisation
