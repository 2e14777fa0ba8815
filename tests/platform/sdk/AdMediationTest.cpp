/*
 * Drives the shared ad mediation instance through simulated time and compares what it reports with
 * expected text. The fixture subscribes to the public events and turns each into a line in `seen`;
 * a test then makes calls, advances the clock with Update and reads the lines. Events are expected
 * from a later Update and not from inside the call that caused them, so many checks come in pairs,
 * before and after a step. Delays, fill plans and subscribers live in the instance, not in the
 * fixture, so they last until the next Reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "platform/sdk/AdMediation.h"

namespace {

using sdk::AdError;
using sdk::AdFormat;
using sdk::AdMediation;
using sdk::AdViewPosition;
using sdk::FillPlan;

constexpr float kFrame = 1.0f / 60.0f;
// Same shape as a real key: 86 characters of letters, digits and '-'.
const std::string kKey = "Kq3-zT8wYp1Lr6VbN0sXe4Hc7Ju2Gd9Fa5Mi-oQkWtZyRnBvCxEhJlUgPfDsAq1w2e3r4t5y6u7i8o9p0-zZ";
// Different ids for the two formats, so a recorded line also shows which unit the event was raised
// for.
const std::string kInter = "inter-unit";
const std::string kReward = "reward-unit";

// The recording handlers capture `this`, while the SDK instance outlives the fixture. The Reset in
// TearDown is therefore needed: it drops the subscribers before `seen` is destroyed.
class AdMediationTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  void TearDown() override { ads.Reset(); }

  // A fresh SDK that records every public event into `seen`.
  void Restart() {
    // Reset has to come first. Without it, a Restart in the middle of a test would leave the old
    // subscribers in place and record each event twice. It also drops the fill plan, so a test
    // sets its plan after Restart.
    ads.Reset();
    seen.clear();
    ads.sdkInitializedEvent.Subscribe([this](const sdk::SdkConfiguration& c) {
      // One event reports both outcomes, so the result goes into the text.
      seen.push_back(std::string("SdkInitialized ") + (c.isSuccessfullyInitialized ? "ok" : "failed"));
    });
    // Returns a handler that writes the name and the unit. The handler keeps only the pointer
    // `name`, so callers must pass text that outlives it, as string literals do.
    auto id = [this](const char* name) {
      return [this, name](const std::string& unit) { seen.push_back(std::string(name) + " " + unit); };
    };
    // The same for failures, with the error's name last, as in "InterLoadFailed inter-unit
    // NoFill".
    auto failed = [this](const char* name) {
      return [this, name](const std::string& unit, AdError e) {
        seen.push_back(std::string(name) + " " + unit + " " + std::string(sdk::AdErrorName(e)));
      };
    };
    // No line is recorded when an interstitial appears; the timeline test reads that moment from
    // ads.Events().
    ads.interstitialLoadedEvent.Subscribe(id("InterLoaded"));
    ads.interstitialLoadFailedEvent.Subscribe(failed("InterLoadFailed"));
    ads.interstitialDisplayFailedEvent.Subscribe(failed("InterDisplayFailed"));
    ads.interstitialHiddenEvent.Subscribe(id("InterHidden"));
    ads.rewardedAdLoadedEvent.Subscribe(id("RewardLoaded"));
    ads.rewardedAdLoadFailedEvent.Subscribe(failed("RewardLoadFailed"));
    ads.rewardedAdDisplayFailedEvent.Subscribe(failed("RewardDisplayFailed"));
    ads.rewardedAdDisplayedEvent.Subscribe(id("RewardDisplayed"));
    ads.rewardedAdClickedEvent.Subscribe(id("RewardClicked"));
    ads.rewardedAdHiddenEvent.Subscribe(id("RewardHidden"));
    ads.rewardedAdReceivedRewardEvent.Subscribe([this](const std::string& unit, const sdk::Reward& r) {
      seen.push_back("RewardReceived " + unit + " " + r.label + " " + std::to_string(r.amount));
    });
  }

  // Frames of 1/60 s until `seconds` of SDK time have passed.
  void RunFor(double seconds) {
    // The end time is fixed before the first frame. The slack of 1e-9 in the loop keeps rounding
    // in the summed frames from adding one more frame: 0.1 s takes six frames and 0.25 s takes
    // fifteen. Other lengths can overshoot by up to one frame.
    const double end = ads.Now() + seconds;
    while (ads.Now() < end - 1e-9) ads.Update(kFrame);
  }

  // Starts the SDK with a key and then empties `seen`, so the test's own lines come first. The
  // 0.25 s must cover the default initialisation delay. A failed ASSERT_TRUE leaves only this
  // helper; the calling test carries on.
  void StartSdk() {
    ads.SetSdkKey(kKey);
    ads.Initialize();
    RunFor(0.25);
    ASSERT_TRUE(ads.IsInitialized());
    seen.clear();
  }

  AdMediation& ads = AdMediation::Instance();
  std::vector<std::string> seen;
};

TEST_F(AdMediationTest, InitialisedEventComesFromUpdateAfterTheDelay) {
  ads.SetInitializationDelay(0.5f);
  ads.SetSdkKey(kKey);
  ads.Initialize();
  EXPECT_TRUE(seen.empty()) << "raised inside Initialize";
  // The steps add up: 0.25 + 0.2 = 0.45 s is short of the 0.5 s delay, and the last 0.05 s reaches
  // it.
  ads.Update(0.25f);
  ads.Update(0.2f);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(ads.IsInitialized());
  ads.Update(0.05f);
  EXPECT_EQ(seen, std::vector<std::string>{"SdkInitialized ok"});
  EXPECT_TRUE(ads.IsInitialized());

  ads.Initialize();  // a second start is ignored
  // Two seconds is well past the delay, so an accepted second start would have added a line by
  // now.
  RunFor(2.0);
  EXPECT_EQ(seen.size(), 1u);

  // A zero delay still waits for the next Update.
  Restart();
  ads.SetInitializationDelay(0.0f);
  ads.SetSdkKey(kKey);
  ads.Initialize();
  EXPECT_TRUE(seen.empty());
  ads.Update(0.0f);
  EXPECT_EQ(seen, std::vector<std::string>{"SdkInitialized ok"});
}

// A start without a key still ends in an event, and later calls are refused without throwing.
TEST_F(AdMediationTest, WithoutKeyInitialisationFailsAndAdsAreRefused) {
  ads.Initialize();
  RunFor(0.25);
  EXPECT_EQ(seen, std::vector<std::string>{"SdkInitialized failed"});
  EXPECT_FALSE(ads.IsInitialized());
  seen.clear();

  ads.CreateBanner("b", AdViewPosition::BottomCenter);
  EXPECT_FALSE(ads.Banner("b"));
  ads.LoadInterstitial(kInter);
  ads.ShowRewardedAd(kReward);
  EXPECT_FALSE(ads.IsInterstitialReady(kInter));
  RunFor(0.1);
  // The display failure comes first although the load was called first: a refused show is reported
  // on the next Update, and the load's failure follows within the 0.1 s.
  EXPECT_EQ(seen, (std::vector<std::string>{"RewardDisplayFailed reward-unit NotInitialized",
                                            "InterLoadFailed inter-unit NotInitialized"}));
}

// Runs four loads per plan for both formats. Each accepted load takes the next step and the last
// step repeats, so "fill,fail" gives one ad and then failures from there on.
TEST_F(AdMediationTest, FillPlanAnswersSuccessiveLoads) {
  struct Case {
    const char* plan;
    // A "nodisplay" load succeeds like a filled one; its failure appears only when the ad is
    // shown.
    std::vector<const char*> results;  // per load: "loaded", "failed", "nodisplay"
  };
  const Case cases[] = {
      {"fail,fail,fill", {"failed", "failed", "loaded", "loaded"}},
      {"never", {"failed", "failed", "failed", "failed"}},
      {"always", {"loaded", "loaded", "loaded", "loaded"}},
      {"fill,fail", {"loaded", "failed", "failed", "failed"}},
      {"displayfail,fill", {"nodisplay", "loaded", "loaded", "loaded"}},
  };
  for (const AdFormat format : {AdFormat::Interstitial, AdFormat::Rewarded}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.plan) + (format == AdFormat::Interstitial ? " interstitial" : " rewarded"));
      // The cases share the same two unit ids, so each needs a fresh SDK whose load count starts
      // at zero.
      Restart();
      StartSdk();
      ads.SetFillPlan(FillPlan::Parse(c.plan));
      const bool inter = format == AdFormat::Interstitial;
      const std::string& unit = inter ? kInter : kReward;
      const std::string failedLine = (inter ? "InterLoadFailed " : "RewardLoadFailed ") + unit + " NoFill";
      const std::string loadedLine = (inter ? "InterLoaded " : "RewardLoaded ") + unit;
      const std::string hiddenLine = (inter ? "InterHidden " : "RewardHidden ") + unit;
      const std::string noDisplayLine =
          (inter ? "InterDisplayFailed " : "RewardDisplayFailed ") + unit + " DisplayFailed";
      for (const char* expected : c.results) {
        seen.clear();
        inter ? ads.LoadInterstitial(unit) : ads.LoadRewardedAd(unit);
        RunFor(0.1);
        const std::string result(expected);
        if (result == "failed") {
          EXPECT_EQ(seen, std::vector<std::string>{failedLine});
          // A failed load leaves no ad to show, so the next load follows directly.
          continue;
        }
        ASSERT_EQ(seen, std::vector<std::string>{loadedLine});
        inter ? ads.ShowInterstitial(unit) : ads.ShowRewardedAd(unit);
        // Two seconds is the default time on screen, so an ad that was displayed has closed by
        // itself afterwards.
        RunFor(2.0);
        // Only the last line is compared, because a rewarded ad also raises displayed and reward
        // events before it is hidden.
        EXPECT_EQ(seen.back(), result == "loaded" ? hiddenLine : noDisplayLine);
        // The ad is used up in both cases, also when it failed to display.
        EXPECT_FALSE(ads.FullScreen(format, unit)->ready);
      }
    }
  }
}

// Walks one ad through the default times, 0.1 s to load and 2 s on screen. Each is split so that
// the first step stops 0.01 s early and shows that nothing is raised too soon.
TEST_F(AdMediationTest, InterstitialLoadShowAndSelfCloseTimeline) {
  StartSdk();
  ads.LoadInterstitial(kInter);
  EXPECT_TRUE(ads.FullScreen(AdFormat::Interstitial, kInter)->loading);
  EXPECT_FALSE(ads.IsInterstitialReady(kInter));
  ads.Update(0.09f);
  EXPECT_TRUE(seen.empty());
  ads.Update(0.01f);
  EXPECT_EQ(seen, std::vector<std::string>{"InterLoaded inter-unit"});
  EXPECT_TRUE(ads.IsInterstitialReady(kInter));

  seen.clear();
  ads.ShowInterstitial(kInter);
  EXPECT_FALSE(ads.IsInterstitialReady(kInter)) << "a shown ad is used up at once";
  EXPECT_TRUE(ads.FullScreen(AdFormat::Interstitial, kInter)->showing);
  // The newest event is still the load: showing raises nothing by itself, and the zero-length
  // Update below brings the displayed event.
  EXPECT_EQ(ads.Events().back().name, "InterstitialLoaded");
  ads.Update(0.0f);
  EXPECT_EQ(ads.Events().back().name, "InterstitialDisplayed");
  ads.Update(1.99f);
  EXPECT_TRUE(seen.empty());
  ads.Update(0.01f);
  EXPECT_EQ(seen, std::vector<std::string>{"InterHidden inter-unit"});
  EXPECT_FALSE(ads.FullScreen(AdFormat::Interstitial, kInter)->showing);
  // The hidden event carries the same time that Now() gives after the Update that raised it.
  EXPECT_DOUBLE_EQ(ads.Events().back().time, ads.Now());
}

TEST_F(AdMediationTest, RewardedAdRaisesDisplayedClickedRewardHiddenInOrder) {
  StartSdk();
  ads.SetReward({"coins", 5});
  ads.SetShowDuration(1.0f);
  ads.LoadRewardedAd(kReward);
  RunFor(0.1);
  ASSERT_TRUE(ads.IsRewardedAdReady(kReward));
  ads.ShowRewardedAd(kReward);
  // One frame puts the ad on screen, so the displayed line comes before the click.
  ads.Update(kFrame);
  EXPECT_TRUE(ads.ClickShowingAd());
  RunFor(0.5);
  // Just past the middle of the one-second ad the click is still the last line, so the reward has
  // not been given early.
  EXPECT_EQ(seen.back(), "RewardClicked reward-unit");
  RunFor(0.5);
  EXPECT_EQ(seen, (std::vector<std::string>{"RewardLoaded reward-unit", "RewardDisplayed reward-unit",
                                            "RewardClicked reward-unit", "RewardReceived reward-unit coins 5",
                                            "RewardHidden reward-unit"}));
  EXPECT_FALSE(ads.ClickShowingAd()) << "nothing on screen any more";
}

TEST_F(AdMediationTest, ShowWithoutAShowableAdFailsToDisplayOnTheNextUpdate) {
  StartSdk();
  // Never loaded.
  ads.ShowInterstitial(kInter);
  EXPECT_TRUE(seen.empty());
  ads.Update(0.0f);
  EXPECT_EQ(seen, std::vector<std::string>{"InterDisplayFailed inter-unit NotReady"});

  // Still loading.
  seen.clear();
  ads.LoadInterstitial(kInter);
  ads.ShowInterstitial(kInter);
  ads.Update(0.0f);
  EXPECT_EQ(seen, std::vector<std::string>{"InterDisplayFailed inter-unit NotReady"});
  // The refused show did not cancel the load, which completes after its usual 0.1 s.
  RunFor(0.1);
  ASSERT_TRUE(ads.IsInterstitialReady(kInter));

  // Another full-screen ad on screen: this one stays ready for later.
  ads.LoadRewardedAd(kReward);
  RunFor(0.1);
  ads.ShowRewardedAd(kReward);
  // The rewarded ad's displayed event is still waiting for Update at this point, so clearing here
  // keeps it in the expected lines below.
  seen.clear();
  ads.ShowInterstitial(kInter);
  ads.Update(0.0f);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"RewardDisplayed reward-unit", "InterDisplayFailed inter-unit AlreadyShowing"}));
  // A refusal because of another ad does not use this one up, unlike a display failure that comes
  // from the fill plan.
  EXPECT_TRUE(ads.IsInterstitialReady(kInter));
}

// Handlers may call back into the SDK while Update is raising events. The unit must already be
// free when its handler runs, and the new work must wait, or a reload with no delay would loop
// inside one Update.
TEST_F(AdMediationTest, WorkStartedByAHandlerWaitsForTheNextUpdate) {
  StartSdk();
  ads.SetFillPlan(FillPlan::NeverFill());
  ads.SetLoadDelay(0.0f);
  int failures = 0;
  // Captures locals by reference although the instance outlives the test body. That holds because
  // TearDown resets the SDK without another Update in between.
  ads.interstitialLoadFailedEvent.Subscribe([&](const std::string& unit, AdError) {
    ++failures;
    ads.LoadInterstitial(unit);  // reload at once, as on a display failure
  });
  ads.LoadInterstitial(kInter);
  ads.Update(kFrame);
  EXPECT_EQ(failures, 1) << "a zero-delay reload must not spin within one Update";
  // The reload from the handler was accepted, but its result is left for the second Update.
  EXPECT_TRUE(ads.FullScreen(AdFormat::Interstitial, kInter)->loading);
  ads.Update(kFrame);
  EXPECT_EQ(failures, 2);

  // A close handler that loads the next ad finds the unit free to load.
  Restart();
  StartSdk();
  ads.SetShowDuration(0.0f);
  bool loadingInHandler = false;
  ads.interstitialHiddenEvent.Subscribe([&](const std::string& unit) {
    ads.LoadInterstitial(unit);
    loadingInHandler = ads.FullScreen(AdFormat::Interstitial, unit)->loading;
  });
  ads.LoadInterstitial(kInter);
  RunFor(0.1);
  ads.ShowInterstitial(kInter);
  // With a show duration of zero, this single zero-length Update both displays and hides the ad,
  // so the hidden handler runs here.
  ads.Update(0.0f);
  EXPECT_TRUE(loadingInHandler);
  RunFor(0.1);
  EXPECT_TRUE(ads.IsInterstitialReady(kInter));
}

TEST_F(AdMediationTest, LoadWhileLoadingOrReadyIsIgnored) {
  StartSdk();
  // The second step fails, so a repeated load that was not ignored would show up as an extra
  // failure line.
  ads.SetFillPlan(FillPlan::Parse("fill,fail"));
  ads.LoadInterstitial(kInter);
  ads.LoadInterstitial(kInter);
  RunFor(0.5);
  ads.LoadInterstitial(kInter);  // already holds a ready ad
  RunFor(0.5);
  EXPECT_EQ(seen, std::vector<std::string>{"InterLoaded inter-unit"});
  EXPECT_EQ(ads.FullScreen(AdFormat::Interstitial, kInter)->loads, 1) << "ignored loads use no plan step";
  int loadCalls = 0;
  // Ignored calls are still recorded. Each match adds 1, so all three calls count although only
  // one load ran.
  for (const sdk::Call& call : ads.Calls()) loadCalls += call.name == "LoadInterstitial";
  EXPECT_EQ(loadCalls, 3);
}

TEST_F(AdMediationTest, PlansResolvePerUnitThenFormatThenDefaultAndRestartTheCount) {
  StartSdk();
  const std::string shared = "xxxxxxxxxxxxxxxx";  // one placeholder id for both formats
  // No unit has its own plan yet, so the interstitials fall back to the default and fail, while
  // the rewarded format's plan overrides it. The same id therefore fails in one format and loads
  // in the other.
  ads.SetFillPlan(FillPlan::NeverFill());
  ads.SetFillPlan(AdFormat::Rewarded, FillPlan::AlwaysFill());
  ads.LoadInterstitial(shared);
  ads.LoadRewardedAd(shared);
  ads.LoadInterstitial("other");
  RunFor(0.1);
  EXPECT_EQ(seen, (std::vector<std::string>{"InterLoadFailed xxxxxxxxxxxxxxxx NoFill", "RewardLoaded xxxxxxxxxxxxxxxx",
                                            "InterLoadFailed other NoFill"}));
  EXPECT_FALSE(ads.IsInterstitialReady(shared)) << "formats keep their own state per id";
  EXPECT_TRUE(ads.IsRewardedAdReady(shared));

  // A plan for one unit restarts that unit's count. "other" has already loaded once, yet its next
  // load takes the first step, "fail", and the one after it takes "fill".
  ads.SetFillPlan("other", FillPlan::Parse("fail,fill"));
  EXPECT_EQ(ads.FullScreen(AdFormat::Interstitial, "other")->loads, 0);
  seen.clear();
  for (int i = 0; i < 2; ++i) {
    ads.LoadInterstitial("other");
    RunFor(0.1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"InterLoadFailed other NoFill", "InterLoaded other"}));

  // A new default also restarts the rewarded unit's count, although that unit had loaded through
  // its format's plan.
  ads.SetFillPlan(FillPlan::NeverFill());
  for (const AdFormat format : {AdFormat::Interstitial, AdFormat::Rewarded})
    EXPECT_EQ(ads.FullScreen(format, shared)->loads, 0) << "the default plan covers every unit";
}

TEST_F(AdMediationTest, BannersAndMediumRectanglesAfterInitialisation) {
  ads.CreateBanner("banner", AdViewPosition::BottomCenter);  // before initialisation
  StartSdk();
  // The call made before the start was dropped, not kept for later, so the banner has to be
  // created again.
  EXPECT_FALSE(ads.Banner("banner"));

  ads.CreateBanner("banner", AdViewPosition::BottomCenter);
  EXPECT_FALSE(ads.Banner("banner")->visible) << "banners start hidden";
  ads.SetBannerBackgroundColor("banner", {0, 0, 0, 1});
  ads.ShowBanner("banner");
  sdk::AdViewState banner = *ads.Banner("banner");
  EXPECT_EQ(banner.position, AdViewPosition::BottomCenter);
  EXPECT_EQ(banner.backgroundColor, (sdk::Color{0, 0, 0, 1}));
  EXPECT_TRUE(banner.visible);
  ads.HideBanner("banner");
  EXPECT_FALSE(ads.Banner("banner")->visible);

  ads.CreateMRec("banner", AdViewPosition::Centered);  // same id, other kind of view
  ads.ShowMRec("banner");
  ads.UpdateMRecPosition("banner", AdViewPosition::BottomCenter);
  EXPECT_EQ(ads.MRec("banner")->position, AdViewPosition::BottomCenter);
  EXPECT_TRUE(ads.MRec("banner")->visible);
  // Showing and moving the rectangle left the banner with the same id hidden, so each kind keeps
  // its own state.
  EXPECT_FALSE(ads.Banner("banner")->visible);
  ads.UpdateMRecPosition("banner", AdViewPosition::Centered);
  ads.HideMRec("banner");
  EXPECT_EQ(ads.MRec("banner")->position, AdViewPosition::Centered);
  EXPECT_FALSE(ads.MRec("banner")->visible);

  // Unknown ids are ignored: these calls neither throw nor create a view.
  ads.ShowBanner("missing");
  ads.UpdateMRecPosition("missing", AdViewPosition::TopLeft);
  EXPECT_FALSE(ads.Banner("missing"));
  EXPECT_FALSE(ads.MRec("missing"));
  EXPECT_THROW(ads.SetBannerBackgroundColor("banner", {0, 0, 0, 1.5f}), std::invalid_argument);
  // NaN compares false with both bounds, so a test for values below 0 or above 1 would let it
  // through; it has to be rejected as well.
  EXPECT_THROW(ads.SetBannerBackgroundColor("banner", {std::nanf(""), 0, 0, 1}), std::invalid_argument);
  // An empty id throws, unlike an unknown one.
  EXPECT_THROW(ads.CreateBanner("", AdViewPosition::BottomCenter), std::invalid_argument);
  EXPECT_THROW(ads.LoadInterstitial(""), std::invalid_argument);
}

TEST_F(AdMediationTest, LogShowsEveryCallAndEventOnOneLineWithoutTheKey) {
  core::LogCapture log;
  ads.SetSdkKey(kKey);
  ads.Initialize();
  RunFor(0.25);
  ads.CreateBanner("banner", AdViewPosition::BottomCenter);
  ads.ShowBanner("nope");
  ads.LoadInterstitial(kInter);
  RunFor(0.1);
  ads.IsInterstitialReady(kInter);
  ads.ShowInterstitial(kInter);
  RunFor(2.0);
  ads.ShowMediationDebugger();
  ads.SetSdkKey(kKey);  // too late: refused, still not shown
  ads.LoadInterstitial("evil\nid");

  const std::vector<std::string> lines = log.Texts();
  // One log line for each recorded call and event. This holds because the capture starts before
  // the first call after the fixture's Reset.
  EXPECT_EQ(lines.size(), ads.Calls().size() + ads.Events().size());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("[sdk.ads] ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    // Looks for the first 12 characters and not the whole key, so a line that shows a shortened
    // key fails too.
    EXPECT_EQ(line.find(kKey.substr(0, 12)), std::string::npos) << line;
  }
  for (const sdk::Call& c : ads.Calls()) EXPECT_EQ(c.argument.find(kKey.substr(0, 12)), std::string::npos);
  EXPECT_TRUE(log.Contains("[sdk.ads] SetSdkKey: key set"));
  EXPECT_TRUE(log.Contains("[sdk.ads] LoadInterstitial inter-unit"));
  EXPECT_TRUE(log.Contains("[sdk.ads] event InterstitialLoaded inter-unit"));
  EXPECT_TRUE(log.Contains("[sdk.ads] ShowBanner nope: not created"));
  EXPECT_TRUE(log.Contains("[sdk.ads] LoadInterstitial evil\\x0aid")) << "escaped as every log line is";
  EXPECT_TRUE(ads.SdkKeyMatches(kKey));
  EXPECT_FALSE(ads.SdkKeyMatches(""));
}

TEST_F(AdMediationTest, ThrowingHandlerOrResetInsideUpdateLosesNothingElse) {
  StartSdk();
  bool thrown = false;
  // This handler runs after the fixture's own, so "InterLoaded a" is already recorded when it
  // throws.
  ads.interstitialLoadedEvent.Subscribe([&](const std::string& unit) {
    if (unit == "a" && !thrown) {
      thrown = true;
      throw std::runtime_error("handler failed");
    }
  });
  ads.LoadInterstitial("a");
  ads.LoadInterstitial("b");
  EXPECT_THROW(RunFor(0.1), std::runtime_error);
  EXPECT_EQ(seen, std::vector<std::string>{"InterLoaded a"});
  // The exception left Update while b's event was still waiting. The next Update delivers it and
  // does not raise a's again.
  ads.Update(0.0f);
  EXPECT_EQ(seen, (std::vector<std::string>{"InterLoaded a", "InterLoaded b"}));

  // Resets the SDK from inside an event it is raising. Both loads are due together, so d's failure
  // is still outstanding when c's handler runs and must be dropped with the rest of the state,
  // including the subscriber that is running.
  ads.interstitialLoadFailedEvent.Subscribe([&](const std::string&, AdError) { ads.Reset(); });
  ads.SetFillPlan(FillPlan::NeverFill());
  ads.LoadInterstitial("c");
  ads.LoadInterstitial("d");
  seen.clear();
  RunFor(0.1);
  EXPECT_EQ(seen, std::vector<std::string>{"InterLoadFailed c NoFill"});
  EXPECT_FALSE(ads.IsInitialized());
  EXPECT_FALSE(ads.interstitialLoadFailedEvent.HasSubscribers());
  EXPECT_FALSE(ads.FullScreen(AdFormat::Interstitial, "d"));
}

TEST_F(AdMediationTest, RejectsBadTimesAndRefusesTheDebuggerBeforeInitialisation) {
  for (const float bad : {-0.1f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_THROW(ads.Update(bad), std::invalid_argument);
    EXPECT_THROW(ads.SetLoadDelay(bad), std::invalid_argument);
    EXPECT_THROW(ads.SetInitializationDelay(bad), std::invalid_argument);
    EXPECT_THROW(ads.SetShowDuration(bad), std::invalid_argument);
  }
  // Rejected updates must not move the clock.
  EXPECT_EQ(ads.Now(), 0.0);

  ads.ShowMediationDebugger();
  EXPECT_EQ(ads.MediationDebuggerShows(), 0);
  StartSdk();
  core::LogCapture log;
  ads.SetFillPlan(AdFormat::Interstitial, FillPlan::Parse("fail*2,fill"));
  ads.LoadInterstitial(kInter);
  ads.ShowMediationDebugger();
  EXPECT_EQ(ads.MediationDebuggerShows(), 1);
  ASSERT_FALSE(log.Texts().empty());
  // The debugger writes each unit's plan and load count to the log. No Update has run since the
  // load, so a load counts as soon as it is accepted and not when it finishes.
  EXPECT_NE(log.Texts().back().find("Interstitial inter-unit plan fail*2,fill loads 1"), std::string::npos)
      << log.Texts().back();
}

}  // namespace
