#include "monetisation/SdkPump.h"

#include <exception>

#include "core/engine/Time.h"
#include "platform/sdk/Sdk.h"

namespace monetisation {

void SdkPump::LatchInput() {
  try {
    sdk::UpdateAll(core::Time::UnscaledDeltaTime());
  } catch (...) {
    // Systems run outside the engine's per-component guard.
    core::Engine::LogException("Exception in an SDK event handler", std::current_exception());
  }
}

void InstallSdkPump() {
  static SdkPump pump;
  core::Engine::AddSystem(pump);  // ignores a second add
}

}  // namespace monetisation
