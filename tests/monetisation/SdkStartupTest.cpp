/*
 * Checks the start-up of three SDKs (game stats, social, attribution) through the glue components,
 * then the custom event helpers that write a log line and store an event. Tests act through
 * SetupSDK, the components themselves or Application::SetPaused, and read back the world log, the
 * SDK singletons' recorded calls and the stored analytics events. Attribution connects within the
 * call that starts it, whereas the social SDK needs one further world step to complete and
 * activate. Log positions are the evidence for call order, so earlier lines are cleared before the
 * order is checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/services/Analytics.h"
#include "monetisation/FacebookCode.h"
#include "monetisation/GACode.h"
#include "monetisation/SdkStartup.h"
#include "monetisation/TenjinCode.h"
#include "platform/sdk/Attribution.h"
#include "platform/sdk/GameStats.h"
#include "platform/sdk/Social.h"
#include "tests/monetisation/AdTestFixture.h"

using namespace core;
using monetisation_test::SdkWorld;

namespace {

// The SDK objects are singletons shared by the glue and the assertions. Tests expect empty call
// lists and count activations from zero, so they depend on nothing carrying over from a previous
// test.
class SdkStartupTest : public SdkWorld {
 protected:
  static sdk::Social& Social() { return sdk::Social::Instance(); }
  static sdk::Attribution& Attribution() { return sdk::Attribution::Instance(); }
};

TEST_F(SdkStartupTest, SetupStartsTheThreeSdksInOrder) {
  SceneObject& main = CreateObject("MainCode");
  const monetisation::SdkGlue glue = monetisation::AddSdkGlue(&main.transform());
  // The glue's first frame runs before the log is cleared. Otherwise its lines could come ahead of
  // the GA line, which is expected at index 0.
  world.Step();
  world.Log().Clear();

  monetisation::SetupSDK(glue.gaCode, glue.facebookCode, glue.tenjinCode);
  const auto& log = world.Log();
  const int ga = log.IndexOf("###:GA init...");
  const int gaSdk = log.IndexOf("[sdk.gamestats] Initialize");
  const int social = log.IndexOf("[sdk.social] Init");
  const int connect = log.IndexOf("[sdk.attribution] Connect: connected (1)");
  const int tenjin = log.IndexOf("###:Tenjin Connect in Start()");
  EXPECT_EQ(ga, 0);
  // Each comparison uses the previous position, so together they pin the whole chain: GA line,
  // game stats, social, attribution, Tenjin line.
  EXPECT_GT(gaSdk, ga);
  EXPECT_GT(social, gaSdk);
  EXPECT_GT(connect, social);
  EXPECT_GT(tenjin, connect) << "logged after connecting";
  EXPECT_TRUE(sdk::GameStats::Instance().IsInitialized());
  EXPECT_TRUE(Attribution().ApiKeyMatches(Settings::Current().attributionApiKey));
  EXPECT_TRUE(LogHides(Settings::Current().attributionApiKey));

  // The social SDK completes on the next frame through the pump; the shared handler activates.
  EXPECT_EQ(Social().ActivateCount(), 0);
  world.Step();
  EXPECT_TRUE(Social().IsInitialized());
  EXPECT_EQ(Social().ActivateCount(), 1);
}

TEST_F(SdkStartupTest, MissingGlueStartsNothing) {
  SceneObject& main = CreateObject("MainCode");
  monetisation::SdkGlue glue = monetisation::AddSdkGlue(&main.transform());
  // Only the GA reference is emptied and the other two stay valid. The empty call lists below
  // therefore show that the error comes before either of those SDKs is touched.
  glue.gaCode.Reset();
  EXPECT_THROW(monetisation::SetupSDK(glue.gaCode, glue.facebookCode, glue.tenjinCode), MissingReferenceError);
  EXPECT_TRUE(Social().Calls().empty());
  EXPECT_TRUE(Attribution().Calls().empty());
}

TEST_F(SdkStartupTest, InitTwiceBeforeCompletionStartsTwiceWithTheSameHandler) {
  FacebookCode& facebook = CreateObject("FacebookCode").AddComponent<FacebookCode>();
  facebook.Init();
  facebook.callStart();
  // Neither call has been followed by a step, so the SDK is still uninitialised and both register
  // a handler. This is an ASSERT because the next lines index both entries. One step then
  // completes both, giving two activations.
  ASSERT_EQ(Social().InitHandlers().size(), 2u);
  EXPECT_EQ(Social().InitHandlers()[0], Social().InitHandlers()[1]);
  EXPECT_EQ(Social().InitHandlers()[0], FacebookCode::InitCompleteHandler());
  world.Step();
  EXPECT_EQ(Social().ActivateCount(), 2) << "each completion activates";

  // Once initialised, Init only reports the activation.
  facebook.Init();
  EXPECT_EQ(Social().InitHandlers().size(), 2u);
  EXPECT_EQ(Social().ActivateCount(), 3);
}

TEST_F(SdkStartupTest, ResumeBeforeSetupStillConnectsAndInitialises) {
  monetisation::AddSdkGlue(nullptr);
  // Nothing calls SetupSDK in this test, so whatever starts later comes from the resume alone.
  world.Step();
  Application::SetPaused(true);
  EXPECT_TRUE(Social().Calls().empty()) << "going to the background does nothing";
  EXPECT_TRUE(Attribution().Calls().empty());

  Application::SetPaused(false);
  EXPECT_TRUE(Attribution().IsConnected());
  EXPECT_TRUE(world.Log().Contains("###:Tenjin Connect in OnApplicationPause()"));
  EXPECT_FALSE(world.Log().Contains("###:Tenjin Connect in Start()"));
  // The resume has only queued the social init at this point. The step below completes it and
  // brings the first activation.
  ASSERT_EQ(Social().InitHandlers().size(), 1u);
  world.Step();
  EXPECT_TRUE(Social().IsInitialized());
  EXPECT_EQ(Social().ActivateCount(), 1);

  // Every later return from the background reports again.
  Application::SetPaused(true);
  Application::SetPaused(false);
  // The counts go from 1 to 2 without a step, because the social SDK is already initialised and
  // activates directly.
  EXPECT_EQ(Attribution().ConnectCount(), 2);
  EXPECT_EQ(Social().ActivateCount(), 2);
  EXPECT_FALSE(sdk::GameStats::Instance().IsInitialized()) << "only setupSDK starts game analytics";
}

// ---- custom events

using Params = std::vector<AnalyticsParameter>;

TEST_F(SdkStartupTest, CustomEventHelpersLogAndStore) {
  // One helper call, the exact log line it must write, and the parameters it must store. The
  // stored type matters: -5 is kept as an int32_t, while "3" is kept as a string.
  struct Case {
    std::function<void()> send;
    std::string line;
    Params stored;
  };
  const std::vector<Case> cases = {
      {[] { monetisation::SendUACustomEventInt("e", "a", -5); }, "e=a:-5", {{"a", int32_t{-5}}}},
      {[] { monetisation::SendUACustomEventIntStr("e", "a", 3, "b", "w"); },
       "e=a:3,b:w",
       {{"a", int32_t{3}}, {"b", std::string("w")}}},
      {[] { monetisation::SendUACustomEventStr("stage_clear", "stage", "3"); },
       "stage_clear=stage:3",
       {{"stage", std::string("3")}}},  // text stays text
      // Outside text cannot split the line; the stored value is untouched.
      {[] { monetisation::SendUACustomEventStr("e", "a", "x\ny"); }, "e=a:x\\x0ay", {{"a", std::string("x\ny")}}},
  };
  for (const Case& c : cases) {
    world.Log().Clear();
    // Stored events pile up across the rows, so each row checks for one more than before and reads
    // the newest from the back.
    const size_t before = Analytics::StoredEvents().size();
    c.send();
    const auto texts = world.LogTexts();
    ASSERT_EQ(texts.size(), 2u) << c.line;
    EXPECT_EQ(texts[0], c.line);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // line begins with this prefix.
    EXPECT_EQ(texts[1].rfind("analytics event ", 0), 0u) << "the service's own line follows";
    const auto events = Analytics::StoredEvents();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().parameters, c.stored) << c.line;
  }
  EXPECT_EQ(Analytics::StoredEvents().front().name, "e");
}

TEST_F(SdkStartupTest, EqualParameterNamesFailAfterTheLogLineAndStoreNothing) {
  EXPECT_THROW(monetisation::SendUACustomEventIntStr("e", "a", 3, "a", "w"), std::invalid_argument);
  // The helper's line is written before the duplicate name "a" is rejected. It stands alone here,
  // without the service's own line that follows a successful event.
  EXPECT_EQ(world.LogTexts(), (std::vector<std::string>{"e=a:3,a:w"}));
  EXPECT_TRUE(Analytics::StoredEvents().empty());
}

}  // namespace
