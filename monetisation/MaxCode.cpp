/*
 * Runs the ads as a chain of SDK events. Start initialises the SDK, its initialised event creates
 * the placements and requests the consent scene, and from then on the load-failed, display-failed
 * and hidden events ask for the next ad. Handlers are attached through Listen, which ties them to
 * this controller and records how to detach them. The show methods clear a dismissed flag and the
 * matching hidden event sets it, so a caller can poll the flag.
 */
#include "monetisation/MaxCode.h"

#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/Settings.h"
#include "monetisation/SdkPump.h"
#include "platform/consent/ConsentPrompt.h"
#include "platform/sdk/AdMediation.h"

namespace {

// Applies to failed loads alone: a load that fails at 10 s is requested again at about 13 s.
constexpr float kReloadDelaySeconds = 3.0f;

sdk::AdMediation& Ads() { return sdk::AdMediation::Instance(); }

}  // namespace

MaxCode::MaxCode() {
  // The ad unit ids are copied at construction, while the SDK key is read later in Start, so the
  // settings must hold the ids before the component is added.
  const core::Settings& settings = core::Settings::Current();
  bannerAdUnitId = settings.bannerAdUnitId;
  interstitialAdUnitId = settings.interstitialAdUnitId;
  rewardedAdUnitId = settings.rewardedAdUnitId;
  mrecAdUnitId = settings.mrecAdUnitId;
  // These names must match the strings given to Invoke in the load-failed handlers, as the delayed
  // retry finds its method by name.
  RegisterInvokable("LoadInterstitial", &MaxCode::LoadInterstitial);
  RegisterInvokable("LoadRewardedAd", &MaxCode::LoadRewardedAd);
}

// The generic lambda lets one method serve events with different arguments; the handler receives
// the live controller first, then whatever the event passes.
template <typename Event, typename Handler>
void MaxCode::Listen(Event& event, Handler handler) {
  // The SDK outlives every controller: the handler checks that this one is
  // still there, and OnDestroy takes it off the list.
  core::Ref<MaxCode> self(*this);
  const int token = event.Subscribe([self, handler](const auto&... args) {
    if (MaxCode* me = self.TryGet()) handler(*me, args...);
  });
  // The event is held by reference, so it must still exist when Unsubscribe runs; the token
  // removes this one subscription and leaves other listeners alone.
  unsubscribers_.push_back([&event, token] { event.Unsubscribe(token); });
}

void MaxCode::Start() {
  reward_dismissed = false;
  interstitial_dismissed = false;
  // The pump advances the SDK each frame, and the events subscribed below are delivered from
  // there.
  monetisation::InstallSdkPump();
  Listen(Ads().sdkInitializedEvent,
         [](MaxCode&, const sdk::SdkConfiguration&) { core::Log::Info("###:Max:SdkInitializedEvent"); });
  Ads().SetSdkKey(core::Settings::Current().adSdkKey);
  Ads().Initialize();
  // Subscribing after Initialize works because the SDK reports completion later, from the pump,
  // and not inside the call. The logger was subscribed earlier and is a separate listener.
  Listen(Ads().sdkInitializedEvent, [](MaxCode& me, const sdk::SdkConfiguration&) {
    // Set-up comes before the scene request, so the placements already exist when the consent
    // scene starts.
    me.initThisSDK();
    core::SceneManager::LoadScene(consent::kSceneName);
  });
}

void MaxCode::OnDestroy() { Unsubscribe(); }

void MaxCode::Unsubscribe() {
  for (auto& unsubscribe : unsubscribers_) unsubscribe();
  // Emptying the list makes a repeated call do nothing instead of using old tokens again.
  unsubscribers_.clear();
}

// ---- placements

void MaxCode::initThisSDK() {
  core::Log::Info("###:Max:initThisSDK");
  InitializeBannerAds();
  InitializeInterstitialAds();
  InitializeRewardedAds();
  InitializeMRecAds();
  // Set last, so AddAdController sees true only after the four set-ups have returned. Until then
  // it leaves the scene request to the handler in Start.
  placementsCreated_ = true;
}

void MaxCode::InitializeBannerAds() {
  core::Log::Info("###:Max:InitializeBannerAds");
  Ads().CreateBanner(bannerAdUnitId, sdk::AdViewPosition::BottomCenter);
  Ads().SetBannerBackgroundColor(bannerAdUnitId, sdk::Color{0.0f, 0.0f, 0.0f, 1.0f});
}

void MaxCode::InitializeInterstitialAds() {
  core::Log::Info("###:Max:InitializeInterstitialAds");
  sdk::AdMediation& ads = Ads();
  // A finished load needs no action here: readiness is asked from the SDK itself in
  // interstitial_check and interstitial_show.
  Listen(ads.interstitialLoadedEvent, [](MaxCode&, const std::string&) {});
  // Waits before retrying, so that a lasting failure such as a lost connection does not cause
  // back-to-back requests.
  Listen(ads.interstitialLoadFailedEvent,
         [](MaxCode& me, const std::string&, sdk::AdError) { me.Invoke("LoadInterstitial", kReloadDelaySeconds); });
  Listen(ads.interstitialDisplayFailedEvent,
         [](MaxCode& me, const std::string&, sdk::AdError) { me.LoadInterstitial(); });
  Listen(ads.interstitialHiddenEvent, [](MaxCode& me, const std::string& adUnitId) {
    core::Log::Info("###:Max:interstitial_dismissed_event:" + core::EscapeForLog(adUnitId));
    me.interstitial_dismissed = true;
    me.LoadInterstitial();
  });
  // The first load comes after the subscriptions, so its failure already finds the retry handler
  // in place.
  LoadInterstitial();
}

void MaxCode::InitializeRewardedAds() {
  core::Log::Info("###:Max:InitializeRewardedAds");
  sdk::AdMediation& ads = Ads();
  Listen(ads.rewardedAdLoadedEvent, [](MaxCode&, const std::string&) {});
  Listen(ads.rewardedAdLoadFailedEvent,
         [](MaxCode& me, const std::string&, sdk::AdError) { me.Invoke("LoadRewardedAd", kReloadDelaySeconds); });
  Listen(ads.rewardedAdDisplayFailedEvent, [](MaxCode& me, const std::string&, sdk::AdError) { me.LoadRewardedAd(); });
  Listen(ads.rewardedAdDisplayedEvent, [](MaxCode&, const std::string&) {});
  Listen(ads.rewardedAdClickedEvent, [](MaxCode&, const std::string&) {});
  Listen(ads.rewardedAdHiddenEvent, [](MaxCode& me, const std::string& adUnitId) {
    core::Log::Info("###:Max:reward_dismissed_event:" + core::EscapeForLog(adUnitId));
    me.reward_dismissed = true;
    me.LoadRewardedAd();
  });
  Listen(ads.rewardedAdReceivedRewardEvent, [](MaxCode&, const std::string&, const sdk::Reward&) {});
  // As with interstitials, the handlers must be in place before this first request.
  LoadRewardedAd();
}

void MaxCode::InitializeMRecAds() {
  core::Log::Info("###:Max:InitializeMRecAds");
  // Creates the rectangle once; mrec_change_center and mrec_change_bottom later move this same one
  // by its ad unit id.
  Ads().CreateMRec(mrecAdUnitId, sdk::AdViewPosition::Centered);
}

// ---- operations

void MaxCode::banner_show() {
  core::Log::Info("###:Max:banner_show");
  Ads().ShowBanner(bannerAdUnitId);
}

void MaxCode::banner_hide() {
  core::Log::Info("###:Max:banner_hide");
  Ads().HideBanner(bannerAdUnitId);
}

void MaxCode::mrec_show() {
  core::Log::Info("###:Max:mrec_show");
  Ads().ShowMRec(mrecAdUnitId);
}

void MaxCode::mrec_hide() {
  core::Log::Info("###:Max:mrec_hide");
  Ads().HideMRec(mrecAdUnitId);
}

void MaxCode::mrec_change_center() {
  core::Log::Info("###:Max:mrec_change_center");
  Ads().UpdateMRecPosition(mrecAdUnitId, sdk::AdViewPosition::Centered);
}

void MaxCode::mrec_change_bottom() {
  core::Log::Info("###:Max:mrec_change_bottom");
  Ads().UpdateMRecPosition(mrecAdUnitId, sdk::AdViewPosition::BottomCenter);
}

bool MaxCode::interstitial_check() {
  core::Log::Info("###:Max:interstitial_check");
  return Ads().IsInterstitialReady(interstitialAdUnitId);
}

void MaxCode::interstitial_show() {
  core::Log::Info("###:Max:interstitial_show");
  // Without a ready ad the flag keeps its earlier value, so a true read after this call can still
  // come from the previous ad.
  if (!Ads().IsInterstitialReady(interstitialAdUnitId)) return;
  // Cleared before showing, so the hidden event of this ad cannot be overwritten by a late reset.
  interstitial_dismissed = false;
  Ads().ShowInterstitial(interstitialAdUnitId);
}

bool MaxCode::reward_check() {
  core::Log::Info("###:Max:reward_check");
  return Ads().IsRewardedAdReady(rewardedAdUnitId);
}

void MaxCode::reward_show() {
  core::Log::Info("###:Max:reward_show");
  if (!Ads().IsRewardedAdReady(rewardedAdUnitId)) return;
  // The order matters as in interstitial_show: reset first, then show.
  reward_dismissed = false;
  Ads().ShowRewardedAd(rewardedAdUnitId);
}

void MaxCode::showDebugger() { Ads().ShowMediationDebugger(); }

// Shared by the first load, the delayed retry and the reload after closing; the ad unit id is read
// anew at each call.
void MaxCode::LoadInterstitial() { Ads().LoadInterstitial(interstitialAdUnitId); }

void MaxCode::LoadRewardedAd() { Ads().LoadRewardedAd(rewardedAdUnitId); }
