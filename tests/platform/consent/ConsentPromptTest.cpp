/*
 * Runs the consent prompt as a scene of its own and checks the stored answer, the log and the move
 * to the next scene. The answer is kept in an in-memory Prefs store, and a counter in the
 * "loading" scene's builder shows how often the prompt led on. Loading the scene only creates the
 * prompt; it starts on the next world step, and an answer given before that is ignored.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/services/Prefs.h"
#include "platform/consent/ConsentPrompt.h"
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
    // The builder captures this fixture, so it may run only while the fixture is alive. The world
    // member is constructed before this body runs.
    SceneManager::Register("loading", [this] { ++loadingBuilds; });
  }
  ~ConsentPromptTest() override { Prefs::Close(); }

  // Registers the scene anew on each call, so one test can open the prompt repeatedly. The prompt
  // returned has not started yet.
  ConsentPrompt& Open(PromptMode mode) {
    consent::RegisterScene("loading", mode);
    SceneManager::LoadSceneNow(consent::kSceneName);
    ConsentPrompt* prompt = FindObjectOfType<ConsentPrompt>();
    EXPECT_NE(prompt, nullptr);
    return *prompt;
  }

  testing_support::TestWorld world;
  int loadingBuilds = 0;
};

TEST_F(ConsentPromptTest, HeadlessRunAcceptsAtOnceAndMovesOn) {
  Open(PromptMode::AcceptAtOnce);
  // Even in this mode nothing is stored by loading alone. The single step below accepts, stores 1
  // and leads on.
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);
  world.Step();
  EXPECT_EQ(Prefs::GetInt(consent::kAnswerKey), 1);
  EXPECT_EQ(consent::StoredAnswer(), Answer::Accepted);
  EXPECT_EQ(loadingBuilds, 1);
  EXPECT_EQ(SceneManager::ActiveSceneName(), "loading");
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
    // The previous row's answer has to go, or the second prompt would find it and move on without
    // asking.
    Prefs::DeleteKey(consent::kAnswerKey);
    world.Log().Clear();
    loadingBuilds = 0;
    ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
    world.StepSeconds(2.0f);
    EXPECT_TRUE(prompt.Showing());
    EXPECT_EQ(consent::StoredAnswer(), Answer::None);
    EXPECT_EQ(SceneManager::ActiveSceneName(), consent::kSceneName);

    (prompt.*c.answer)();
    EXPECT_EQ(consent::StoredAnswer(), c.stored) << "stored at once";
    (prompt.*c.answer)();  // a second tap before the scene goes
    world.Step();
    // The repeated answer must not lead on again, so both the build count and the log line stay at
    // one.
    EXPECT_EQ(loadingBuilds, 1);
    EXPECT_EQ(world.Log().Count("[consent] leading on to \"loading\""), 1);
  }
}

TEST_F(ConsentPromptTest, AnAnswerBeforeThePromptShowsIsIgnored) {
  ConsentPrompt& prompt = Open(PromptMode::WaitForAnswer);
  prompt.Decline();  // Start has not run yet
  EXPECT_EQ(consent::StoredAnswer(), Answer::None);
  EXPECT_TRUE(world.Log().Contains("[consent] declined: ignored, no prompt is showing"));
  world.Step();
  EXPECT_TRUE(prompt.Showing());
  EXPECT_EQ(loadingBuilds, 0);
}

TEST_F(ConsentPromptTest, StoredAnswerMovesOnWithoutAsking) {
  // Both values count as an answer already given; 1 is the value stored on accepting.
  for (const int stored : {1, 2}) {
    Prefs::SetInt(consent::kAnswerKey, stored);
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
