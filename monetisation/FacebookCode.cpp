#include "monetisation/FacebookCode.h"

#include <memory>

#include "monetisation/SdkPump.h"

void FacebookCode::Init() {
  monetisation::InstallSdkPump();
  sdk::Social& social = sdk::Social::Instance();
  if (social.IsInitialized()) {
    social.ActivateApp();
    return;
  }
  social.Init(InitCompleteHandler());
}

void FacebookCode::OnApplicationPause(bool paused) {
  if (!paused) Init();
}

const sdk::Social::InitCompleteHandler& FacebookCode::InitCompleteHandler() {
  // Reaches the SDK, never this component: it may run after the component is gone.
  static const sdk::Social::InitCompleteHandler handler =
      std::make_shared<const sdk::Social::InitCompleteDelegate>([] { sdk::Social::Instance().ActivateApp(); });
  return handler;
}
