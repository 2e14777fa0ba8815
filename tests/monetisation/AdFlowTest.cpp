#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Time.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "monetisation/AdController.h"
#include "monetisation/MaxCode.h"
#include "monetisation/SdkStartup.h"
#include "platform/consent/ConsentPrompt.h"
#include "platform/sdk/FillPlan.h"
#include "platform/sdk/Social.h"
#include "tests/monetisation/AdTestFixture.h"

using namespace core;
using monetisation_test::SdkWorld;

namespace {

// The scene content the flow passes through: the loading scene moves on to
// the match at once, and the match starts the SDKs once per run.
class MoveOnAtOnce : public Behaviour {
 public:
  explicit MoveOnAtOnce(std::string next) : next_(std::move(next)) {}
  void Update() override { SceneSwitch(next_); }

 private:
  std::string next_;
};

class StartSdksOnce : public Behaviour {
 public:
  void Start() override {
    if (started) return;
    // Set before the SDKs are added, so a later visit to the match in the same run finds it true
    // and returns.
    started = true;
    const monetisation::SdkGlue glue = monetisation::AddSdkGlue(nullptr);
    monetisation::SetupSDK(glue.gaCode, glue.facebookCode, glue.tenjinCode);
  }
  static inline bool started = false;
};

class AdFlowTest : public SdkWorld {
 protected:
  AdFlowTest() {
    // The flag is static and outlives a test. Without this reset only the first test in the
    // process would start the SDKs.
    StartSdksOnce::started = false;
    SceneManager::Register("intro", [] { monetisation::AddAdController(); });
    // The argument names the scene that follows the consent scene, which is why "loading" comes
    // after "PavoConsent" in the expected routes.
    consent::RegisterScene("loading");
    SceneManager::Register("loading", [] { CreateObject("Loading").AddComponent<MoveOnAtOnce>("game 1"); });
    SceneManager::Register("game 1", [] { CreateObject("GameCode").AddComponent<StartSdksOnce>(); });
  }

  // Scene names in the order they were entered.
  std::vector<std::string> RunScenes(float seconds) {
    std::vector<std::string> scenes{SceneManager::ActiveSceneName()};
    const double end = Time::FrameGameTime() + seconds;
    while (Time::FrameGameTime() < end) {
      world.Step();
      // The name is sampled once per step and added only when it changes, so staying in a scene
      // for many frames gives one entry.
      if (SceneManager::ActiveSceneName() != scenes.back()) scenes.push_back(SceneManager::ActiveSceneName());
    }
    return scenes;
  }
};

TEST_F(AdFlowTest, IntroLeadsThroughAdsAndConsentToTheMatch) {
  // The plan is set before the intro loads, because the controller requests its first interstitial
  // soon after the SDK initialises.
  Ads().SetFillPlan(sdk::AdFormat::Interstitial, sdk::FillPlan::Parse("fail,fail,fill"));
  SceneManager::LoadSceneNow("intro");
  EXPECT_EQ(RunScenes(10.0f), (std::vector<std::string>{"intro", "PavoConsent", "loading", "game 1"}));

  const auto& log = world.Log();
  int at = 0;
  for (const char* line :
       {"###:Max:SdkInitializedEvent", "###:Max:initThisSDK", "###:Max:InitializeMRecAds", "[consent] prompt shown",
        "[consent] accepted", "###:GA init...", "###:Tenjin Connect in Start()"}) {
    // Searching from the previous hit makes the order of the lines count, not just their presence.
    const int next = log.IndexOf(line, at);
    EXPECT_GE(next, at) << line;
    at = next;
  }
  EXPECT_EQ(Prefs::GetInt(consent::kAnswerKey), static_cast<int32_t>(consent::Answer::Accepted));
  EXPECT_TRUE(sdk::Social::Instance().IsInitialized());

  // The ad controller came along and retried the interstitial twice, 3 s apart.
  MaxCode* max = FindObjectOfType<MaxCode>();
  ASSERT_NE(max, nullptr);
  // One first load plus one retry for each of the two failures. Both 3 s waits fit into the 10 s
  // run.
  EXPECT_EQ(CallTimes("LoadInterstitial").size(), 3u);
  EXPECT_TRUE(max->interstitial_check());
  EXPECT_TRUE(world.Errors().empty());
}

TEST_F(AdFlowTest, AStoredAnswerSkipsThePromptOnTheNextRun) {
  // Stored before the intro is loaded, so the consent scene finds an answer on arrival. It is
  // still entered, but shows no prompt and leaves the answer as it was.
  Prefs::SetInt(consent::kAnswerKey, static_cast<int32_t>(consent::Answer::Declined));
  SceneManager::LoadSceneNow("intro");
  EXPECT_EQ(RunScenes(2.0f), (std::vector<std::string>{"intro", "PavoConsent", "loading", "game 1"}));
  EXPECT_FALSE(world.Log().Contains("[consent] prompt shown"));
  EXPECT_EQ(Prefs::GetInt(consent::kAnswerKey), static_cast<int32_t>(consent::Answer::Declined));
}

TEST_F(AdFlowTest, WithoutAnAdSdkKeyTheGameStillLeadsOn) {
  Settings settings = Settings::Current();
  settings.adSdkKey.clear();  // no settings file: the SDK reports a failed initialisation
  Settings::SetCurrent(settings);
  SceneManager::LoadSceneNow("intro");
  // Seven seconds leave room for the first load and two retries 3 s apart, which the count of
  // loads below relies on.
  EXPECT_EQ(RunScenes(7.0f), (std::vector<std::string>{"intro", "PavoConsent", "loading", "game 1"}));
  EXPECT_FALSE(Ads().IsInitialized());
  EXPECT_GE(CallTimes("LoadInterstitial").size(), 3u) << "loads keep being retried";
  EXPECT_TRUE(world.Errors().empty());
}

}  // namespace
