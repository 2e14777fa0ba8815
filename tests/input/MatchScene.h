#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Transform.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Renderer.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "input/MeshCreateCode.h"
#include "input/RayTouchCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/GameCode.h"
#include "match/MainCode.h"
#include "platform/sdk/Sdk.h"
#include "scenes/Game1.h"
#include "scenes/Scenes.h"
#include "tests/support/TestWorld.h"

namespace input_test {

/// What the match scene loses right after it is built, to see the controller cope.
struct MatchOptions {
  bool camera = true;
  bool wall = true;
};

/// The front face of the real "Touch" surface (0.2 thick, centred on kTouchZ),
/// where the recorder's rays land.
inline constexpr float kTouchFront = scenes::kTouchZ - 0.1f;

/// The shipped scenes (scenes::RegisterAll) on a fresh engine, fresh SDKs and
/// an in-memory preference store: the run-wide objects come from the real
/// "intro", the match from the real "game 1" (scenes/Game1.cpp). Strokes are
/// given in surface units, a 5 x 6.5 area that Surface() maps onto the part of
/// the touch surface the match camera sees.
class MatchSceneTest : public ::testing::Test {
 protected:
  MatchSceneTest() {
    sdk::ResetAll();
    core::Prefs::Open(":memory:");
    core::Settings::SetCurrent({});
    FixAspectFor2DCamera::ResetClassSizes();
    RegisterScenes();
  }
  ~MatchSceneTest() override {
    sdk::ResetAll();
    core::Prefs::Close();
    core::Settings::SetCurrent({});
    FixAspectFor2DCamera::ResetClassSizes();
  }

  /// A fresh engine, SDKs and store inside one test.
  void Restart(MatchOptions options = {}) {
    core::Engine::Reset();
    sdk::ResetAll();
    core::Prefs::Open(":memory:");
    FixAspectFor2DCamera::ResetClassSizes();
    RegisterScenes(options);
    world.Log().Clear();
  }

  /// The shipped scenes; "game 1" without its camera or wall when the options say so.
  void RegisterScenes(MatchOptions options = {}) {
    scenes::RegisterAll();
    if (options.camera && options.wall) return;
    core::SceneManager::Register(scenes::kGame1, [options] {
      scenes::BuildGame1();
      if (!options.camera) core::DestroyImmediate(Object("Main Camera"));
      if (!options.wall) core::DestroyImmediate(Object("Wall"));
    });
  }

  /// The run as it starts: "intro" makes the run-wide objects (MainCode reads
  /// the settings stored here: stage, zoom, wall, stop at start), then the ad
  /// SDK's start-up and the consent scene lead through "loading" to "game 1".
  /// Returns once "game 1" is built, before its first frame (GameCode's Start).
  void ReachMatch(int stage = 0, int zoom = 0, int wall = 1, int firstStop = 0) {
    core::Prefs::SetInt("check", 1);
    core::Prefs::SetInt("data_stage", stage);
    core::Prefs::SetInt("data_zoom", zoom);
    core::Prefs::SetInt("data_wall", wall);
    core::Prefs::SetInt("data_first_stop", firstStop);
    core::SceneManager::LoadSceneNow(scenes::kIntro);
    for (int frame = 0; frame < 600 && core::SceneManager::ActiveSceneName() != scenes::kGame1; ++frame) world.Step();
    ASSERT_EQ(core::SceneManager::ActiveSceneName(), scenes::kGame1);
    FindMatch();
  }
  /// Loads "game 1" again now (its Start runs in the next Step).
  void LoadMatch() {
    core::SceneManager::LoadSceneNow(scenes::kGame1);
    FindMatch();
  }
  /// The run up to the match with these settings, and the match's first frame.
  MainCode& StartMatch(int stage = 0, int zoom = 0, int wall = 1, int firstStop = 0) {
    ReachMatch(stage, zoom, wall, firstStop);
    world.Step();
    return Object("MainCode").RequireComponent<MainCode>();
  }

  static core::SceneObject& Object(const std::string& path) {
    core::SceneObject* o = core::Find(path);
    if (!o) throw std::runtime_error("no scene object " + path);
    return *o;
  }
  static core::Rigidbody& Body(const std::string& path) { return Object(path).RequireComponent<core::Rigidbody>(); }
  bool RibbonShown() const { return ribbon->sceneObject().RequireComponent<core::Renderer>().enabled(); }

  /// The touch surface's point for surface units (x, y): x in [-2.5, 2.5] and
  /// y in [-2, 4.5] lie inside the camera's view, above the floor (whose top
  /// meets the surface at y = 0), clear of the debug buttons along the top of
  /// the screen and of the settings button at the bottom.
  static core::Vec3 Surface(float x, float y) { return {0.45f * x, 1.0f + 0.35f * y, kTouchFront}; }
  /// Screen pixels of Surface(x, y).
  static core::Vec2 Screen(float x, float y) {
    const core::Vec3 s = Object("Main Camera").RequireComponent<core::Camera>().WorldToScreenPoint(Surface(x, y));
    return {s.x, s.y};
  }

  /// Steps until the recorder is back in drawing mode (or `limit` frames); the frames taken.
  int StepUntilDrawing(int limit = 2000) {
    int frames = 0;
    do {
      world.Step();
      ++frames;
    } while (touch->mode != 0 && frames < limit);
    return frames;
  }

  testing_support::TestWorld world;
  GameCode* game = nullptr;
  RayTouchCode* touch = nullptr;
  MeshCreateCode* ribbon = nullptr;
  // What the scene gives before the settings apply.
  float sceneFieldOfView = 0.0f;
  core::Vec3 sceneWallScale;

 private:
  void FindMatch() {
    game = core::FindObjectOfType<GameCode>();
    touch = core::FindObjectOfType<RayTouchCode>();
    ribbon = core::FindObjectOfType<MeshCreateCode>();
    if (core::SceneObject* camera = core::Find("Main Camera"))
      sceneFieldOfView = camera->RequireComponent<core::Camera>().fieldOfView();
    if (core::SceneObject* wall = core::Find("Wall")) sceneWallScale = wall->transform().LocalScale();
  }
};

}  // namespace input_test
