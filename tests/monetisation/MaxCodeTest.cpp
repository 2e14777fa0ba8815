/*
 * Checks MaxCode against the simulated mediation SDK: start-up order, the banner and MRec
 * operations, clean-up on destruction, and the rules for full-screen ads. StartAds loads the intro
 * and steps until the placements exist, after which tests call the controller, let time pass and
 * compare recorded calls with recorded events. Interstitial and rewarded ads obey the same rules,
 * so those tests are written once and run for both through a table of names and member pointers.
 * Fill plans must be set before StartAds, since the first loads happen inside it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "monetisation/AdController.h"
#include "monetisation/MaxCode.h"
#include "platform/sdk/FillPlan.h"
#include "tests/monetisation/AdTestFixture.h"

using namespace core;
using monetisation_test::SdkWorld;
using sdk::AdFormat;
using sdk::FillPlan;

namespace {

// Length of one step in seconds. Delayed calls are looked at once per frame, so a reload may come
// up to this much after its due time.
constexpr double kFrame = 1.0 / 60.0;

class MaxCodeTest : public SdkWorld {
 protected:
  MaxCodeTest() {
    // The consent scene here is a probe: its builder records the SDK's state at the moment of
    // loading, which could no longer be told apart from later changes once the test looks.
    SceneManager::Register("PavoConsent", [this] {
      ++consentLoads;
      // What exists at the moment the consent scene is built.
      initialisedBeforeConsent = !EventTimes("SdkInitialized").empty();
      bannerBeforeConsent = Ads().Banner("banner-unit").has_value();
      mrecBeforeConsent = Ads().MRec("mrec-unit").has_value();
      interstitialBeforeConsent = Ads().FullScreen(AdFormat::Interstitial, "inter-unit").has_value();
      rewardedBeforeConsent = Ads().FullScreen(AdFormat::Rewarded, "reward-unit").has_value();
    });
  }

  // Builds "intro" with the controller and runs until its placements exist.
  MaxCode& StartAds() {
    world.Load("intro", [] { monetisation::AddAdController(); });
    MaxCode* max = FindObjectOfType<MaxCode>();
    EXPECT_NE(max, nullptr);
    // The limit of 600 steps, about 10 s of game time, turns a start-up that never completes into
    // a failed check instead of an endless loop.
    for (int i = 0; i < 600 && !max->PlacementsCreated(); ++i) world.Step();
    EXPECT_TRUE(max->PlacementsCreated());
    world.Step();  // the consent scene load happens at the end of that frame
    return *max;
  }

  int consentLoads = 0;
  bool initialisedBeforeConsent = false;
  bool bannerBeforeConsent = false;
  bool mrecBeforeConsent = false;
  bool interstitialBeforeConsent = false;
  bool rewardedBeforeConsent = false;
};

TEST_F(MaxCodeTest, ConsentSceneOnlyAfterInitialisationAndAllFourPlacements) {
  Ads().SetInitializationDelay(1.0f);
  world.Load("intro", [] { monetisation::AddAdController(); });
  // Still short of the 1 s initialisation delay. The next 0.2 s bring the total to 1.1 s and cross
  // it.
  world.StepSeconds(0.9f);
  EXPECT_EQ(consentLoads, 0);
  EXPECT_EQ(SceneManager::ActiveSceneName(), "intro");
  EXPECT_FALSE(world.Log().Contains("###:Max:SdkInitializedEvent"));
  EXPECT_FALSE(Ads().Banner("banner-unit").has_value());

  world.StepSeconds(0.2f);
  EXPECT_EQ(consentLoads, 1);
  EXPECT_EQ(SceneManager::ActiveSceneName(), "PavoConsent");
  EXPECT_TRUE(initialisedBeforeConsent);
  EXPECT_TRUE(bannerBeforeConsent);
  EXPECT_TRUE(mrecBeforeConsent);
  EXPECT_TRUE(interstitialBeforeConsent);
  EXPECT_TRUE(rewardedBeforeConsent);
  EXPECT_EQ(GarbageCollectionCount(), 0) << "the consent load is a plain load";

  // The controller outlives "intro" and keeps its SDK subscriptions.
  MaxCode* max = FindObjectOfType<MaxCode>();
  ASSERT_NE(max, nullptr);
  // The persistent slot is what lets the controller survive the load of the consent scene.
  EXPECT_EQ(max->sceneObject().Slot(), SceneSlot::Persistent);
  EXPECT_TRUE(Ads().interstitialHiddenEvent.HasSubscribers());

  world.StepSeconds(5.0f);
  EXPECT_EQ(consentLoads, 1) << "the SDK reports its initialisation once";
}

TEST_F(MaxCodeTest, StartUpAndPlacementOrder) {
  MaxCode& max = StartAds();
  // The full list is compared, so an extra SDK call during start-up fails the test just like a
  // missing or misplaced one.
  EXPECT_EQ(CallNames(),
            (std::vector<std::string>{"SetSdkKey", "Initialize", "CreateBanner", "SetBannerBackgroundColor",
                                      "LoadInterstitial", "LoadRewardedAd", "CreateMRec"}));
  EXPECT_TRUE(Ads().SdkKeyMatches(Settings::Current().adSdkKey));
  EXPECT_TRUE(LogHides(Settings::Current().adSdkKey));

  // The logging handler was subscribed first, the placement set-up second.
  const auto& log = world.Log();
  int at = log.IndexOf("###:Max:SdkInitializedEvent");
  ASSERT_GE(at, 0);
  for (const char* line : {"###:Max:initThisSDK", "###:Max:InitializeBannerAds", "###:Max:InitializeInterstitialAds",
                           "###:Max:InitializeRewardedAds", "###:Max:InitializeMRecAds"}) {
    // Starting one past the previous hit requires a strictly later line.
    const int next = log.IndexOf(line, at + 1);
    EXPECT_GT(next, at) << line;
    at = next;
  }

  const auto banner = Ads().Banner(max.bannerAdUnitId);
  ASSERT_TRUE(banner.has_value());
  EXPECT_EQ(banner->position, sdk::AdViewPosition::BottomCenter);
  EXPECT_EQ(banner->backgroundColor, (sdk::Color{0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_FALSE(banner->visible) << "shown only by banner_show";
  const auto mrec = Ads().MRec(max.mrecAdUnitId);
  ASSERT_TRUE(mrec.has_value());
  EXPECT_EQ(mrec->position, sdk::AdViewPosition::Centered);
  EXPECT_FALSE(max.interstitial_dismissed);
  EXPECT_FALSE(max.reward_dismissed);

  // Every handler of both full-screen formats is listening.
  EXPECT_TRUE(Ads().interstitialLoadedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().interstitialLoadFailedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().interstitialDisplayFailedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().interstitialHiddenEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdLoadedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdLoadFailedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdDisplayFailedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdDisplayedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdClickedEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdHiddenEvent.HasSubscribers());
  EXPECT_TRUE(Ads().rewardedAdReceivedRewardEvent.HasSubscribers());
}

TEST_F(MaxCodeTest, AdViewOperationsLogAndReachTheSdk) {
  MaxCode& max = StartAds();
  struct Case {
    std::function<void(MaxCode&)> op;
    const char* line;
    const char* call;
  };
  // The operations are held as void functions, so the bool returned by the two check methods is
  // dropped here; this test looks only at the log line and the SDK call.
  const std::vector<Case> cases = {
      {&MaxCode::banner_show, "###:Max:banner_show", "ShowBanner"},
      {&MaxCode::banner_hide, "###:Max:banner_hide", "HideBanner"},
      {&MaxCode::mrec_show, "###:Max:mrec_show", "ShowMRec"},
      {&MaxCode::mrec_hide, "###:Max:mrec_hide", "HideMRec"},
      {&MaxCode::mrec_change_bottom, "###:Max:mrec_change_bottom", "UpdateMRecPosition"},
      {&MaxCode::mrec_change_center, "###:Max:mrec_change_center", "UpdateMRecPosition"},
      {&MaxCode::interstitial_check, "###:Max:interstitial_check", "IsInterstitialReady"},
      {&MaxCode::reward_check, "###:Max:reward_check", "IsRewardedAdReady"},
      {&MaxCode::showDebugger, nullptr, "ShowMediationDebugger"},
  };
  for (const Case& c : cases) {
    // Clearing first makes the front line of the log the one written by this operation.
    world.Log().Clear();
    c.op(max);
    // The debugger entry has no log line to compare, so its null must not reach the comparison.
    if (c.line) {
      EXPECT_EQ(world.LogTexts().front(), c.line);
    }
    EXPECT_EQ(Ads().Calls().back().name, c.call);
  }
  EXPECT_EQ(Ads().MediationDebuggerShows(), 1);

  // The loop left the banner hidden and the MRec centred, so these calls show that the SDK's state
  // really changes, beyond the call being recorded.
  max.banner_show();
  EXPECT_TRUE(Ads().Banner("banner-unit")->visible);
  max.mrec_change_bottom();
  EXPECT_EQ(Ads().MRec("mrec-unit")->position, sdk::AdViewPosition::BottomCenter);
  max.mrec_change_center();
  EXPECT_EQ(Ads().MRec("mrec-unit")->position, sdk::AdViewPosition::Centered);
}

TEST_F(MaxCodeTest, DestroyedControllerLeavesTheSdk) {
  // With no ad ever filling, a living controller would go on requesting loads, so silence after
  // its destruction means something.
  Ads().SetFillPlan(FillPlan::NeverFill());
  MaxCode& max = StartAds();
  Destroy(max.sceneObject());
  // Destruction is completed by this step. The reference must not be used afterwards.
  world.Step();
  EXPECT_FALSE(Ads().interstitialLoadFailedEvent.HasSubscribers());
  EXPECT_FALSE(Ads().rewardedAdHiddenEvent.HasSubscribers());
  EXPECT_FALSE(Ads().sdkInitializedEvent.HasSubscribers());
  const size_t loads = CallTimes("LoadInterstitial").size();
  // Seven seconds would hold at least two retries 3 s apart if a delayed reload had survived the
  // controller.
  world.StepSeconds(7.0f);
  EXPECT_EQ(CallTimes("LoadInterstitial").size(), loads);
  EXPECT_TRUE(world.Errors().empty());
}

TEST_F(MaxCodeTest, SecondIntroKeepsOneControllerAndLeadsOn) {
  MaxCode& max = StartAds();
  ASSERT_EQ(consentLoads, 1);
  world.Load("intro", [] { monetisation::AddAdController(); });
  EXPECT_EQ(FindObjectsOfType<MaxCode>().size(), 1u);
  // The surviving controller is the first one, so its placements and subscriptions stay in use.
  EXPECT_EQ(FindObjectOfType<MaxCode>(), &max);
  world.Step();
  // The consent scene is reached again although the SDK was initialised only once, so the second
  // intro cannot be waiting for another initialisation report.
  EXPECT_EQ(consentLoads, 2);
  EXPECT_EQ(CallTimes("Initialize").size(), 1u);
}

// ---- full-screen rules, for both formats

struct FullScreen {
  // Also the suffix of the generated test names.
  const char* name;
  AdFormat format;
  const char* unit;
  // Doubles as the name passed to IsInvoking, so the controller's delayed reload method must bear
  // the same name as the SDK call.
  const char* load;        // SDK call
  const char* show;        // SDK call
  const char* loadFailed;  // SDK events
  const char* displayFailed;
  const char* hidden;
  const char* dismissedLine;
  // Pointers to members let one test body drive either format on the controller. The parentheses
  // in (max.*f.showAd)() are needed because the call binds more tightly than the member access.
  void (MaxCode::*showAd)();
  void (MaxCode::*setDismissed)(bool);
  bool MaxCode::*dismissed;
  // Points at the event inside the mediation object, so a test can add its own handler behind the
  // controller's.
  core::Event<const std::string&> sdk::AdMediation::*hiddenEvent;
};

const FullScreen kInterstitial{"Interstitial",
                               AdFormat::Interstitial,
                               "inter-unit",
                               "LoadInterstitial",
                               "ShowInterstitial",
                               "InterstitialLoadFailed",
                               "InterstitialDisplayFailed",
                               "InterstitialHidden",
                               "###:Max:interstitial_dismissed_event:inter-unit",
                               &MaxCode::interstitial_show,
                               &MaxCode::setInterStitialDismissed,
                               &MaxCode::interstitial_dismissed,
                               &sdk::AdMediation::interstitialHiddenEvent};
const FullScreen kRewarded{"Rewarded",
                           AdFormat::Rewarded,
                           "reward-unit",
                           "LoadRewardedAd",
                           "ShowRewardedAd",
                           "RewardedAdLoadFailed",
                           "RewardedAdDisplayFailed",
                           "RewardedAdHidden",
                           "###:Max:reward_dismissed_event:reward-unit",
                           &MaxCode::reward_show,
                           &MaxCode::setRewardDismissed,
                           &MaxCode::reward_dismissed,
                           &sdk::AdMediation::rewardedAdHiddenEvent};

// GoogleTest finds this by argument-dependent lookup and prints the format's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const FullScreen& f, std::ostream* os) { *os << f.name; }

// Combines the start-up helpers of MaxCodeTest with the table entry under test, which GetParam
// returns.
class FullScreenRules : public MaxCodeTest, public ::testing::WithParamInterface<FullScreen> {
 protected:
  // Reads through an optional that is filled only once the placement exists, so call it after
  // StartAds.
  bool Ready() const { return Ads().FullScreen(GetParam().format, GetParam().unit)->ready; }
};

TEST_P(FullScreenRules, ShowWithNothingReadyLeavesTheDismissedFlagAlone) {
  const FullScreen& f = GetParam();
  // Set ahead of StartAds, since the first load is made there and would otherwise be filled.
  Ads().SetFillPlan(f.format, FillPlan::NeverFill());
  MaxCode& max = StartAds();
  world.StepSeconds(0.5f);
  ASSERT_FALSE(Ready());
  (max.*f.setDismissed)(true);
  (max.*f.showAd)();
  // The flag was raised beforehand because a cleared one could not show whether the failed attempt
  // had touched it.
  EXPECT_TRUE(max.*f.dismissed);
  EXPECT_TRUE(CallTimes(f.show).empty());
  EXPECT_TRUE(
      world.Log().Contains(f.format == AdFormat::Interstitial ? "###:Max:interstitial_show" : "###:Max:reward_show"));
}

TEST_P(FullScreenRules, ShowOfAReadyAdClearsTheFlagAndCloseSetsItAndLoadsInTheSameHandler) {
  const FullScreen& f = GetParam();
  MaxCode& max = StartAds();
  world.StepSeconds(0.5f);
  ASSERT_TRUE(Ready());
  (max.*f.setDismissed)(true);
  (max.*f.showAd)();
  EXPECT_FALSE(max.*f.dismissed) << "cleared when an ad is actually shown";
  ASSERT_EQ(CallTimes(f.show).size(), 1u);

  // Subscribed after the controller: runs right after its handler, in the same raise.
  bool flagInHandler = false;
  // Captures the latest SDK call as seen from inside the event. If the controller postponed its
  // reload to a later frame, this would not be the load call.
  std::string lastCallInHandler;
  (Ads().*f.hiddenEvent).Subscribe([&](const std::string&) {
    flagInHandler = max.*f.dismissed;
    lastCallInHandler = Ads().Calls().back().name;
  });
  // The simulated ad closes between 1.5 s and 2.5 s after being shown, so the first wait ends with
  // it on screen and the second with it closed.
  world.StepSeconds(1.5f);
  EXPECT_FALSE(max.*f.dismissed) << "still on screen";
  world.StepSeconds(1.0f);
  ASSERT_EQ(EventTimes(f.hidden).size(), 1u);
  EXPECT_TRUE(flagInHandler);
  EXPECT_EQ(lastCallInHandler, f.load);
  EXPECT_TRUE(world.Log().Contains(f.dismissedLine));
  const auto loads = CallTimes(f.load);
  ASSERT_EQ(loads.size(), 2u);
  // Exact equality of the times is intended: the reload is made while the hidden event is being
  // raised, so both carry the same time.
  EXPECT_EQ(loads.back(), EventTimes(f.hidden).front());
  world.StepSeconds(0.5f);
  EXPECT_TRUE(Ready()) << "the next ad is loaded";
}

TEST_P(FullScreenRules, LoadFailureSchedulesOneReloadThreeSecondsLater) {
  const FullScreen& f = GetParam();
  Ads().SetFillPlan(f.format, FillPlan::Parse("fail,fail,fill"));
  MaxCode& max = StartAds();
  world.StepSeconds(0.5f);
  ASSERT_EQ(EventTimes(f.loadFailed).size(), 1u);
  // The failure has been reported, and the reload is waiting as a delayed call under the load
  // method's name.
  EXPECT_TRUE(max.IsInvoking(f.load));
  // With the 0.5 s before, about 2.9 s have passed since start-up, so not even an immediate
  // failure would be due for its reload. The next 6 s cover both retries and the final fill.
  world.StepSeconds(2.4f);
  EXPECT_EQ(CallTimes(f.load).size(), 1u) << "nothing before 3 s";
  world.StepSeconds(6.0f);

  const auto failures = EventTimes(f.loadFailed);
  const auto loads = CallTimes(f.load);
  ASSERT_EQ(failures.size(), 2u);
  ASSERT_EQ(loads.size(), 3u) << "one reload per failure, none after the fill";
  for (size_t i = 0; i < failures.size(); ++i) {
    // Load i + 1 answers failure i, because load 0 is the one made at start-up. The gap must lie
    // between 3 s and 3 s plus one frame, with a tiny margin for rounding.
    EXPECT_GE(loads[i + 1] - failures[i], 3.0 - 1e-6);
    EXPECT_LE(loads[i + 1] - failures[i], 3.0 + kFrame + 1e-6);
  }
  EXPECT_TRUE(Ready());
  EXPECT_FALSE(max.IsInvoking(f.load));
}

TEST_P(FullScreenRules, FailingUnitKeepsRetryingEveryThreeSeconds) {
  const FullScreen& f = GetParam();
  // The plan is attached to the ad unit id here, where the other tests give the format.
  Ads().SetFillPlan(f.unit, FillPlan::NeverFill());
  StartAds();
  world.StepSeconds(30.0f);
  const auto failures = EventTimes(f.loadFailed);
  const auto loads = CallTimes(f.load);
  ASSERT_GE(failures.size(), 9u);  // one cycle is 3 s plus the SDK's load time
  // A load can still be awaiting its result when the time runs out, so there may be more loads
  // than failures.
  ASSERT_GE(loads.size(), failures.size());
  // Stops one short of the last load, since the pair compared is a failure and the load that
  // follows it.
  for (size_t i = 0; i + 1 < loads.size(); ++i) {
    EXPECT_NEAR(loads[i + 1] - failures[i], 3.0, kFrame + 1e-6) << "retry " << i;
  }
  EXPECT_TRUE(world.Errors().empty());
}

TEST_P(FullScreenRules, DisplayFailureReloadsAtOnce) {
  const FullScreen& f = GetParam();
  // The first ad loads normally but fails when shown. The second entry lets the replacement load,
  // so readiness can be checked at the end.
  Ads().SetFillPlan(f.format, FillPlan::Parse("displayfail,fill"));
  MaxCode& max = StartAds();
  world.StepSeconds(0.5f);
  ASSERT_TRUE(Ready());
  (max.*f.setDismissed)(true);
  (max.*f.showAd)();
  world.Step(2);
  const auto failed = EventTimes(f.displayFailed);
  ASSERT_EQ(failed.size(), 1u);
  const auto loads = CallTimes(f.load);
  ASSERT_EQ(loads.size(), 2u);
  // Equal times show that the reload did not take the 3 s wait used after a failed load.
  EXPECT_EQ(loads.back(), failed.front()) << "reloaded inside the failure handler";
  // Nothing is left scheduled either, so the immediate reload is not followed by a second, delayed
  // one.
  EXPECT_FALSE(max.IsInvoking(f.load));
  world.StepSeconds(0.5f);
  EXPECT_TRUE(Ready());
}

// The generator names the runs after the format, as in
// Formats/FullScreenRules.DisplayFailureReloadsAtOnce/Rewarded. GoogleTest needs these names to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Formats, FullScreenRules, ::testing::Values(kInterstitial, kRewarded),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
