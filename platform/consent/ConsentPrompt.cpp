#include "platform/consent/ConsentPrompt.h"

#include <fmt/format.h>

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/Prefs.h"

namespace consent {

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
  showing_ = true;
  core::Log::Info("[consent] prompt shown");
  if (mode_ == PromptMode::AcceptAtOnce) Accept();
}

void ConsentPrompt::Accept() { Respond(Answer::Accepted); }

void ConsentPrompt::Decline() { Respond(Answer::Declined); }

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
  core::SceneManager::Register(kSceneName, [nextScene = std::move(nextScene), mode] {
    core::CreateObject("ConsentPrompt").AddComponent<ConsentPrompt>(nextScene, mode);
  });
}

}  // namespace consent
