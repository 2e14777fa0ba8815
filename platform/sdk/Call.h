#pragma once

#include <string>

namespace sdk {

/// One recorded call into an SDK stand-in, for tests and run logs. `argument`
/// holds only what is safe to show (an ad unit id, a position); keys are never
/// recorded. `time` is the SDK's own clock (seconds advanced by its Update) at
/// the call, 0 for SDKs without a pump.
struct Call {
  std::string name;
  std::string argument;
  double time = 0.0;

  bool operator==(const Call&) const = default;
};

}  // namespace sdk
