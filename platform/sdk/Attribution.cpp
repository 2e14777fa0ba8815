/*
 * Keeps one API key and a connected flag on a shared object, with every step finished inside the
 * call. GetInstance binds a key through Bind, and Connect then succeeds only if that key is not
 * empty. Records carry time 0.0, as there is no clock here.
 */
#include "platform/sdk/Attribution.h"

#include <fmt/format.h>

#include "core/log/Log.h"

namespace sdk {

Attribution& Attribution::Instance() {
  static Attribution instance;
  return instance;
}

Attribution& Attribution::GetInstance(std::string_view apiKey) {
  Attribution& sdk = Instance();
  sdk.Bind(apiKey);
  return sdk;
}

void Attribution::Bind(std::string_view apiKey) {
  calls_.push_back({"GetInstance", "", 0.0});
  if (apiKey.empty()) {
    core::Log::Warning("[sdk.attribution] GetInstance: empty API key");
  } else if (apiKey_.empty() || apiKey_ == apiKey) {
    core::Log::Info("[sdk.attribution] GetInstance: key set");
  } else {
    core::Log::Info("[sdk.attribution] GetInstance: different key, connection dropped");
  }
  // Compared before the key is overwritten. Binding the same key again keeps the connection; an
  // empty key after a real one drops it and makes Connect refuse.
  if (apiKey_ != apiKey) connected_ = false;
  apiKey_ = std::string(apiKey);
}

void Attribution::Connect() {
  calls_.push_back({"Connect", "", 0.0});
  if (apiKey_.empty()) {
    core::Log::Warning("[sdk.attribution] Connect: refused, no API key");
    return;
  }
  connected_ = true;
  // Counts repeats too: connecting twice with one key gives 2.
  ++connects_;
  core::Log::Info(fmt::format("[sdk.attribution] Connect: connected ({})", connects_));
}

void Attribution::Reset() {
  apiKey_.clear();
  connected_ = false;
  connects_ = 0;
  calls_.clear();
}

}  // namespace sdk
