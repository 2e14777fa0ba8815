/*
 * Steps the engine frame by frame to check that LoadingCode and ChangeCode hand over to "game 1"
 * when their timer runs out, and that DontDestroyCode carries a hierarchy across such a switch.
 * The fixture registers "game 1" with a frame counter, the tests load their own starting scene
 * through the world, and the active scene name is then compared with the frames counted.
 */
#include <gtest/gtest.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "match/ChangeCode.h"
#include "match/DontDestroyCode.h"
#include "match/LoadingCode.h"
#include "tests/match/MatchFixture.h"

using namespace core;
using match_test::MatchTest;
using match_test::UpdateCounter;

namespace {

class SceneFlowTest : public MatchTest {
 protected:
  SceneFlowTest() {
    // The builder runs when the scene is loaded and counts into the fixture, so the number
    // survives the scene that produced it.
    SceneManager::Register("game 1", [this] { CreateObject("Main Camera").AddComponent<UpdateCounter>(gameFrames); });
  }

  // Loads a scene holding only the switcher T (with `timer`) and a frame counter.
  template <typename T>
  void LoadSwitcher(const char* scene, float timer) {
    world.Load(scene, [this, timer] {
      SceneObject& o = CreateObject("Switcher");
      o.AddComponent<T>().timer = timer;
      o.AddComponent<UpdateCounter>(switcherFrames);
    });
  }

  int switcherFrames = 0;
  int gameFrames = 0;
};

}  // namespace

TEST_F(SceneFlowTest, LoadingAndChangeRunOneFrameThenSwitchToTheMatch) {
  for (const bool change : {false, true}) {
    // Both passes share one world, so the counts of the first switcher must be cleared before the
    // second is loaded.
    switcherFrames = gameFrames = 0;
    if (change)
      LoadSwitcher<ChangeCode>("change", 0.0f);
    else
      LoadSwitcher<LoadingCode>("loading", 0.0f);
    // Read after the starting scene is loaded, so only collections made by the switch are
    // measured.
    const int gcBefore = GarbageCollectionCount();
    world.Step();
    EXPECT_EQ(SceneManager::ActiveSceneName(), "game 1");
    EXPECT_EQ(switcherFrames, 1);
    EXPECT_EQ(GarbageCollectionCount(), gcBefore + 1);  // the full switch, not a bare load
    world.Step(3);
    EXPECT_EQ(gameFrames, 3);
    EXPECT_TRUE(world.Errors().empty());
  }
}

TEST_F(SceneFlowTest, TimerSetInTheSceneDelaysTheSwitch) {
  LoadSwitcher<ChangeCode>("change", 0.025f);  // 1.5 frames of 1/60 s
  world.Step();
  EXPECT_EQ(SceneManager::ActiveSceneName(), "change");
  // Taken while the component is alive. After the switch the Ref tests false, which shows that the
  // old scene's objects are gone.
  Ref<ChangeCode> code(FindObjectOfType<ChangeCode>());
  EXPECT_GT(code->timer, 0.0f);
  world.Step();
  EXPECT_EQ(SceneManager::ActiveSceneName(), "game 1");
  EXPECT_EQ(switcherFrames, 2);
  EXPECT_FALSE(code);
}

TEST_F(SceneFlowTest, DontDestroyCodeKeepsTheWholeHierarchy) {
  world.Load("loading", [] {
    SceneObject& root = CreateObject("Canvas");
    SceneObject& child = CreateObject("ViewArea", &root.transform());
    child.AddComponent<DontDestroyCode>();  // on a child: its root is kept
    CreateObject("Loading").AddComponent<LoadingCode>();
  });
  world.Step(2);
  EXPECT_EQ(SceneManager::ActiveSceneName(), "game 1");
  EXPECT_NE(Find("Canvas/ViewArea"), nullptr);
  EXPECT_EQ(Find("Loading"), nullptr);
}
