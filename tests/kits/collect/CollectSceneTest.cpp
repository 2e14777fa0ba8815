#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Run.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/log/Log.h"
#include "core/math/Bounds.h"
#include "core/render/Camera.h"
#include "core/render/MeshRenderer.h"
#include "core/ui/RectTransform.h"
#include "kits/collect/CollectableItem.h"
#include "scenes/KitScene.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestWorld.h"

namespace {

struct SceneRun {
  app::RunSummary summary;
  std::vector<std::string> log;
};

SceneRun RunCollect(uint32_t seed) {
  const scenes::KitScene* scene = scenes::FindKitScene("collect");
  EXPECT_NE(scene, nullptr);
  if (!scene) return {};
  core::Log::SetStderrEnabled(false);
  core::LogCapture capture;
  app::RunOptions options;
  options.prefsPath = ":memory:";
  options.seed = seed;
  SceneRun run{app::RunKitScene(*scene, options), {}};
  run.log = capture.Texts();
  core::Log::SetStderrEnabled(true);
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The built-in script through the real engine and physics: the player takes
// the speed from the slider, collects the coin group (three alike) and the
// column it spawns with the secondary button, bumps the crates and vacuums dust.
TEST(CollectSceneTest, TheBuiltInScriptCollectsAGroupAndAColumnAndVacuumsDust) {
  const SceneRun run = RunCollect(0);
  const std::string& line = run.summary.outcome.summary;
  EXPECT_TRUE(run.summary.outcome.ok) << line;
  EXPECT_TRUE(Has(line, "Coin 3/3, Gem 0/1, Star 0/2, column 1 20/20;")) << line;
  EXPECT_TRUE(Has(line, "collect events 23;")) << line;
  EXPECT_TRUE(Has(line, "destroyed 3/3;")) << line;
  const size_t at = line.find("dust vacuumed ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GT(std::stoi(line.substr(at + 14)), 0) << line;
  EXPECT_EQ(run.summary.frames, 330);
  for (const std::string& text : run.log) EXPECT_FALSE(Has(text, "rror")) << text;
}

TEST(CollectSceneTest, TheSameSeedAndScriptGiveTheSameLog) {
  const SceneRun first = RunCollect(5);
  const SceneRun second = RunCollect(5);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.summary.outcome.summary, second.summary.outcome.summary);
  ASSERT_GT(first.log.size(), 20u);  // a line per collected item, the column's GUID among them
}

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

}  // namespace
