#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/services/Prefs.h"
#include "match/MainCode.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

class ScenesTest : public ::testing::Test {
 protected:
  ScenesTest() {
    Prefs::Open(":memory:");
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
  }
  ~ScenesTest() override { Prefs::Close(); }

  static int CountNamed(const std::string& name) {
    const auto all = Engine::AllObjects();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](SceneObject* o) { return o->Name() == name; }));
  }

  testing_support::TestWorld world;
};

}  // namespace

TEST_F(ScenesTest, IntroLeadsThroughLoadingToTheMatch) {
  world.Step();
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kLoading);
  world.Step();
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  EXPECT_NE(Find("Main Camera"), nullptr);
  EXPECT_NE(Find("Wall"), nullptr);
  world.Step(5);
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  EXPECT_TRUE(world.Errors().empty());
}

TEST_F(ScenesTest, IntroMakesTheRunWideObjectsAndTheyOutliveItsScene) {
  world.Step(2);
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
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->ActiveInHierarchy());
    EXPECT_NE(button->transform().Find("Text"), nullptr) << button->Name();
  }
}

TEST_F(ScenesTest, ReturningToIntroKeepsOneRunWideObject) {
  world.Step(2);
  MainCode* mainCode = Find("MainCode")->GetComponent<MainCode>();
  SceneSwitch(scenes::kIntro);  // the match's fallback when its scene is incomplete
  world.Step(3);
  EXPECT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  EXPECT_EQ(CountNamed("MainCode"), 1);
  EXPECT_EQ(CountNamed("Canvas"), 1);
  EXPECT_EQ(Find("MainCode")->GetComponent<MainCode>(), mainCode);
  EXPECT_EQ(world.Log().Count("=== SAVE DATA ==="), 1);  // settings loaded once per run
}
