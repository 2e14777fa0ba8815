#pragma once

#include <cstdint>
#include <string>

#include "core/engine/Component.h"

namespace consent {

/// Scene name the game loads to ask for consent.
inline constexpr const char* kSceneName = "PavoConsent";
/// Integer preference holding the user's answer (see Answer); absent reads as
/// Answer::None.
inline constexpr const char* kAnswerKey = "consent_answer";

/// The stored answer: 0 not asked yet, 1 accepted, 2 declined.
enum class Answer : int32_t { None = 0, Accepted = 1, Declined = 2 };

/// How the prompt is answered: at once with Accept (headless runs), or by the
/// user (a window, tests) through Accept or Decline.
enum class PromptMode { AcceptAtOnce, WaitForAnswer };

/// The answer stored in core::Prefs; values other than 1 and 2 read as None.
Answer StoredAnswer();

/// The consent prompt of the consent scene. At Start it moves straight on when
/// an answer is stored already; otherwise it shows the prompt (log line
/// "[consent] prompt shown") and, in AcceptAtOnce mode, accepts. In
/// WaitForAnswer mode the prompt is on screen: a canvas "ConsentCanvas" with
/// the question and the buttons "ConsentCanvas/Panel/Accept" and
/// "ConsentCanvas/Panel/Decline", which answer, and the link
/// "ConsentCanvas/Panel/Privacy Policy", which opens the settings' privacy
/// page (Application::OpenURL) and answers nothing. The canvas is modal: until
/// the answer nothing under it takes a pointer. The answer is
/// stored under kAnswerKey and the next scene is loaded at the end of the
/// frame (a plain load). Later answers are ignored with a warning.
class ConsentPrompt : public core::Behaviour {
 public:
  ConsentPrompt(std::string nextScene, PromptMode mode);

  void Start() override;
  /// Stores Accepted and moves on. Before Start or after an answer: ignored
  /// with a warning.
  void Accept();
  /// Stores Declined and moves on; the same rules as Accept.
  void Decline();

  bool Showing() const { return showing_; }
  const std::string& NextScene() const { return nextScene_; }

 private:
  void Respond(Answer answer);
  void MoveOn();
  void BuildPromptUi();

  std::string nextScene_;
  PromptMode mode_;
  bool showing_ = false;
};

/// Registers the scene "PavoConsent": one object "ConsentPrompt" with the
/// prompt, leading to `nextScene` (which must be registered by the time the
/// prompt is answered).
void RegisterScene(std::string nextScene, PromptMode mode = PromptMode::AcceptAtOnce);

}  // namespace consent
