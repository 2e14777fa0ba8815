/*
 * Steps the consent scene frame by frame over an in-memory preference store, checking when an
 * answer is stored and when the follow-on scene loads. Each test loads the scene through one
 * helper, and the prompt starts only in the next world step, which separates answers that are
 * ignored from answers that count. A user's answer is stored within the call itself, while the
 * scene change waits for a step; a counter in the follow-on scene's builder shows how often that
 * happened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/services/UrlLauncher.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"
#include "platform/consent/ConsentPrompt.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

using namespace core;
using consent::Answer;
using consent::ConsentPrompt;
using consent::PromptMode;

namespace {

class ConsentPromptTest : public ::testing::Test {
 protected:
  ConsentPromptTest() {
    Prefs::Open(":memory:");
    // The builder holds a pointer to this fixture, so it must not run after the test has ended.
    SceneManager::Register("loading", [this] { ++loadingBuilds; });
  }
  ~ConsentPromptTest() override { Prefs::Close(); }

  // Loads immediately, so the prompt is returned before its Start has run. The scene owns it:
  // don't use the reference once "loading" has replaced that scene.
  ConsentPrompt& Open(PromptMode mode) {
    consent::RegisterScene("loading", mode);
    SceneManager::LoadSceneNow(consent::kSceneName);
    ConsentPrompt* prompt = FindObjectOfType<ConsentPrompt>();
    EXPECT_NE(prompt, nullptr);
    return *prompt;
  }

  // As a member, the world exists before the constructor body opens the store and outlives the
  // closing of it.
  testing_support::TestWorld world;
  int loadingBuilds = 0;
};

TEST_F(ConsentPromptTest, HeadlessRunAcceptsAtOnceAndMovesOn) {
  Open(PromptMode::AcceptAtOnce);
  // Even this mode stores nothing until the prompt starts in the first step.
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);
  world.Step();
  EXPECT_EQ(Prefs::GetInt(consent::kAnswerKey), 1);
  EXPECT_EQ(consent::StoredAnswer(), Answer::Accepted);
  EXPECT_EQ(loadingBuilds, 1);
  EXPECT_EQ(SceneManager::ActiveSceneName(), "loading");
  // Compares the whole log, so an extra message or a different order fails as well.
  EXPECT_EQ(world.LogTexts(),
            (std::vector<std::string>{"scene \"PavoConsent\" loaded", "[consent] prompt shown", "[consent] accepted",
                                      "[consent] leading on to \"loading\"", "scene \"loading\" loaded"}));
}

TEST_F(ConsentPromptTest, WaitsForTheUsersAnswer) {
  struct Case {
    void (ConsentPrompt::*answer)();
    Answer stored;
  };
  for (const Case& c :
       {Case{&ConsentPrompt::Accept, Answer::Accepted}, Case{&ConsentPrompt::Decline, Answer::Declined}}) {
    // Without this, the second pass would find the first pass's Accepted and move on without
    // asking.
    Prefs::DeleteKey(consent::kAnswerKey);
    world.Log().Clear();
    loadingBuilds = 0;
    ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
    // Two seconds without input show that waiting has no short timeout that answers for the user.
    world.StepSeconds(2.0f);
    EXPECT_TRUE(prompt.Showing());
    EXPECT_EQ(consent::StoredAnswer(), Answer::None);
    EXPECT_EQ(SceneManager::ActiveSceneName(), consent::kSceneName);

    (prompt.*c.answer)();
    EXPECT_EQ(consent::StoredAnswer(), c.stored) << "stored at once";
    (prompt.*c.answer)();  // a second tap before the scene goes
    // Both calls came before this step, yet the follow-on scene is built once, not twice.
    world.Step();
    EXPECT_EQ(loadingBuilds, 1);
    EXPECT_EQ(world.Log().Count("[consent] leading on to \"loading\""), 1);
  }
}

TEST_F(ConsentPromptTest, AnAnswerBeforeThePromptShowsIsIgnored) {
  ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
  prompt.Decline();  // Start has not run yet
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);
  EXPECT_TRUE(world.Log().Contains("[consent] declined: ignored, no prompt is showing"));
  // The early answer was dropped, not queued: the prompt still appears and nothing moves on.
  world.Step();
  EXPECT_TRUE(prompt.Showing());
  EXPECT_EQ(loadingBuilds, 0);
}

TEST_F(ConsentPromptTest, StoredAnswerMovesOnWithoutAsking) {
  for (const int stored : {1, 2}) {
    Prefs::SetInt(consent::kAnswerKey, stored);
    // Reset in each pass, because the builder adds one every time and the check below expects
    // exactly 1.
    loadingBuilds = 0;
    world.Log().Clear();
    Open(PromptMode::WaitForAnswer);
    world.Step();
    EXPECT_FALSE(world.Log().Contains("[consent] prompt shown"));
    EXPECT_TRUE(world.Log().Contains("[consent] answered before"));
    EXPECT_EQ(loadingBuilds, 1);
    EXPECT_EQ(Prefs::GetInt(consent::kAnswerKey), stored) << "left as it was";
  }
  // An unknown value counts as not asked.
  Prefs::SetInt(consent::kAnswerKey, 7);
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);
  ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
  world.Step();
  EXPECT_TRUE(prompt.Showing());
}

}  // namespace

namespace {

// On screen, the prompt is modal: a debug button drawn above it (a higher
// sorting order) takes no tap; the privacy link opens the settings' page and
// answers nothing; Accept answers.
TEST_F(ConsentPromptTest, PromptIsModalAndLinksThePrivacyPolicy) {
  Settings settings;
  settings.privacyPolicyUrl = "https://policy.example/ragslice";
  Settings::SetCurrent(settings);
  ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
  SceneObject& debug = CreateObject("Debug");
  debug.AddComponent<Canvas>().SetSortingOrder(100);
  // Keeps the debug button through the scene change, so the same button can be tapped again after
  // the prompt has gone.
  DontDestroyOnLoad(debug);
  SceneObject& stage = CreateObject("Stage", &debug.transform());
  stage.AddComponent<RectTransform>().Set({0, 1}, {1, 1}, {0, -200}, {0, 0});
  // The listener captures this local by reference, so the button must not be clicked after the
  // test returns.
  int stageClicks = 0;
  stage.AddComponent<Button>().onClick.AddListener([&] { ++stageClicks; });
  world.Step();
  ASSERT_TRUE(prompt.Showing());

  testing_support::ScriptedInput input;
  input.Tap("Debug/Stage").Tap("ConsentCanvas/Panel/Privacy Policy", 0, 3);
  // Taps are only scripted above; stepping through the remaining frames plays them.
  world.Step(input.RemainingFrames());
  EXPECT_EQ(stageClicks, 0);
  // Comparing the full list also proves that the link opened once.
  EXPECT_EQ(UrlLauncher::OpenedUrls(), std::vector<std::string>{"https://policy.example/ragslice"});
  EXPECT_TRUE(prompt.Showing());
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);

  input.Tap("ConsentCanvas/Panel/Accept");
  // The additional frame gives the scene change time to follow the tap.
  world.Step(input.RemainingFrames() + 1);
  EXPECT_EQ(consent::StoredAnswer(), Answer::Accepted);
  EXPECT_EQ(loadingBuilds, 1);
  input.Tap("Debug/Stage");  // the prompt is gone: the debug row works again
  world.Step(input.RemainingFrames());
  EXPECT_EQ(stageClicks, 1);
  // The current settings are shared state that outlives this test, so the policy address is
  // cleared for later ones.
  Settings::SetCurrent(Settings{});
}

}  // namespace
