#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sdk/Call.h"

namespace sdk {

/// The install-attribution SDK: one shared instance, bound to the API key it
/// was last asked for, that connects (reports the install or the session).
/// Main thread only; connecting completes within the call, so it has no pump.
/// The API key is never logged or recorded.
class Attribution {
 public:
  /// The process-wide SDK object, without touching its key (tests, Reset).
  static Attribution& Instance();
  /// The shared instance for `apiKey`: records "GetInstance" and binds the key.
  /// Asking with a different key rebinds it and drops the connection.
  static Attribution& GetInstance(std::string_view apiKey);

  /// Connects with the bound key. Without a key (never asked, or asked with an
  /// empty one) it is recorded, refused with a warning, and IsConnected stays
  /// false.
  void Connect();
  bool IsConnected() const { return connected_; }
  /// Successful connects since Reset.
  int ConnectCount() const { return connects_; }

  bool HasApiKey() const { return !apiKey_.empty(); }
  /// Compares without exposing the key.
  bool ApiKeyMatches(std::string_view key) const { return !apiKey_.empty() && apiKey_ == key; }

  /// Every call, in order (one log line each, prefix "[sdk.attribution] ").
  const std::vector<Call>& Calls() const { return calls_; }
  void Reset();

 private:
  void Bind(std::string_view apiKey);

  std::string apiKey_;
  bool connected_ = false;
  int connects_ = 0;
  std::vector<Call> calls_;
};

}  // namespace sdk
