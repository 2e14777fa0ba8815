#include "monetisation/GACode.h"

#include "core/log/Log.h"
#include "platform/sdk/GameAnalytics.h"

void GACode::callStart() {
  core::Log::Info("###:GA init...");
  sdk::GameAnalytics::Instance().Initialize();
}
