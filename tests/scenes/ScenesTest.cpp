/*
 * Drives the scene flow from "intro" to the match and checks the scene order, the objects that
 * outlive a scene change, the debug buttons and the settings panel. The fixture loads "intro" with
 * empty in-memory settings before each test body; the tests then step to the match with ReachMatch
 * and, where input matters, queue taps and step frame by frame. Engine, settings and SDK state is
 * shared through static calls, so it has to be reset between runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/services/Prefs.h"
#include "core/services/UrlLauncher.h"
#include "match/MainCode.h"
#include "platform/sdk/Sdk.h"
#include "scenes/Scenes.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

class ScenesTest : public ::testing::Test {
 protected:
  // As a member, world is built before this body runs and destroyed after the destructor's body,
  // so the engine is there for the scene load and still there while the settings close.
  ScenesTest() {
    sdk::ResetAll();
    Prefs::Open(":memory:");
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
  }
  ~ScenesTest() override {
    sdk::ResetAll();
    Prefs::Close();
  }

  // Steps until the match scene is loaded (the ad SDK's start-up and the
  // consent scene come first); returns the scenes passed through, in order.
  std::vector<std::string> ReachMatch() {
    // The list starts with the scene active at the call, and a name is added only when it differs
    // from the last one. After 600 frames the list is returned without the match scene, which
    // makes the callers' comparisons fail.
    std::vector<std::string> seen{SceneManager::ActiveSceneName()};
    for (int frame = 0; frame < 600 && SceneManager::ActiveSceneName() != scenes::kGame1; ++frame) {
      world.Step();
      if (SceneManager::ActiveSceneName() != seen.back()) seen.push_back(SceneManager::ActiveSceneName());
    }
    return seen;
  }

  // Find yields a single object, so it can't reveal a duplicate; this counts exact name matches
  // over all objects.
  static int CountNamed(const std::string& name) {
    const auto all = Engine::AllObjects();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](SceneObject* o) { return o->Name() == name; }));
  }

  testing_support::TestWorld world;
};

}  // namespace

TEST_F(ScenesTest, IntroLeadsThroughConsentAndLoadingToTheMatch) {
  EXPECT_EQ(ReachMatch(), (std::vector<std::string>{"intro", "PavoConsent", "loading", "game 1"}));
  EXPECT_NE(Find("Main Camera"), nullptr);
  EXPECT_NE(Find("Wall"), nullptr);
  // A few more frames show that the match stays loaded and doesn't fall back to "intro".
  world.Step(5);
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  EXPECT_TRUE(world.Errors().empty());
}

TEST_F(ScenesTest, IntroMakesTheRunWideObjectsAndTheyOutliveItsScene) {
  ReachMatch();
  SceneObject* object = Find("MainCode");
  ASSERT_NE(object, nullptr);
  MainCode* mainCode = object->GetComponent<MainCode>();
  ASSERT_NE(mainCode, nullptr);
  EXPECT_TRUE(mainCode->fixAspectFor2DCamera);

  SceneObject* panel = Find("Canvas/ViewArea/Settings");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->ActiveSelf());
  const Ref<SceneObject> buttons[] = {mainCode->objectUIButtonDebug0, mainCode->objectUIButtonDebug1,
                                      mainCode->objectUIButtonDebug2, mainCode->objectUIButtonDebug3,
                                      mainCode->objectUIButtonDebug4};
  for (const auto& button : buttons) {
    // Stops the test on an unset reference before the lines below dereference it.
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->ActiveInHierarchy());
    EXPECT_NE(button->transform().Find("Text"), nullptr) << button->Name();
  }
}

TEST_F(ScenesTest, ReturningToIntroKeepsOneRunWideObject) {
  ReachMatch();
  MainCode* mainCode = Find("MainCode")->GetComponent<MainCode>();
  SceneSwitch(scenes::kIntro);  // the match's fallback when its scene is incomplete
  // One step must complete the switch, because the list returned next has to begin with "intro".
  world.Step();
  EXPECT_EQ(ReachMatch(), (std::vector<std::string>{"intro", "PavoConsent", "loading", "game 1"}));
  EXPECT_EQ(CountNamed("MainCode"), 1);
  EXPECT_EQ(CountNamed("Canvas"), 1);
  // Comparing pointers proves that the first component survived, not that an equal one took its
  // place.
  EXPECT_EQ(Find("MainCode")->GetComponent<MainCode>(), mainCode);
  EXPECT_EQ(world.Log().Count("=== SAVE DATA ==="), 1);  // settings loaded once per run
}

TEST_F(ScenesTest, EachDebugButtonCallsItsHandlerAndRestartsTheMatch) {
  struct Case {
    const char* key;
    int32_t expected;  // from a first run's zeroes
  };
  // Indexed by button number. From stage 0, button 0 ends at 7 and button 1 at 1; the other three
  // each turn their own setting from 0 to 1.
  const Case cases[5] = {
      {"data_stage", 7}, {"data_stage", 1}, {"data_zoom", 1}, {"data_wall", 1}, {"data_first_stop", 1}};
  for (int i = 0; i < 5; ++i) {
    // Every pass is a fresh run: the engine is emptied and the stored settings deleted before
    // "intro" loads again, so a value set by the previous button can't carry over.
    Engine::Reset();
    sdk::ResetAll();  // the ad SDK starts once per process
    Prefs::DeleteAll();
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
    ReachMatch();
    ASSERT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
    // The settings are already loaded into MainCode, so 99 only spoils the stored copies. Button
    // 2, for example, must store zoom 1 and also write 0 over the other three; a key the handler
    // didn't save would still read 99 below.
    for (const char* key : {"data_stage", "data_zoom", "data_wall", "data_first_stop"}) Prefs::SetInt(key, 99);

    testing_support::ScriptedInput input;
    input.Tap("ButtonDebug" + std::to_string(i));  // pressed now, released (clicked) next frame
    std::vector<std::string> scenesSeen;
    for (int frame = 0; frame < 4; ++frame) {
      world.Step();
      scenesSeen.push_back(SceneManager::ActiveSceneName());
    }
    // Frame 1 holds the press, frame 2 the click that switches to "change", frame 3 is back in the
    // match, and frame 4 shows that it stays there.
    EXPECT_EQ(scenesSeen, (std::vector<std::string>{"game 1", "change", "game 1", "game 1"})) << "button " << i;
    MainCode* mainCode = Find("MainCode")->GetComponent<MainCode>();
    const int32_t values[4] = {mainCode->data_stage, mainCode->data_zoom, mainCode->data_wall,
                               mainCode->data_first_stop};
    EXPECT_EQ(Prefs::GetInt(cases[i].key), cases[i].expected) << "button " << i;
    int k = 0;
    // The keys must keep the order of the values array, since k walks both together.
    for (const char* key : {"data_stage", "data_zoom", "data_wall", "data_first_stop"})
      EXPECT_EQ(Prefs::GetInt(key), values[k++]) << "button " << i << " " << key;
    EXPECT_TRUE(world.Errors().empty());
  }
}

TEST_F(ScenesTest, SettingsPanelOpensClosesAndShieldsTheDebugButtons) {
  ReachMatch();
  MainCode* mainCode = Find("MainCode")->GetComponent<MainCode>();
  SceneObject* panel = Find("Canvas/ViewArea/Settings");
  // The list of opened addresses is static, so earlier entries would upset the count of one
  // expected below.
  UrlLauncher::ClearOpenedUrls();

  testing_support::ScriptedInput input;
  // The taps are due at offsets 0, 4, 8 and 12, and the checks come after 3, 7, 11 and 15 frames,
  // so each tap is pressed and released before its effect is read.
  input.Tap("ButtonSetting").Tap("ButtonDebug1", 0, 4).Tap("ButtonPP0", 0, 8).Tap("ButtonClose", 0, 12);
  world.Step(3);
  EXPECT_TRUE(panel->ActiveSelf());
  EXPECT_TRUE(mainCode->setting);
  world.Step(4);
  // Uncovered, ButtonDebug1 would have raised the stage to 1 and left the match scene for
  // "change".
  EXPECT_EQ(mainCode->data_stage, 0);  // the open panel covers the debug buttons
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  world.Step(4);
  EXPECT_EQ(UrlLauncher::OpenedUrls().size(), 1u);
  world.Step(4);
  EXPECT_FALSE(panel->ActiveSelf());
  EXPECT_FALSE(mainCode->setting);
  EXPECT_TRUE(world.Errors().empty());
}
