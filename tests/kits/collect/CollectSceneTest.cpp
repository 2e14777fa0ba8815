#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/math/Bounds.h"
#include "core/render/Camera.h"
#include "core/render/MeshRenderer.h"
#include "core/ui/RectTransform.h"
#include "kits/collect/CollectableItem.h"
#include "scenes/KitScene.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

namespace {

// The scene as the built-in script plays it, stepped frame by frame.
class CollectSceneFrames : public ::testing::Test {
 protected:
  CollectSceneFrames() {
    input.Script(scene.script);
    world.Load(scene.name, scene.build);
  }

  testing_support::TestWorld world;
  testing_support::ScriptedInput input;
  const scenes::KitScene& scene = *scenes::FindKitScene("collect");
};

// The spawner's pad is flat, but the column it spawns is the items' own
// size: its children are not scaled by the pad.
TEST_F(CollectSceneFrames, TheSpawnedColumnKeepsTheItemsOwnScale) {
  world.Step(55);  // the column is spawned at frame 50
  int column = 0;
  for (const CollectItem::CollectableItem* item : core::FindObjectsOfType<CollectItem::CollectableItem>()) {
    if (item->Id.size() != 36) continue;  // the scene's own items are named, the column's id is a GUID
    ++column;
    const core::Vec3 size = item->sceneObject().RequireComponent<core::MeshRenderer>().bounds().Size();
    EXPECT_NEAR(size.x, 0.3f, 1e-3f);
    EXPECT_NEAR(size.y, 0.3f, 1e-3f) << "a flat tile";
    EXPECT_NEAR(size.z, 0.3f, 1e-3f);
  }
  EXPECT_EQ(column, 20);
  // The column stands 0.35 apart from the pad up.
  const core::SceneObject* pad = core::Find("Spawner/Pad");
  ASSERT_NE(pad, nullptr);
  EXPECT_NEAR(pad->RequireComponent<core::MeshRenderer>().bounds().Size().y, 0.1f, 1e-4f);
}

// On the screen the player starts clear of the speed slider and its labels.
TEST_F(CollectSceneFrames, ThePlayerStartsClearOfTheSpeedSlider) {
  world.Step();
  const core::Bounds body = core::Find("Player/Body")->RequireComponent<core::MeshRenderer>().bounds();
  core::Rect player;
  for (int corner = 0; corner < 8; ++corner) {
    const core::Vec3 p(corner & 1 ? body.Max().x : body.Min().x, corner & 2 ? body.Max().y : body.Min().y,
                       corner & 4 ? body.Max().z : body.Min().z);
    const core::Vec3 s = core::Camera::main()->WorldToScreenPoint(p);
    player = corner == 0 ? core::Rect(s.x, s.y, 0, 0)
                         : core::Rect::MinMaxRect(std::min(player.XMin(), s.x), std::min(player.YMin(), s.y),
                                                  std::max(player.XMax(), s.x), std::max(player.YMax(), s.y));
  }
  for (const char* path : {"Canvas/Speed", "Canvas/Speed/Value", "Canvas/Speed/Title"}) {
    const core::SceneObject* o = core::Find(path);
    ASSERT_NE(o, nullptr) << path;
    const core::Rect ui = o->RequireComponent<core::RectTransform>().ScreenRect();
    const bool apart = player.XMax() < ui.XMin() || ui.XMax() < player.XMin() || player.YMax() < ui.YMin() ||
                       ui.YMax() < player.YMin();
    EXPECT_TRUE(apart) << path << " covers the player: player y " << player.YMin() << ".." << player.YMax() << ", "
                       << path << " y " << ui.YMin() << ".." << ui.YMax();
  }
  // ... and on the ground, inside the picture.
  EXPECT_GT(player.YMin(), 0.0f);
  EXPECT_GT(player.XMin(), 0.0f);
}

// In a window the game reads touches (touch mode), and the mouse's right
// button is still mouse button 1: it spawns the column; a touch screen's
// second finger does not.
TEST(CollectSceneInput, TheRightMouseButtonSpawnsTheColumnInTouchMode) {
  for (const auto& [pointer, spawned] : {std::pair{"button 1", 20}, std::pair{"finger 1", 0}}) {
    testing_support::TestWorld world;
    testing_support::ScriptedInput input;
    input.Script(std::string("0f mode touch\n10f press 540 1200 ") + pointer + "\n12f release " + pointer + "\n");
    const scenes::KitScene& scene = *scenes::FindKitScene("collect");
    world.Load(scene.name, scene.build);
    world.Step(15);
    int column = 0;
    for (const CollectItem::CollectableItem* item : core::FindObjectsOfType<CollectItem::CollectableItem>())
      column += item->Id.size() == 36 ? 1 : 0;  // the column's id is a GUID
    EXPECT_EQ(column, spawned) << pointer;
  }
}

}  // namespace
