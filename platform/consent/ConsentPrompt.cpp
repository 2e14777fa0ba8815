/*
 * Asks the player whether data may be shared, stores the answer in the preferences and leads on to
 * the next scene. RegisterScene gives the consent scene a builder that makes one component; its
 * Start either finds a stored answer and moves on, or opens the prompt. The two buttons and the
 * accept-at-once mode all end in Respond, which stores the answer before it loads the next scene.
 * The flag showing_ ties the steps together: Start sets it before an answer can come, and Respond
 * takes an answer only while it is set.
 */
#include "platform/consent/ConsentPrompt.h"

#include <fmt/format.h>

#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/Image.h"
#include "core/ui/RectTransform.h"
#include "core/ui/Text.h"

namespace consent {

// A stored number that matches neither known answer counts as None, so the player is asked again
// instead of the number being cast to an Answer that does not exist.
Answer StoredAnswer() {
  const int32_t value = core::Prefs::GetInt(kAnswerKey);
  if (value == static_cast<int32_t>(Answer::Accepted)) return Answer::Accepted;
  if (value == static_cast<int32_t>(Answer::Declined)) return Answer::Declined;
  return Answer::None;
}

ConsentPrompt::ConsentPrompt(std::string nextScene, PromptMode mode) : nextScene_(std::move(nextScene)), mode_(mode) {}

void ConsentPrompt::Start() {
  if (StoredAnswer() != Answer::None) {
    // Asked on an earlier run: the answer stands until the user changes it.
    core::Log::Info("[consent] answered before");
    MoveOn();
    return;
  }
  // Must be set before Accept is called below: Respond ignores an answer while this is false, and
  // the flow would stop in this scene.
  showing_ = true;
  core::Log::Info("[consent] prompt shown");
  if (mode_ == PromptMode::AcceptAtOnce)
    Accept();
  else
    BuildPromptUi();
}

namespace {

core::RectTransform& Place(core::SceneObject& o, core::Vec2 anchorMin, core::Vec2 anchorMax, core::Vec2 offsetMin = {},
                           core::Vec2 offsetMax = {}) {
  auto& rect = o.AddComponent<core::RectTransform>();
  rect.Set(anchorMin, anchorMax, offsetMin, offsetMax);
  return rect;
}

void Label(core::SceneObject& parent, const std::string& text, int size) {
  core::SceneObject& o = core::CreateObject("Text", &parent.transform());
  Place(o, {0, 0}, {1, 1});
  auto& label = o.AddComponent<core::Text>();
  label.SetText(text);
  label.SetFontSize(size);
  // The text is stretched over its whole parent, so it is kept out of pointer hits, which are
  // meant for the button it labels.
  label.SetRaycastTarget(false);
}

}  // namespace

void ConsentPrompt::BuildPromptUi() {
  // Part of the consent scene: it goes with the scene once answered. Modal:
  // nothing under it (the debug buttons, Settings) takes a pointer meanwhile.
  core::SceneObject& canvas = core::CreateObject("ConsentCanvas");
  auto& layer = canvas.AddComponent<core::Canvas>();
  layer.SetSortingOrder(50);
  layer.SetModal(true);
  canvas.AddComponent<core::CanvasScaler>();  // laid out for 1080 x 1920
  core::SceneObject& backdrop = core::CreateObject("Backdrop", &canvas.transform());
  Place(backdrop, {0, 0}, {1, 1});
  backdrop.AddComponent<core::Image>().SetColor({0.0f, 0.0f, 0.0f, 0.55f});
  core::SceneObject& panel = core::CreateObject("Panel", &canvas.transform());
  Place(panel, {0.06f, 0.3f}, {0.94f, 0.7f});
  panel.AddComponent<core::Image>().SetColor({0.1f, 0.12f, 0.16f, 0.95f});
  core::SceneObject& question = core::CreateObject("Question", &panel.transform());
  Place(question, {0.05f, 0.55f}, {0.95f, 0.9f});
  Label(question, "Share data to show you relevant ads?", 48);
  // The click handlers run long after this function returns, so they hold this handle and look it
  // up at each press; once the component is gone, a press does nothing.
  core::Ref<ConsentPrompt> self(this);
  auto button = [&](const char* name, float from, float to, core::Rgba face, void (ConsentPrompt::*answer)()) {
    core::SceneObject& o = core::CreateObject(name, &panel.transform());
    Place(o, {from, 0.12f}, {to, 0.42f});
    o.AddComponent<core::Image>().SetColor(face);
    o.AddComponent<core::Button>().onClick.AddListener([self, answer] {
      if (ConsentPrompt* prompt = self.TryGet()) (prompt->*answer)();
    });
    Label(o, name, 52);
  };
  // The two buttons mirror each other about the panel's middle: 0.06 to 0.47 and 0.53 to 0.94,
  // each 0.41 wide with a gap of 0.06.
  button("Accept", 0.06f, 0.47f, {0.18f, 0.55f, 0.3f, 1.0f}, &ConsentPrompt::Accept);
  button("Decline", 0.53f, 0.94f, {0.45f, 0.2f, 0.2f, 1.0f}, &ConsentPrompt::Decline);

  // The policy the question refers to, readable before answering; opening it
  // answers nothing.
  core::SceneObject& privacy = core::CreateObject("Privacy Policy", &panel.transform());
  Place(privacy, {0.25f, 0.0f}, {0.75f, 0.1f});
  // The address is read from the settings at each press, not when the prompt is built.
  privacy.AddComponent<core::Button>().onClick.AddListener(
      [] { core::Application::OpenURL(core::Settings::Current().privacyPolicyUrl); });
  Label(privacy, "Privacy Policy", 36);
}

void ConsentPrompt::Accept() { Respond(Answer::Accepted); }

void ConsentPrompt::Decline() { Respond(Answer::Declined); }

// The first answer wins: Decline pressed after Accept finds showing_ cleared and is only logged,
// so the stored answer stays and the next scene is not requested twice.
void ConsentPrompt::Respond(Answer answer) {
  const char* what = answer == Answer::Accepted ? "accepted" : "declined";
  if (!showing_) {
    core::Log::Warning(fmt::format("[consent] {}: ignored, no prompt is showing", what));
    return;
  }
  showing_ = false;
  core::Prefs::SetInt(kAnswerKey, static_cast<int32_t>(answer));
  core::Log::Info(fmt::format("[consent] {}", what));
  MoveOn();
}

void ConsentPrompt::MoveOn() {
  core::Log::Info(fmt::format("[consent] leading on to \"{}\"", core::EscapeForLog(nextScene_)));
  core::SceneManager::LoadScene(nextScene_);
}

void RegisterScene(std::string nextScene, PromptMode mode) {
  // The builder keeps its own copy of the scene name and passes it on without moving from it, so
  // the name is still whole when the consent scene is loaded again.
  core::SceneManager::Register(kSceneName, [nextScene = std::move(nextScene), mode] {
    core::CreateObject("ConsentPrompt").AddComponent<ConsentPrompt>(nextScene, mode);
  });
}

}  // namespace consent
