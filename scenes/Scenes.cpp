#include "scenes/Scenes.h"

#include <array>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/render/Camera.h"
#include "match/ChangeCode.h"
#include "match/DontDestroyCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/LoadingCode.h"
#include "match/MainCode.h"
#include "scenes/LeadOnCode.h"

namespace scenes {

namespace {

core::SceneObject& CreateButton(const std::string& name, const std::string& label, core::Transform& parent) {
  core::SceneObject& button = core::CreateObject(name, &parent);
  core::CreateObject("Text", &button.transform());
  (void)label;
  return button;
}

// The debug canvas: the five debug buttons, the button that opens the
// settings panel, and the panel itself (closed) with its close and privacy
// buttons.
void BuildDebugCanvas(MainCode& mainCode) {
  core::SceneObject& canvas = core::CreateObject("Canvas");
  canvas.AddComponent<DontDestroyCode>();
  core::SceneObject& view = core::CreateObject("ViewArea", &canvas.transform());
  core::SceneObject& debug = core::CreateObject("DebugPanel", &view.transform());
  const std::array<core::Ref<core::SceneObject>*, 5> fields = {
      &mainCode.objectUIButtonDebug0, &mainCode.objectUIButtonDebug1, &mainCode.objectUIButtonDebug2,
      &mainCode.objectUIButtonDebug3, &mainCode.objectUIButtonDebug4};
  for (size_t i = 0; i < fields.size(); ++i)
    *fields[i] = CreateButton("ButtonDebug" + std::to_string(i), "", debug.transform());
  CreateButton("ButtonSetting", "Settings", view.transform());
  core::SceneObject& settings = core::CreateObject("Settings", &view.transform());
  CreateButton("ButtonClose", "Close", settings.transform());
  CreateButton("ButtonPP0", "Privacy Policy", settings.transform());
  settings.SetActive(false);
}

void BuildIntro() {
  // Made once per run: a later visit (the match falls back here) keeps them.
  if (core::Find("MainCode")) {
    core::CreateObject("Intro").AddComponent<LeadOnCode>(kLoading);
    return;
  }
  // The camera the debug canvas is fitted for, kept with it.
  core::SceneObject& cameraObject = core::CreateObject("UI Camera");
  cameraObject.AddComponent<DontDestroyCode>();
  auto& uiCamera = cameraObject.AddComponent<core::Camera>();
  uiCamera.SetOrthographic(true);
  uiCamera.SetOrthographicSize(FixAspectFor2DCamera::kReferenceHalfHeight);
  auto& fitter = cameraObject.AddComponent<FixAspectFor2DCamera>();

  core::SceneObject& mainObject = core::CreateObject("MainCode");
  mainObject.AddComponent<DontDestroyCode>();
  auto& mainCode = mainObject.AddComponent<MainCode>();
  mainCode.fixAspectFor2DCamera = fitter;
  BuildDebugCanvas(mainCode);

  core::CreateObject("Intro").AddComponent<LeadOnCode>(kLoading);
}

void BuildLoading() { core::CreateObject("Loading").AddComponent<LoadingCode>(); }

void BuildChange() { core::CreateObject("Change").AddComponent<ChangeCode>(); }

// What the match controller looks up; the match itself is built around it.
void BuildGame1() {
  core::SceneObject& camera = core::CreateObject("Main Camera");
  camera.SetTag("MainCamera");
  camera.transform().SetPosition(core::Vec3(0.0f, 6.0f, -10.0f));
  camera.transform().SetRotation(core::Quat::Euler(25.0f, 0.0f, 0.0f));
  camera.AddComponent<core::Camera>().SetFieldOfView(60.0f);
  core::CreateObject("Wall");
}

}  // namespace

void RegisterAll() {
  core::SceneManager::Register(kIntro, BuildIntro);
  core::SceneManager::Register(kLoading, BuildLoading);
  core::SceneManager::Register(kChange, BuildChange);
  core::SceneManager::Register(kGame1, BuildGame1);
}

}  // namespace scenes
