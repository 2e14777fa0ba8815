// The match as a player meets it: where presses land, the frozen start, and
// where the cut halves end up.
#include <gtest/gtest.h>

#include <memory>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/physics/Collider.h"
#include "core/physics/MeshCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/MeshRenderer.h"
#include "core/render/SkinnedMeshRenderer.h"
#include "core/services/Prefs.h"
#include "core/ui/Screen.h"
#include "platform/sdk/Sdk.h"
#include "scenes/FrozenLook.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;

namespace {

class MatchPlay : public ::testing::Test {
 protected:
  void Start(const char* script, bool stopAtStart = false) {
    sdk::ResetAll();
    Prefs::Open(":memory:");
    if (stopAtStart) {
      Prefs::SetInt("check", 1);
      Prefs::SetInt("data_first_stop", 1);
    }
    Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(script)));
    scenes::RegisterAll();
    SceneManager::LoadSceneNow(scenes::kIntro);
  }
  void StepTo(int frame) {
    while (frames_ < frame) {
      world_.Step();
      watch_.AfterFrame(++frames_);
    }
  }
  void TearDown() override {
    Engine::Reset();
    Prefs::Close();
    sdk::ResetAll();
  }

  testing_support::TestWorld world_;
  scenes::MatchWatch watch_;
  int frames_ = 0;
};

}  // namespace

// A press anywhere over the arena, the lower third of the screen included
// (where the floor lies in front of the touch surface), reaches "Touch".
TEST_F(MatchPlay, PressesAnywhereOverTheArenaReachTheTouchSurface) {
  Start("0f mode touch\n");
  StepTo(40);
  ASSERT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  const Camera* camera = Camera::main();
  ASSERT_NE(camera, nullptr);
  for (float fy : {0.03f, 0.15f, 0.3f, 0.5f, 0.7f, 0.9f})
    for (float fx : {0.05f, 0.5f, 0.95f}) {
      const Vec3 screen{fx * Screen::Width(), fy * Screen::Height(), 0};
      RaycastHit hit;
      ASSERT_TRUE(Physics::Raycast(camera->ScreenPointToRay(screen), hit, 100.0f)) << fx << ", " << fy;
      EXPECT_EQ(hit.collider->sceneObject().Name(), "Touch") << fx << ", " << fy;
    }
}

// Stop at start: both bodies stand frozen and look it, until the first
// stroke's replay frees them and their colour comes back.
TEST_F(MatchPlay, StopAtStartFreezesTheBodiesVisiblyUntilTheFirstReplay) {
  Start(scenes::kBuiltinScript, /*stopAtStart=*/true);
  StepTo(55);  // in "game 1", before the first stroke
  ASSERT_EQ(SceneManager::ActiveSceneName(), scenes::kGame1);
  const auto looks = FindObjectsOfType<scenes::FrozenLook>();
  ASSERT_EQ(looks.size(), 2u);
  const Vec3 pelvis = Find("player Root/Dollrig/Pelvis")->transform().Position();
  for (const scenes::FrozenLook* look : looks) {
    EXPECT_TRUE(look->Frozen()) << look->rig;
    for (const Rigidbody* body : Find(look->rig)->GetComponentsInChildren<Rigidbody>())
      EXPECT_TRUE(body->isKinematic()) << body->sceneObject().Name();
    const Renderer& r = *look->renderer;
    EXPECT_NE(r.sharedMaterials().at(0)->color(), Color(0.93f, 0.76f, 0.62f, 1.0f)) << look->rig;
  }
  StepTo(80);
  EXPECT_EQ(Find("player Root/Dollrig/Pelvis")->transform().Position(), pelvis);  // frozen stands still
  StepTo(140);                                                                    // the replay has released both
  for (const scenes::FrozenLook* look : FindObjectsOfType<scenes::FrozenLook>()) {
    EXPECT_FALSE(look->Frozen()) << look->rig;
    const Color c = look->renderer->sharedMaterials().at(0)->color();
    EXPECT_TRUE(c == Color(0.93f, 0.76f, 0.62f, 1.0f) || c == Color(0.85f, 0.35f, 0.3f, 1.0f)) << look->rig;
  }
}

// The cut halves fall apart and come to rest on the floor, not in it.
TEST_F(MatchPlay, CutHalvesComeToRestOnTheFloor) {
  Start(scenes::kBuiltinScript);
  while (!watch_.Progress().Sliced() && frames_ < 1200) StepTo(frames_ + 1);
  ASSERT_TRUE(watch_.Progress().Sliced()) << watch_.Describe();
  // Built out of the floor, not in it (the cut moves the lower half down).
  for (const char* path : {"[Cutterd]human0/Split Object 0", "[Cutterd]human1/Split Object 1"})
    EXPECT_GT(Find(path)->RequireComponent<MeshRenderer>().bounds().Min().y, -0.01f) << path;
  StepTo(frames_ + 240);
  SceneObject* halves[2] = {Find("[Cutterd]human0/Split Object 0"), Find("[Cutterd]human1/Split Object 1")};
  ASSERT_NE(halves[0], nullptr);
  ASSERT_NE(halves[1], nullptr);
  Vec3 centre[2];
  for (int i = 0; i < 2; ++i) {
    // The box around the mesh's world vertices (the renderer's box is the
    // local one turned, reaching below the mesh of a tilted half).
    const Bounds b = halves[i]->RequireComponent<MeshCollider>().bounds();
    centre[i] = b.center;
    // Down on the floor, not in it, and not thrown off it.
    EXPECT_GT(b.Min().y, -0.01f) << "half " << i << " sank into the floor";
    EXPECT_LT(b.Min().y, 0.01f) << "half " << i << " does not rest on the floor";
    EXPECT_LT(b.center.y, 0.8f) << "half " << i;
    EXPECT_LT(halves[i]->RequireComponent<Rigidbody>().velocity().Magnitude(), 1.0f) << "half " << i;
  }
  EXPECT_GT((centre[0] - centre[1]).Magnitude(), 0.3f);
}
