#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/engine/Component.h"

/// The game's ad interface over the ad-mediation SDK (sdk::AdMediation).
///
/// Start hands the SDK its key (core::Settings::Current().adSdkKey, never
/// logged) and initialises it. When the SDK reports the end of
/// initialisation, the controller creates the banner (bottom centre, opaque
/// black, hidden), the interstitial and rewarded placements (which start
/// loading) and the medium rectangle (centred), and then loads the scene
/// "PavoConsent" (a plain load: no asset unloading or garbage collection).
///
/// Afterwards it keeps the full-screen ads loaded: a failed load is retried 3 s
/// later through Invoke("LoadInterstitial" / "LoadRewardedAd"), with no limit;
/// a failed display and every closed ad load the next one at once. The
/// dismissed flags tell a caller that the ad it asked for has been closed.
///
/// The object must outlive the scene it starts in (AddAdController keeps it
/// alive), or the retries and the flags end with it. On destruction it
/// unsubscribes from every SDK event. Not copyable: its subscriptions are its own.
class MaxCode : public core::Behaviour {
 public:
  // Ad units; initialised from core::Settings::Current() (default placeholder
  // "xxxxxxxxxxxxxxxx"), may be changed before Start.
  std::string bannerAdUnitId;
  std::string interstitialAdUnitId;
  std::string rewardedAdUnitId;
  std::string mrecAdUnitId;
  bool reward_dismissed = false;        // the last rewarded ad shown has been closed
  bool interstitial_dismissed = false;  // the last interstitial shown has been closed

  MaxCode();
  MaxCode(const MaxCode&) = delete;
  MaxCode& operator=(const MaxCode&) = delete;

  /// Clears both flags, subscribes the "###:Max:SdkInitializedEvent" logger,
  /// sets the key, initialises the SDK, then subscribes the placement set-up.
  void Start() override;
  void OnDestroy() override;

  void banner_show();         // "###:Max:banner_show"
  void banner_hide();         // "###:Max:banner_hide"
  void mrec_show();           // "###:Max:mrec_show"
  void mrec_hide();           // "###:Max:mrec_hide"
  void mrec_change_center();  // "###:Max:mrec_change_center"
  void mrec_change_bottom();  // "###:Max:mrec_change_bottom"

  /// Whether an interstitial is loaded and ready ("###:Max:interstitial_check").
  bool interstitial_check();
  /// With a ready interstitial: clears interstitial_dismissed and shows it;
  /// otherwise only logs ("###:Max:interstitial_show").
  void interstitial_show();
  void setInterStitialDismissed(bool flag) { interstitial_dismissed = flag; }
  bool checkInterStitialDismissed() const { return interstitial_dismissed; }

  /// Whether a rewarded ad is ready ("###:Max:reward_check").
  bool reward_check();
  /// With a ready rewarded ad: clears reward_dismissed and shows it; otherwise
  /// only logs ("###:Max:reward_show").
  void reward_show();
  void setRewardDismissed(bool flag) { reward_dismissed = flag; }
  bool checkRewardDismissed() const { return reward_dismissed; }

  /// Opens the SDK's mediation debugger screen.
  void showDebugger();

  /// Asks the SDK for an interstitial / rewarded ad of this controller's unit.
  /// Invokable by name.
  void LoadInterstitial();
  void LoadRewardedAd();

  /// Placement set-up, in this order (each logs "###:Max:" + its name):
  /// banner, interstitial, rewarded, medium rectangle.
  void initThisSDK();
  void InitializeBannerAds();
  void InitializeInterstitialAds();
  void InitializeRewardedAds();
  void InitializeMRecAds();

  /// True once initThisSDK has run: the four placements exist.
  bool PlacementsCreated() const { return placementsCreated_; }

 private:
  // Subscribes `handler` to `event` for this controller's life.
  template <typename Event, typename Handler>
  void Listen(Event& event, Handler handler);
  void Unsubscribe();

  bool placementsCreated_ = false;
  std::vector<std::function<void()>> unsubscribers_;
};
