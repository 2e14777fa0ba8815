#pragma once

#include "core/engine/Component.h"

/// Connects the install-attribution SDK, with the API key of
/// core::Settings::Current().attributionApiKey (never logged): from
/// MainCode.setupSDK and whenever the app returns from the background.
class TenjinCode : public core::Behaviour {
 public:
  /// Gets the SDK instance for the key, connects, then logs
  /// "###:Tenjin Connect in Start()".
  void callStart();
  /// On return from the background (paused == false): the same, logging
  /// "###:Tenjin Connect in OnApplicationPause()". Going to the background
  /// does nothing.
  void OnApplicationPause(bool paused) override;
};
