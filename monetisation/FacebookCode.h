#pragma once

#include "core/engine/Component.h"
#include "platform/sdk/Social.h"

/// Initialises the social SDK and reports an app activation to it: from
/// MainCode.setupSDK and whenever the app returns from the background.
class FacebookCode : public core::Behaviour {
 public:
  /// When the SDK is initialised: activates the app. Otherwise starts the
  /// initialisation with the shared completion handler, which activates the
  /// app once it completes (on a later frame, through the SDK pump).
  void Init();
  /// The same operation as Init.
  void callStart() { Init(); }
  /// On return from the background (paused == false): Init. Going to the
  /// background does nothing.
  void OnApplicationPause(bool paused) override;

  /// The one completion handler of the process, made on first use; every
  /// Init hands the SDK this same object.
  static const sdk::Social::InitCompleteHandler& InitCompleteHandler();
};
