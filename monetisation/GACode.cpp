/*
 * Starts the game-statistics SDK, logging first so the line precedes anything the SDK does.
 */
#include "monetisation/GACode.h"

#include "core/log/Log.h"
#include "platform/sdk/GameStats.h"

void GACode::callStart() {
  core::Log::Info("###:GA init...");
  sdk::GameStats::Instance().Initialize();
}
