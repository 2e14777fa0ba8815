/*
 * Tests the startup behaviour of the statistics, social and attribution SDKs, and the functions
 * that update or reset all SDKs together. Each SDK is a shared instance that records its calls,
 * and the tests compare that list, the log and the state. Social completes its initialisation from
 * Update, whereas statistics and attribution change state inside the call itself. The fixture
 * resets everything before and after a test, because the instances keep their state between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "platform/sdk/AdMediation.h"
#include "platform/sdk/Attribution.h"
#include "platform/sdk/GameStats.h"
#include "platform/sdk/Sdk.h"
#include "platform/sdk/Social.h"

namespace {

using sdk::Attribution;
using sdk::GameStats;
using sdk::Social;

const std::string kApiKey = "A1B2C3D4E5F6G7H8J9K0LMNPQRSTUVWX";

// Drops the arguments, so a whole sequence of calls can be compared by name and order.
std::vector<std::string> Names(const std::vector<sdk::Call>& calls) {
  std::vector<std::string> names;
  for (const sdk::Call& c : calls) names.push_back(c.name);
  return names;
}

class StartupSdkTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk::ResetAll(); }
  void TearDown() override { sdk::ResetAll(); }
};

TEST_F(StartupSdkTest, GameStatsInitialisesOnce) {
  core::LogCapture log;
  GameStats& ga = GameStats::Instance();
  EXPECT_FALSE(ga.IsInitialized());
  ga.Initialize();
  ga.Initialize();
  EXPECT_TRUE(ga.IsInitialized());
  // The ignored second call is recorded like the first; only the log text tells them apart.
  EXPECT_EQ(Names(ga.Calls()), (std::vector<std::string>{"Initialize", "Initialize"}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[sdk.gamestats] Initialize",
                                                   "[sdk.gamestats] Initialize: ignored, already initialised"}));
}

TEST_F(StartupSdkTest, SocialInitCompletesOnALaterUpdateOnly) {
  Social& social = Social::Instance();
  int completions = 0;
  auto handler = std::make_shared<const Social::InitCompleteDelegate>([&] {
    EXPECT_TRUE(social.IsInitialized()) << "initialised before the handler runs";
    ++completions;
    social.ActivateApp();
  });
  EXPECT_FALSE(social.IsInitialized());
  social.ActivateApp();  // too early: refused
  social.Init(handler);
  EXPECT_EQ(completions, 0) << "completed inside Init";
  EXPECT_FALSE(social.IsInitialized());
  social.Update(0.0f);  // the next Update, even a zero-length one
  EXPECT_EQ(completions, 1);
  // The early call was refused and is not counted; the one made in the handler is.
  EXPECT_EQ(social.ActivateCount(), 1);
  // Queries are recorded too. The last two entries come from the handler, which asks for the state
  // and then activates.
  EXPECT_EQ(Names(social.Calls()), (std::vector<std::string>{"IsInitialized", "ActivateApp", "Init", "IsInitialized",
                                                             "IsInitialized", "ActivateApp"}));

  social.Reset();
  // Completion is counted in Update calls and not in seconds: two updates of 1 s are not enough,
  // the third completes it.
  social.SetInitCompletionUpdates(3);
  social.Init(nullptr);  // no handler is fine
  social.Update(1.0f);
  social.Update(1.0f);
  EXPECT_FALSE(social.IsInitialized());
  social.Update(1.0f);
  EXPECT_TRUE(social.IsInitialized());
  EXPECT_THROW(social.SetInitCompletionUpdates(0), std::invalid_argument);
  EXPECT_THROW(social.Update(-1.0f), std::invalid_argument);
}

TEST_F(StartupSdkTest, SocialInitTwiceBeforeCompletionRunsTheSameHandlerTwice) {
  Social& social = Social::Instance();
  int completions = 0;
  auto handler = std::make_shared<const Social::InitCompleteDelegate>([&] { ++completions; });
  social.Init(handler);
  social.Init(handler);
  // Each Init queues its own entry. Both hold the same shared pointer, and repeated handlers are
  // not merged, so the one Update below runs it twice.
  ASSERT_EQ(social.InitHandlers().size(), 2u);
  EXPECT_EQ(social.InitHandlers()[0], social.InitHandlers()[1]);
  EXPECT_EQ(social.InitHandlers()[0], handler);
  social.Update(1.0f / 60.0f);
  EXPECT_EQ(completions, 2);
}

TEST_F(StartupSdkTest, SocialInitFromAHandlerCompletesOnTheUpdateAfter) {
  Social& social = Social::Instance();
  int inner = 0;
  auto innerHandler = std::make_shared<const Social::InitCompleteDelegate>([&] { ++inner; });
  auto outer = std::make_shared<const Social::InitCompleteDelegate>([&] { social.Init(innerHandler); });
  social.Init(outer);
  // The outer handler calls Init while Update is running completions. The inner handler has to
  // wait for the next Update, or handlers that call Init could keep one Update going without end.
  social.Update(0.0f);
  EXPECT_EQ(inner, 0);
  social.Update(0.0f);
  EXPECT_EQ(inner, 1);

  // A throwing handler leaves the other completions for the next Update.
  int after = 0;
  social.Init(std::make_shared<const Social::InitCompleteDelegate>([] { throw std::runtime_error("x"); }));
  social.Init(std::make_shared<const Social::InitCompleteDelegate>([&] { ++after; }));
  EXPECT_THROW(social.Update(0.0f), std::runtime_error);
  EXPECT_EQ(after, 0);
  // The throwing completion was removed before it ran, so this Update does not throw again and
  // runs only the one left over.
  social.Update(0.0f);
  EXPECT_EQ(after, 1);
}

TEST_F(StartupSdkTest, AttributionConnectsWithItsKeyAndNeverShowsIt) {
  core::LogCapture log;
  // Without a key the call is recorded but does not connect.
  Attribution::Instance().Connect();  // never given a key
  EXPECT_FALSE(Attribution::Instance().IsConnected());

  Attribution::GetInstance(kApiKey).Connect();
  Attribution& attribution = Attribution::GetInstance(kApiKey);
  attribution.Connect();
  // GetInstance hands the key to the one shared instance and returns it, so this reference also
  // sees later key changes.
  EXPECT_EQ(&attribution, &Attribution::Instance());
  EXPECT_TRUE(attribution.IsConnected());
  EXPECT_EQ(attribution.ConnectCount(), 2);
  EXPECT_TRUE(attribution.ApiKeyMatches(kApiKey));
  EXPECT_EQ(Names(attribution.Calls()),
            (std::vector<std::string>{"Connect", "GetInstance", "Connect", "GetInstance", "Connect"}));

  // The new key replaces the old one, while the connect count goes on from 2 to 3.
  Attribution::GetInstance("OTHERKEY").Connect();
  EXPECT_FALSE(attribution.ApiKeyMatches(kApiKey));
  EXPECT_EQ(attribution.ConnectCount(), 3);
  // An empty key ends the connection, and the Connect after it is neither carried out nor counted.
  Attribution::GetInstance("");
  EXPECT_FALSE(attribution.IsConnected());
  attribution.Connect();
  EXPECT_FALSE(attribution.IsConnected());
  EXPECT_EQ(attribution.ConnectCount(), 3);

  ASSERT_FALSE(log.Texts().empty());
  for (const std::string& line : log.Texts()) {
    EXPECT_EQ(line.rfind("[sdk.attribution] ", 0), 0u) << line;
    EXPECT_EQ(line.find(kApiKey), std::string::npos) << line;
    EXPECT_EQ(line.find("OTHERKEY"), std::string::npos) << line;
  }
  // The call list names GetInstance but leaves its argument empty, so the key cannot be read from
  // there either.
  for (const sdk::Call& c : attribution.Calls()) EXPECT_TRUE(c.argument.empty());
}

TEST_F(StartupSdkTest, UpdateAllPumpsEverySdkEvenWhenOneThrows) {
  sdk::AdMediation& ads = sdk::AdMediation::Instance();
  Social& social = Social::Instance();
  ads.SetSdkKey("key");
  ads.SetInitializationDelay(0.0f);
  // Makes the ad SDK throw from its own Update. UpdateAll still has to complete Social's
  // initialisation in the same pass and then let the exception out.
  ads.sdkInitializedEvent.Subscribe([](const sdk::SdkConfiguration&) { throw std::runtime_error("ads"); });
  social.Init(nullptr);
  ads.Initialize();
  EXPECT_THROW(sdk::UpdateAll(1.0f / 60.0f), std::runtime_error);
  EXPECT_TRUE(ads.IsInitialized());
  EXPECT_TRUE(social.IsInitialized());

  GameStats::Instance().Initialize();
  Attribution::GetInstance(kApiKey).Connect();
  sdk::ResetAll();
  EXPECT_FALSE(ads.IsInitialized());
  EXPECT_FALSE(ads.sdkInitializedEvent.HasSubscribers());
  EXPECT_FALSE(social.IsInitialized());
  EXPECT_FALSE(GameStats::Instance().IsInitialized());
  EXPECT_FALSE(Attribution::Instance().IsConnected());
  // The list is empty even after the check above, because asking whether it is connected is not
  // recorded.
  EXPECT_TRUE(Attribution::Instance().Calls().empty());
}

}  // namespace
