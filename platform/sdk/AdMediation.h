#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/Event.h"
#include "platform/sdk/Call.h"
#include "platform/sdk/FillPlan.h"

namespace sdk {

/// Screen anchors of banners and medium rectangles.
enum class AdViewPosition {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Centered,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};
std::string_view AdViewPositionName(AdViewPosition position);

/// RGBA, each component in [0, 1].
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  bool operator==(const Color&) const = default;
};

enum class AdFormat { Interstitial, Rewarded };

/// Error codes of the failure events.
enum class AdError {
  NoFill = 1,          ///< the network had no ad for this load
  NotInitialized = 2,  ///< called before a successful initialisation
  NotReady = 3,        ///< show without a loaded ad
  AlreadyShowing = 4,  ///< show while another full-screen ad is on screen
  DisplayFailed = 5,   ///< a loaded ad could not be displayed
};
std::string_view AdErrorName(AdError error);

/// Delivered with the end of initialisation.
struct SdkConfiguration {
  bool isSuccessfullyInitialized = false;
};

/// What a rewarded ad grants when watched to its end.
struct Reward {
  std::string label;
  int amount = 0;
  bool operator==(const Reward&) const = default;
};

/// A banner or medium rectangle as it stands.
struct AdViewState {
  AdViewPosition position = AdViewPosition::BottomCenter;
  Color backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};  ///< transparent until set
  bool visible = false;
};

/// An interstitial or rewarded ad unit as it stands.
struct FullScreenState {
  bool loading = false;
  bool ready = false;
  bool showing = false;
  int loads = 0;  ///< loads answered by the fill plan since the plan was last set
};

/// The ad-mediation SDK: banners, medium rectangles, interstitials, rewarded
/// ads and the mediation debugger, with every answer decided by fill plans.
///
/// Main thread only. Nothing happens between calls: every event is raised from
/// Update, never from inside a call, in the order its cause happened. Work that
/// a call or a handler starts during an Update is raised at the earliest in the
/// next Update, so a handler that reloads on failure cannot spin within a frame.
///
/// Timeline (delays are settings, defaults in brackets):
///   Initialize      -> sdkInitializedEvent after the initialisation delay (0.25 s)
///   Load*           -> loaded or load failed after the load delay (0.1 s)
///   Show* (ready)   -> displayed on the next Update; after the show duration (2 s)
///                      the ad closes itself: (rewarded: reward received,) hidden
///   Show* (not ready, another ad on screen, or a "displayfail" load)
///                   -> display failed on the next Update
/// Loads and ad views are refused before a successful initialisation (a load is
/// answered by load failed with NotInitialized). A load while that unit is
/// loading or holds a ready ad is ignored. Empty ad unit ids throw
/// std::invalid_argument.
///
/// Every call (queries included) and every event is one log line starting
/// "[sdk.ads] " and one entry of Calls() or Events(). The SDK key is never
/// logged or recorded.
class AdMediation {
 public:
  /// The process-wide SDK the game calls.
  static AdMediation& Instance();

  AdMediation();
  AdMediation(const AdMediation&) = delete;
  AdMediation& operator=(const AdMediation&) = delete;

  // --- Start-up
  /// Takes effect for the next Initialize; ignored (warning) once initialising.
  void SetSdkKey(std::string key);
  /// Starts initialisation; a second call is ignored (warning). Without a key
  /// the end-of-initialisation event reports isSuccessfullyInitialized false.
  void Initialize();
  bool IsInitialized() const { return initialized_; }
  core::Event<const SdkConfiguration&> sdkInitializedEvent;

  // --- Banners
  /// Creating an existing banner moves it (warning). Banners start hidden.
  void CreateBanner(std::string_view adUnitId, AdViewPosition position);
  /// Throws std::invalid_argument for a component outside [0, 1] or not finite.
  void SetBannerBackgroundColor(std::string_view adUnitId, Color color);
  void ShowBanner(std::string_view adUnitId);
  void HideBanner(std::string_view adUnitId);

  // --- Medium rectangles
  void CreateMRec(std::string_view adUnitId, AdViewPosition position);
  void UpdateMRecPosition(std::string_view adUnitId, AdViewPosition position);
  void ShowMRec(std::string_view adUnitId);
  void HideMRec(std::string_view adUnitId);

  // --- Interstitials
  void LoadInterstitial(std::string_view adUnitId);
  bool IsInterstitialReady(std::string_view adUnitId);
  void ShowInterstitial(std::string_view adUnitId);
  core::Event<const std::string&> interstitialLoadedEvent;                  ///< (adUnitId)
  core::Event<const std::string&, AdError> interstitialLoadFailedEvent;     ///< (adUnitId, error)
  core::Event<const std::string&, AdError> interstitialDisplayFailedEvent;  ///< (adUnitId, error)
  core::Event<const std::string&> interstitialHiddenEvent;                  ///< (adUnitId)

  // --- Rewarded ads
  void LoadRewardedAd(std::string_view adUnitId);
  bool IsRewardedAdReady(std::string_view adUnitId);
  void ShowRewardedAd(std::string_view adUnitId);
  core::Event<const std::string&> rewardedAdLoadedEvent;                         ///< (adUnitId)
  core::Event<const std::string&, AdError> rewardedAdLoadFailedEvent;            ///< (adUnitId, error)
  core::Event<const std::string&, AdError> rewardedAdDisplayFailedEvent;         ///< (adUnitId, error)
  core::Event<const std::string&> rewardedAdDisplayedEvent;                      ///< (adUnitId)
  core::Event<const std::string&> rewardedAdClickedEvent;                        ///< (adUnitId)
  core::Event<const std::string&> rewardedAdHiddenEvent;                         ///< (adUnitId)
  core::Event<const std::string&, const Reward&> rewardedAdReceivedRewardEvent;  ///< (adUnitId, reward)

  // --- Mediation debugger
  /// Opens the debugger screen (logs a summary of the units); refused before
  /// initialisation.
  void ShowMediationDebugger();
  int MediationDebuggerShows() const { return debuggerShows_; }

  // --- The pump
  /// Advances the SDK clock by `deltaSeconds` (finite, >= 0, else
  /// std::invalid_argument) and raises every event now due. Call once per frame
  /// on the main thread. A handler that throws ends this Update; events not yet
  /// raised stay queued for the next one.
  void Update(float deltaSeconds);
  /// Seconds advanced by Update since construction or Reset.
  double Now() const { return now_; }

  // --- The user
  /// A tap on the full-screen ad on screen: raises the rewarded ad's clicked
  /// event on the next Update (an interstitial click is only logged). Returns
  /// false (warning) when no full-screen ad is showing.
  bool ClickShowingAd();

  // --- Behaviour settings (std::invalid_argument for negative or non-finite delays)
  void SetInitializationDelay(float seconds);
  void SetLoadDelay(float seconds);
  void SetShowDuration(float seconds);
  /// Granted by every rewarded ad watched to its end; default {"reward", 1}.
  void SetReward(Reward reward);
  /// Plans are looked up per load: the unit's own plan, else its format's, else
  /// the default (always fill). Setting a plan restarts the load count of the
  /// units it covers; loads in flight keep the answer they already have.
  void SetFillPlan(const FillPlan& plan);
  void SetFillPlan(AdFormat format, const FillPlan& plan);
  void SetFillPlan(std::string_view adUnitId, const FillPlan& plan);

  // --- Inspection (not logged)
  std::optional<AdViewState> Banner(std::string_view adUnitId) const;
  std::optional<AdViewState> MRec(std::string_view adUnitId) const;
  std::optional<FullScreenState> FullScreen(AdFormat format, std::string_view adUnitId) const;
  bool HasSdkKey() const { return !sdkKey_.empty(); }
  /// Compares without exposing the key.
  bool SdkKeyMatches(std::string_view key) const { return !sdkKey_.empty() && sdkKey_ == key; }
  const std::vector<Call>& Calls() const { return calls_; }
  /// Raised events (and the SDK's own happenings such as an interstitial being
  /// displayed): name, ad unit id, time.
  const std::vector<Call>& Events() const { return events_; }

  /// Back to a freshly constructed SDK: state, settings, plans, queued events,
  /// records and every subscriber are dropped. Safe from inside a handler (the
  /// running Update stops).
  void Reset();

 private:
  struct Unit {
    FullScreenState state;
    bool failDisplay = false;  // the ready ad came from a "displayfail" step
  };
  using UnitKey = std::pair<AdFormat, std::string>;

  struct Pending {
    double due;
    std::uint64_t seq;
    std::function<void()> action;
  };

  void Schedule(double delay, std::function<void()> action);
  void RecordCall(std::string_view name, std::string_view argument, bool warning = false, std::string_view detail = {});
  void RecordEvent(std::string_view name, std::string_view adUnitId, std::string_view detail = {});

  void CreateView(std::map<std::string, AdViewState>& views, std::string_view call, std::string_view adUnitId,
                  AdViewPosition position);
  // Records the call; null (and a warning line) when refused or not created.
  AdViewState* FindView(std::map<std::string, AdViewState>& views, std::string_view call, std::string_view adUnitId,
                        std::string_view detail = {});
  void SetViewVisible(std::map<std::string, AdViewState>& views, std::string_view call, std::string_view adUnitId,
                      bool visible);

  void Load(AdFormat format, std::string_view call, std::string_view adUnitId);
  bool IsReady(AdFormat format, std::string_view call, std::string_view adUnitId);
  void Show(AdFormat format, std::string_view call, std::string_view adUnitId);
  void CompleteLoad(AdFormat format, const std::string& adUnitId, FillOutcome outcome);
  void RaiseLoadFailed(AdFormat format, const std::string& adUnitId, AdError error);
  void RaiseDisplayFailed(AdFormat format, const std::string& adUnitId, AdError error);
  void RaiseDisplayed(AdFormat format, const std::string& adUnitId);
  void CloseShowing(AdFormat format, const std::string& adUnitId);
  const FillPlan& PlanFor(AdFormat format, const std::string& adUnitId) const;

  void ResetState();
  void ClearSubscribers();

  // Settings
  std::string sdkKey_;
  float initDelay_ = 0.25f;
  float loadDelay_ = 0.1f;
  float showDuration_ = 2.0f;
  Reward reward_{"reward", 1};
  FillPlan defaultPlan_;
  std::array<std::optional<FillPlan>, 2> formatPlans_;
  std::map<std::string, FillPlan> unitPlans_;

  // State
  bool initializing_ = false;
  bool initialized_ = false;
  int debuggerShows_ = 0;
  std::map<std::string, AdViewState> banners_;
  std::map<std::string, AdViewState> mrecs_;
  std::map<UnitKey, Unit> units_;
  std::optional<UnitKey> showing_;

  // Pump
  double now_ = 0.0;
  std::uint64_t nextSeq_ = 0;
  std::vector<Pending> pending_;

  std::vector<Call> calls_;
  std::vector<Call> events_;
};

}  // namespace sdk
