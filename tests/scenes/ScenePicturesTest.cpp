// What the scenes draw for the player, rendered offscreen and checked where
// the scene's own camera and UI put things (no golden images).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "app/GlDisplay.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/gfx/Picture.h"
#include "core/gfx/SceneRenderer.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/ScriptedInputSource.h"
#include "core/render/Camera.h"
#include "core/services/Prefs.h"
#include "core/ui/Screen.h"
#include "kits/stack/PlayerMove.h"
#include "platform/sdk/Sdk.h"
#include "scenes/FloatingJoystickView.h"
#include "scenes/KitScene.h"
#include "scenes/MatchWatch.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

using namespace core;
using core::gfx::Picture;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;

// The marker's green (the ads' placeholders are yellow).
bool Greenish(Picture::Pixel p) { return p.g > 180 && p.r < 130 && p.g > p.b + 60; }
bool Whitish(Picture::Pixel p) { return p.r > 205 && p.g > 205 && p.b > 205; }

// True when a pixel within `radius` of `at` passes `test`.
bool Near(const Picture& p, Vec2 at, int radius, const std::function<bool(Picture::Pixel)>& test) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx)
      if (test(p.AtScreen(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy))) return true;
  return false;
}

Vec2 Project(Vec3 world) {
  const Vec3 s = Camera::main()->WorldToScreenPoint(world);
  return {s.x, s.y};
}

// An offscreen display at the phone's size; frames are drawn only when asked.
class ScenePictures : public ::testing::Test {
 protected:
  ScenePictures() {
    sdk::ResetAll();
    app::DisplayOptions options;
    options.width = kWidth;
    options.height = kHeight;
    display_ = app::OpenGlRunDisplay(options);
    display_->Renderer().SetDrawing(false);
  }
  ~ScenePictures() override {
    Engine::Reset();
    Prefs::Close();
    sdk::ResetAll();
  }
  // Plays `script`, made for the headless 1080 x 1920 screen, at this size.
  static void PlayScaled(std::string_view script) {
    InputScript parsed = ParseInputScript(script);
    const float sx = static_cast<float>(Screen::Width()) / Screen::kDefaultWidth;
    const float sy = static_cast<float>(Screen::Height()) / Screen::kDefaultHeight;
    for (ScriptCommand& c : parsed.commands)
      for (Vec2& p : c.points) p = {p.x * sx, p.y * sy};
    Input::SetSource(std::make_shared<ScriptedInputSource>(std::move(parsed)));
  }
  // Runs until frame `frame` (counted from 0) has run, then draws it.
  Picture DrawAt(int frame) {
    while (frames_ <= frame) {
      world_.Step();
      ++frames_;
    }
    display_->Renderer().DrawFrame();
    return display_->Renderer().ReadPixels();
  }

  testing_support::TestWorld world_;
  std::unique_ptr<app::RunDisplay> display_;
  int frames_ = 0;
};

// Of 16 points round a body's feet on the marker's circle, how many show it.
int RingPoints(const Picture& p, const char* body) {
  const Vec3 at = Find(std::string(body) + " Root/Dollrig/Pelvis")->transform().Position();
  int shown = 0;
  for (int i = 0; i < 16; ++i) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 16.0f;
    shown += Near(p, Project({at.x + 0.32f * std::cos(a), 0.015f, at.z + 0.32f * std::sin(a)}), 1, Greenish);
  }
  return shown;
}

// The ring under the body the strokes drive: the enemy before and during the
// first stroke (the first tap gives it control), the player once that stroke
// is over; the match plays as it does without it.
TEST_F(ScenePictures, TheMarkerShowsWhichBodyTheStrokesDrive) {
  Prefs::Open(":memory:");
  PlayScaled(scenes::kBuiltinScript);
  scenes::RegisterAll();
  SceneManager::LoadSceneNow(scenes::kIntro);
  scenes::MatchWatch watch;
  const struct {
    int frame;
    const char* driven;
    const char* other;
  } moments[] = {{40, "enemy", "player"}, {75, "enemy", "player"}, {200, "player", "enemy"}, {245, "player", "enemy"}};
  for (const auto& m : moments) {
    SCOPED_TRACE("frame " + std::to_string(m.frame));
    while (frames_ < m.frame) {
      world_.Step();
      watch.AfterFrame(++frames_);
    }
    const Picture p = DrawAt(m.frame);
    EXPECT_GE(RingPoints(p, m.driven), 8) << "no ring under the " << m.driven;
    // Once the halves fall the enemy's rig may lie at the player's feet.
    const Vec3 apart = Find("player Root/Dollrig/Pelvis")->transform().Position() -
                       Find("enemy Root/Dollrig/Pelvis")->transform().Position();
    if (Vec3(apart.x, 0.0f, apart.z).Magnitude() > 1.0f) {
      EXPECT_LE(RingPoints(p, m.other), 1) << "a ring under the " << m.other;
    }
  }
  EXPECT_TRUE(watch.Progress().Done()) << watch.Describe();
}

// The floating joystick: while the finger drags, a ring of dots round the
// drag centre and a knob under the finger; nothing before the press.
TEST_F(ScenePictures, TheStackSceneDrawsTheJoystickWhileDragging) {
  const scenes::KitScene& scene = *scenes::FindKitScene("stack");
  PlayScaled(scene.script);
  world_.Load(scene.name, scene.build);
  ASSERT_NE(Find("JoystickCanvas"), nullptr);
  const auto& view = Find("JoystickCanvas")->RequireComponent<scenes::FloatingJoystickView>();
  const UserInput::UserInputEntity& joystick = view.move->Entity();

  const Picture before = DrawAt(20);
  ASSERT_FALSE(joystick.InputStarted());
  const Picture dragging = DrawAt(100);  // the first leg, the finger held above the press
  ASSERT_TRUE(joystick.InputStarted());
  const Vec3 centre = joystick.InputCenter(), finger = joystick.InputPosition();
  ASSERT_GT((finger - centre).Magnitude(), 0.5f * view.Radius()) << "the finger has moved off the centre";
  EXPECT_TRUE(Near(dragging, {finger.x, finger.y}, 2, Whitish)) << "no knob under the finger";
  EXPECT_FALSE(Near(before, {finger.x, finger.y}, 2, Whitish));
  int dots = 0, dotsBefore = 0;
  for (int k = 0; k < scenes::FloatingJoystickView::kDots; ++k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / scenes::FloatingJoystickView::kDots;
    const Vec2 dot{centre.x + view.Radius() * std::cos(a), centre.y + view.Radius() * std::sin(a)};
    dots += Near(dragging, dot, 1, Whitish);
    dotsBefore += Near(before, dot, 1, Whitish);
  }
  // A dot over a carrier blends with it; most lie over the ground.
  EXPECT_GE(dots, scenes::FloatingJoystickView::kDots * 3 / 4) << "no ring round the drag centre";
  EXPECT_EQ(dotsBefore, 0);
}

}  // namespace
