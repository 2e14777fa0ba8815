/*
 * Drives the shared SDK instances as a group, pumping ads before social each frame and resetting
 * all four together.
 */
#include "platform/sdk/Sdk.h"

#include <exception>

#include "platform/sdk/AdMediation.h"
#include "platform/sdk/Attribution.h"
#include "platform/sdk/GameStats.h"
#include "platform/sdk/Social.h"

namespace sdk {

void UpdateAll(float deltaSeconds) {
  // A throwing ad handler must not hold back the social SDK's frame.
  std::exception_ptr first;
  try {
    AdMediation::Instance().Update(deltaSeconds);
  } catch (...) {
    first = std::current_exception();
  }
  try {
    Social::Instance().Update(deltaSeconds);
  } catch (...) {
    // When both throw, the ad exception is kept and the social one is dropped.
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

void ResetAll() {
  AdMediation::Instance().Reset();
  GameStats::Instance().Reset();
  Social::Instance().Reset();
  Attribution::Instance().Reset();
}

}  // namespace sdk
