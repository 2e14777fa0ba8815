#include "scenes/Scenes.h"

#include <string>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/render/Camera.h"
#include "core/render/Material.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"
#include "match/ChangeCode.h"
#include "match/DontDestroyCode.h"
#include "match/FixAspectFor2DCamera.h"
#include "match/LoadingCode.h"
#include "match/MainCode.h"
#include "match/SafeAreaAdjuster.h"
#include "monetisation/AdController.h"
#include "monetisation/SdkStartup.h"
#include "platform/consent/ConsentPrompt.h"
#include "scenes/Game1.h"
#include "scenes/KitScene.h"

namespace scenes {

namespace {

// Layout of the debug canvas in pixels of the headless screen (1080 x 1920),
// scaled to the real one by its CanvasScaler.
constexpr float kButtonHeight = 120.0f;
constexpr float kMargin = 12.0f;
// Looks: dark translucent faces with white labels, a dimmed backdrop.
constexpr core::Rgba kButtonFace{0.08f, 0.1f, 0.14f, 0.78f};
constexpr core::Rgba kBackdrop{0.0f, 0.0f, 0.0f, 0.6f};
constexpr int kLabelSize = 44;

core::RectTransform& AddRect(core::SceneObject& object, core::Vec2 anchorMin, core::Vec2 anchorMax,
                             core::Vec2 offsetMin, core::Vec2 offsetMax) {
  auto& rect = object.AddComponent<core::RectTransform>();
  rect.Set(anchorMin, anchorMax, offsetMin, offsetMax);
  return rect;
}

// A button with a "Text" child that fills it.
core::Button& CreateButton(const std::string& name, const std::string& label, core::Transform& parent,
                           core::Vec2 anchorMin, core::Vec2 anchorMax, core::Vec2 offsetMin, core::Vec2 offsetMax) {
  core::SceneObject& object = core::CreateObject(name, &parent);
  AddRect(object, anchorMin, anchorMax, offsetMin, offsetMax);
  object.AddComponent<core::Image>().SetColor(kButtonFace);
  auto& button = object.AddComponent<core::Button>();
  core::SceneObject& text = core::CreateObject("Text", &object.transform());
  AddRect(text, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  auto& labelText = text.AddComponent<core::Text>();
  labelText.SetText(label);
  labelText.SetFontSize(kLabelSize);
  return button;
}

// Each listener goes through a handle, so a click after the run-wide object
// is gone is reported instead of touching freed memory.
void OnClick(core::Button& button, core::Ref<MainCode> mainCode, void (MainCode::*handler)()) {
  button.onClick.AddListener([mainCode, handler] { (mainCode.Get()->*handler)(); });
}

// The debug canvas: a row of five debug buttons along the top of the safe
// area, a button that opens the settings panel, and the panel itself (closed)
// with its close and privacy buttons over a backdrop that keeps clicks from
// reaching the buttons below.
void BuildDebugCanvas(MainCode& mainCode) {
  core::SceneObject& canvas = core::CreateObject("Canvas");
  canvas.AddComponent<core::Canvas>();
  // Laid out for the headless screen; smaller screens shrink it whole, so the
  // panels never cover the arena.
  canvas.AddComponent<core::CanvasScaler>();
  canvas.AddComponent<DontDestroyCode>();

  core::SceneObject& view = core::CreateObject("ViewArea", &canvas.transform());
  AddRect(view, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  auto& safeArea = view.AddComponent<SafeAreaAdjuster>();
  safeArea.left = safeArea.right = safeArea.top = safeArea.bottom = true;

  core::SceneObject& debug = core::CreateObject("DebugPanel", &view.transform());
  AddRect(debug, {0, 1}, {1, 1}, {kMargin, -kMargin - kButtonHeight}, {-kMargin, -kMargin});
  static constexpr const char* kLabels[5] = {"<< Stage", "Stage >>", "Zoom", "Wall", "Stop"};
  static constexpr void (MainCode::*kHandlers[5])() = {&MainCode::pushedDebug0Button, &MainCode::pushedDebug1Button,
                                                       &MainCode::pushedDebug2Button, &MainCode::pushedDebug3Button,
                                                       &MainCode::pushedDebug4Button};
  core::Ref<core::SceneObject>* fields[5] = {&mainCode.objectUIButtonDebug0, &mainCode.objectUIButtonDebug1,
                                             &mainCode.objectUIButtonDebug2, &mainCode.objectUIButtonDebug3,
                                             &mainCode.objectUIButtonDebug4};
  for (int i = 0; i < 5; ++i) {
    const float from = static_cast<float>(i) / 5.0f;
    const float to = static_cast<float>(i + 1) / 5.0f;
    core::Button& button = CreateButton("ButtonDebug" + std::to_string(i), kLabels[i], debug.transform(), {from, 0},
                                        {to, 1}, {kMargin / 2, 0}, {-kMargin / 2, 0});
    OnClick(button, mainCode, kHandlers[i]);
    *fields[i] = button.sceneObject();
  }

  core::Button& open = CreateButton("ButtonSetting", "Settings", view.transform(), {1, 0}, {1, 0},
                                    {-kMargin - 300, kMargin}, {-kMargin, kMargin + kButtonHeight});
  OnClick(open, mainCode, &MainCode::pushedSettingButton);

  core::SceneObject& settings = core::CreateObject("Settings", &view.transform());
  AddRect(settings, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  settings.AddComponent<core::Image>().SetColor(kBackdrop);
  core::Button& close = CreateButton("ButtonClose", "Close", settings.transform(), {0.5f, 0.5f}, {0.5f, 0.5f},
                                     {-250, kMargin}, {250, kMargin + kButtonHeight});
  OnClick(close, mainCode, &MainCode::pushedCloseButton);
  core::Button& privacy = CreateButton("ButtonPP0", "Privacy Policy", settings.transform(), {0.5f, 0.5f}, {0.5f, 0.5f},
                                       {-250, -kMargin - kButtonHeight}, {250, -kMargin});
  OnClick(privacy, mainCode, &MainCode::pushedPP0Button);
  settings.SetActive(false);
}

void BuildIntro() {
  // Made once per run: a later visit (the match falls back here) keeps them.
  if (core::Find("MainCode")) {
    monetisation::AddAdController();  // the kept controller leads on again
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
  // The stage's dead materials for the cut halves.
  mainCode.materialBlueDie = std::make_shared<core::Material>("BlueDie");
  mainCode.materialBlueDie->SetColor({0.2f, 0.35f, 0.95f, 1.0f});
  mainCode.materialBlueSuitDie = std::make_shared<core::Material>("BlueSuitDie");
  mainCode.materialBlueSuitDie->SetColor({0.1f, 0.15f, 0.6f, 1.0f});
  const monetisation::SdkGlue glue = monetisation::AddSdkGlue(&mainObject.transform());
  mainCode.gaCode = glue.gaCode;
  mainCode.facebookCode = glue.facebookCode;
  mainCode.tenjinCode = glue.tenjinCode;
  BuildDebugCanvas(mainCode);

  // Leads on to the consent scene once the ad SDK is up and its placements exist.
  monetisation::AddAdController();
}

void BuildLoading() { core::CreateObject("Loading").AddComponent<LoadingCode>(); }

void BuildChange() { core::CreateObject("Change").AddComponent<ChangeCode>(); }

}  // namespace

void RegisterAll(const SceneOptions& options) {
  consent::RegisterScene(kLoading,
                         options.interactive ? consent::PromptMode::WaitForAnswer : consent::PromptMode::AcceptAtOnce);
  core::SceneManager::Register(kIntro, BuildIntro);
  core::SceneManager::Register(kLoading, BuildLoading);
  core::SceneManager::Register(kChange, BuildChange);
  core::SceneManager::Register(kGame1, BuildGame1);
  for (const KitScene& scene : KitScenes()) core::SceneManager::Register(scene.name, scene.build);
}

}  // namespace scenes
