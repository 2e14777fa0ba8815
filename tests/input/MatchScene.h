#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/engine/Transform.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/physics/BoxCollider.h"
#include "core/physics/Physics.h"
#include "core/physics/Rigidbody.h"
#include "core/render/Camera.h"
#include "core/render/Renderer.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"
#include "input/MeshCreateCode.h"
#include "input/RayTouchCode.h"
#include "match/DontDestroyCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/GameCode.h"
#include "match/MainCode.h"
#include "monetisation/SdkStartup.h"
#include "platform/sdk/Sdk.h"
#include "tests/input/RibbonScene.h"
#include "tests/support/TestWorld.h"

namespace input_test {

/// What the match scene builder leaves out, to see the controller cope.
struct MatchOptions {
  bool camera = true;
  bool wall = true;
};

// Scene values that the settings may override.
inline constexpr float kSceneFieldOfView = 45.0f;
inline constexpr float kSceneWallScale = 2.0f;
// The touch surface lies in the XY plane at z = 0, in front of a camera at z = -10.
inline constexpr float kTouchFront = -0.05f;

/// The match scene "game 1" as the game wires it, small: "Main Camera"
/// looking along +z, "Wall", the invisible "Touch" trigger across the view
/// with a "Blocker" box in front of its upper right corner, the four markers,
/// the ribbon, both bodies ("player Root/Dollrig", "enemy Root/Dollrig" with
/// "pipe_enemy"), their move points, GameCode and RayTouchCode.
inline void BuildMatch(MatchOptions options = {}) {
  if (options.camera) {
    core::SceneObject& camera = core::CreateObject("Main Camera");
    camera.transform().SetPosition({0, 0, -10});
    camera.AddComponent<core::Camera>().SetFieldOfView(kSceneFieldOfView);
  }
  if (options.wall) {
    core::SceneObject& wall = core::CreateObject("Wall");
    wall.transform().SetLocalScale({kSceneWallScale, kSceneWallScale, kSceneWallScale});
  }

  core::SceneObject& touch = core::CreateObject("Touch");
  auto& surface = touch.AddComponent<core::BoxCollider>();
  surface.SetSize({40, 40, 0.1f});
  surface.SetIsTrigger(true);
  core::SceneObject& blocker = core::CreateObject("Blocker");
  blocker.transform().SetPosition({2.5f, 4.5f, -1});
  blocker.AddComponent<core::BoxCollider>().SetSize({1, 1, 0.1f});

  // Bodies: every rigid body on the rig object or below it; one spare bone is
  // inactive, and the enemy's pipe keeps a state of its own.
  auto body = [](const std::string& who) -> core::SceneObject& {
    core::SceneObject& root = core::CreateObject(who + " Root");
    core::SceneObject& rig = core::CreateObject("Dollrig", &root.transform());
    rig.AddComponent<core::Rigidbody>();
    core::SceneObject& spine = core::CreateObject("Spine", &rig.transform());
    spine.AddComponent<core::Rigidbody>();
    core::SceneObject& spare = core::CreateObject("Spare", &spine.transform());
    spare.AddComponent<core::Rigidbody>();
    spare.SetActive(false);
    return rig;
  };
  body("player");
  core::SceneObject& enemyRig = body("enemy");
  core::SceneObject& pipe = core::CreateObject("pipe_enemy", &enemyRig.transform().GetChild(0));
  pipe.AddComponent<core::Rigidbody>();

  core::SceneObject& playerPoint = core::CreateObject("PlayerMovePoint");
  playerPoint.transform().SetPosition({-1, -3, 0});
  playerPoint.AddComponent<core::Rigidbody>();
  core::SceneObject& enemyPoint = core::CreateObject("EnemyMovePoint");
  enemyPoint.transform().SetPosition({1, -3, 0});
  enemyPoint.AddComponent<core::Rigidbody>();

  MeshCreateCode& ribbon = BuildRibbon(0.2f);

  core::SceneObject& control = core::CreateObject("GameControl");
  auto& game = control.AddComponent<GameCode>();
  auto& recorder = control.AddComponent<RayTouchCode>();
  game.rayTouchCode = recorder;
  game.objectPlayerMovePoint = playerPoint;
  game.objectEnemyMovePoint = enemyPoint;
  recorder.meshCreateCode = ribbon;
  if (options.camera) recorder.camera = core::Find("Main Camera")->GetComponent<core::Camera>();
  recorder.objectTouchDown = core::CreateObject("TouchDown");
  recorder.objectTouchMark = core::CreateObject("TouchMark");
  recorder.objectTouchEnd = core::CreateObject("TouchEnd");
  recorder.objectTouchLate = core::CreateObject("TouchLate");
}

/// A fresh engine, fresh SDKs, an in-memory preference store, and the match
/// scenes registered: "game 1" (BuildMatch), "change" and "intro" (empty).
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

  /// A fresh engine and SDKs inside one test (the preference store stays).
  void Restart(MatchOptions options = {}) {
    core::Engine::Reset();
    sdk::ResetAll();
    FixAspectFor2DCamera::ResetClassSizes();
    RegisterScenes(options);
    world.Log().Clear();
  }

  void RegisterScenes(MatchOptions options = {}) {
    core::SceneManager::Register("game 1", [options] { BuildMatch(options); });
    core::SceneManager::Register("change", [] { core::CreateObject("Change"); });
    core::SceneManager::Register("intro", [] { core::CreateObject("Intro"); });
  }

  /// The run-wide objects as the intro keeps them: "MainCode" with its fitter
  /// camera and SDK glue, and a canvas with the five debug buttons (each with
  /// a "Text" label, along the top of the screen) and the settings panel
  /// "Canvas/ViewArea/Settings", left open. Runs MainCode's start-up.
  MainCode& CreateRunWide() {
    core::SceneObject& uiCamera = core::CreateObject("UI Camera");
    uiCamera.AddComponent<core::Camera>().SetOrthographic(true);
    auto& fitter = uiCamera.AddComponent<FixAspectFor2DCamera>();
    uiCamera.AddComponent<DontDestroyCode>();

    core::SceneObject& object = core::CreateObject("MainCode");
    object.AddComponent<DontDestroyCode>();
    auto& main = object.AddComponent<MainCode>();
    main.fixAspectFor2DCamera = fitter;
    const monetisation::SdkGlue glue = monetisation::AddSdkGlue(&object.transform());
    main.gaCode = glue.gaCode;
    main.facebookCode = glue.facebookCode;
    main.tenjinCode = glue.tenjinCode;

    core::SceneObject& canvas = core::CreateObject("Canvas");
    canvas.AddComponent<core::Canvas>();
    canvas.AddComponent<DontDestroyCode>();
    core::SceneObject& view = core::CreateObject("ViewArea", &canvas.transform());
    view.AddComponent<core::RectTransform>().Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
    core::Ref<core::SceneObject>* buttons[5] = {&main.objectUIButtonDebug0, &main.objectUIButtonDebug1,
                                                &main.objectUIButtonDebug2, &main.objectUIButtonDebug3,
                                                &main.objectUIButtonDebug4};
    for (int i = 0; i < 5; ++i) {
      core::SceneObject& button = core::CreateObject("ButtonDebug" + std::to_string(i), &view.transform());
      const float from = static_cast<float>(i) / 5.0f;
      button.AddComponent<core::RectTransform>().Set({from, 1}, {from + 0.2f, 1}, {0, -120}, {0, 0});
      button.AddComponent<core::Image>();
      core::SceneObject& text = core::CreateObject("Text", &button.transform());
      text.AddComponent<core::RectTransform>().Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
      text.AddComponent<core::Text>().SetText("label " + std::to_string(i));
      *buttons[i] = button;
    }
    // Empty: it catches no pointer, so the screen below stays touchable.
    core::SceneObject& settings = core::CreateObject("Settings", &view.transform());
    settings.AddComponent<core::RectTransform>().Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
    main.setting = true;
    world.Step();  // MainCode's start-up: settings from the (empty) store
    main.setting = true;
    return main;
  }

  /// Loads "game 1" now; its Start runs in the next Step.
  void LoadMatch() {
    core::SceneManager::LoadSceneNow("game 1");
    game = core::FindObjectOfType<GameCode>();
    touch = core::FindObjectOfType<RayTouchCode>();
    ribbon = core::FindObjectOfType<MeshCreateCode>();
  }
  /// The run-wide objects with the given settings, then the match, started.
  MainCode& StartMatch(int stage = 0, int zoom = 0, int wall = 1, int firstStop = 0) {
    MainCode& main = CreateRunWide();
    main.data_stage = stage;
    main.data_zoom = zoom;
    main.data_wall = wall;
    main.data_first_stop = firstStop;
    LoadMatch();
    world.Step();
    return main;
  }

  static core::SceneObject& Object(const std::string& path) {
    core::SceneObject* o = core::Find(path);
    if (!o) throw std::runtime_error("no scene object " + path);
    return *o;
  }
  static core::Rigidbody& Body(const std::string& path) { return Object(path).RequireComponent<core::Rigidbody>(); }
  bool RibbonShown() const { return ribbon->sceneObject().RequireComponent<core::Renderer>().enabled(); }

  /// Screen pixels of the touch surface's point (x, y).
  static core::Vec2 Screen(float x, float y) {
    const core::Vec3 s = Object("Main Camera").RequireComponent<core::Camera>().WorldToScreenPoint({x, y, kTouchFront});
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
};

}  // namespace input_test
