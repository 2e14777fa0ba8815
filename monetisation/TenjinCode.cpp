/*
 * Connects the attribution SDK at set-up and on each return from the background, through one
 * helper that reads the key at every call. Logging follows Connect, so a line means the call
 * returned.
 */
#include "monetisation/TenjinCode.h"

#include "core/log/Log.h"
#include "core/services/Settings.h"
#include "platform/sdk/Attribution.h"

namespace {

void Connect() { sdk::Attribution::GetInstance(core::Settings::Current().attributionApiKey).Connect(); }

}  // namespace

void TenjinCode::callStart() {
  Connect();
  core::Log::Info("###:Tenjin Connect in Start()");
}

void TenjinCode::OnApplicationPause(bool paused) {
  if (paused) return;
  Connect();
  core::Log::Info("###:Tenjin Connect in OnApplicationPause()");
}
