/*
 * Keeps the debug settings in memory and in the preferences, and turns button presses into match
 * restarts. Start clears the fields, loads them and writes them straight back. A debug button
 * changes one field, saves all four and switches scenes; the rebuilt match then reads the fields
 * from this surviving object, not from the preferences. The animation, OS version and analytics
 * helpers work from their arguments or the system description and leave the settings alone.
 */
#include "match/MainCode.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/anim/Animation.h"
#include "core/anim/Animator.h"
#include "core/engine/Application.h"
#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "core/log/Log.h"
#include "core/services/Prefs.h"
#include "core/services/Settings.h"
#include "core/services/SystemInfo.h"
#include "match/FixAspectFor2DCamera.h"
#include "monetisation/FacebookCode.h"
#include "monetisation/GACode.h"
#include "monetisation/SdkStartup.h"
#include "monetisation/TenjinCode.h"

namespace {

constexpr const char* kSettingsPanelPath = "Canvas/ViewArea/Settings";

// One left-to-right pass that does not rescan what it produced, so
// "iiOSOS" loses one "iOS" and keeps the other.
std::string RemoveAll(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(what, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    // Continuing behind the hit is what ends the loop, so `what` must not be empty: an empty text
    // would match at the same position again and again.
    pos = hit + what.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Turns a missing component into an exception that names the type and the object, so the animation
// helpers can use the result without a null test.
template <typename T>
T& RequireComponent(core::SceneObject& obj, const char* type) {
  T* component = obj.GetComponent<T>();
  if (!component) throw std::runtime_error("no " + std::string(type) + " on " + obj.Name());
  return *component;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal int32 with optional surrounding white space and one leading sign.
bool ParseInt32(std::string_view text, int32_t& value) {
  while (!text.empty() && IsWhite(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhite(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars accepts a minus sign of its own, so without this digit test "--5" would pass with
  // two signs.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  // Parse the magnitude wide so that -2147483648 fits.
  int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Both tests are needed: the error code reports a magnitude too large for 64 bits, while the end
  // pointer exposes trailing text, as in "4b".
  if (error != std::errc() || end != text.data() + text.size()) return false;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  // 2147483648 passes only with a minus sign. The caller's `value` is written after this last
  // test, so a failed parse leaves it untouched.
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

}  // namespace

void MainCode::Awake() { core::ApplyFrameSettings(); }

void MainCode::OnCloned(const core::CloneMap& map) {
  map.RemapAll(gaCode, tenjinCode, facebookCode, fixAspectFor2DCamera, objectUIButtonDebug0, objectUIButtonDebug1,
               objectUIButtonDebug2, objectUIButtonDebug3, objectUIButtonDebug4);
}

void MainCode::Start() {
  setting = false;
  setup = false;
  data_stage = 0;
  data_zoom = 0;
  data_wall = 0;
  data_first_stop = 0;
  loadData();
  // On the reset path loadData writes only "check", so this save is what stores the four zeroed
  // settings.
  saveData();
  setStatus();
}

void MainCode::loadData() {
  if (core::Prefs::GetInt("check") != 0) {
    core::Log::Info("=== CONTINUE DATA ===");
    data_stage = core::Prefs::GetInt("data_stage");
    data_zoom = core::Prefs::GetInt("data_zoom");
    data_wall = core::Prefs::GetInt("data_wall");
    data_first_stop = core::Prefs::GetInt("data_first_stop");
  } else {
    core::Log::Info("=== RESET DATA ===");
    core::Prefs::SetInt("check", 1);
    data_stage = 0;
    data_zoom = 0;
    data_wall = 0;
    data_first_stop = 0;
  }
}

void MainCode::saveData() {
  core::Log::Info("=== SAVE DATA ===");
  core::Prefs::SetInt("data_stage", data_stage);
  core::Prefs::SetInt("data_zoom", data_zoom);
  core::Prefs::SetInt("data_wall", data_wall);
  core::Prefs::SetInt("data_first_stop", data_first_stop);
}

void MainCode::setStatus() {
  // Nothing else uses the figures yet; reading them checks the fitter is wired.
  [[maybe_unused]] const float height = fixAspectFor2DCamera->getCameraorthographicSizeHeight();
  [[maybe_unused]] const float width = fixAspectFor2DCamera->getCameraorthographicSizeWidth();
}

void MainCode::SaveAndRestart() {
  saveData();
  core::SceneSwitch("change");
}

void MainCode::pushedDebug0Button() {
  // From 0 the step gives -1, which becomes 7, so the eight stages form a ring in both directions.
  if (--data_stage < 0) data_stage = 7;
  SaveAndRestart();
}

void MainCode::pushedDebug1Button() {
  if (++data_stage > 7) data_stage = 0;
  SaveAndRestart();
}

void MainCode::pushedDebug2Button() {
  if (++data_zoom > 2) data_zoom = 0;
  SaveAndRestart();
}

void MainCode::pushedDebug3Button() {
  // With two values the wrap acts as a toggle: 0 becomes 1, and 1 becomes 2, which turns into 0.
  if (++data_wall > 1) data_wall = 0;
  SaveAndRestart();
}

void MainCode::pushedDebug4Button() {
  if (++data_first_stop > 1) data_first_stop = 0;
  SaveAndRestart();
}

void MainCode::SetSettingsPanel(bool open) {
  // Looked up on each call, because this object outlives the scene that holds the panel and a kept
  // reference would not follow a reload.
  core::SceneObject* panel = core::Find(kSettingsPanelPath);
  if (!panel) throw std::runtime_error(std::string("scene object not found: ") + kSettingsPanelPath);
  panel->SetActive(open);
}

void MainCode::pushedSettingButton() {
  // The panel is switched before the flag, so when it is missing the exception leaves `setting`
  // false and the match keeps running.
  SetSettingsPanel(true);
  setting = true;
}

void MainCode::pushedCloseButton() {
  SetSettingsPanel(false);
  setting = false;
}

void MainCode::pushedPP0Button() { core::Application::OpenURL(core::Settings::Current().privacyPolicyUrl); }

void MainCode::setAnimation(core::SceneObject& obj, const std::string& anim_str) {
  auto& animation = RequireComponent<core::Animation>(obj, "Animation");
  core::AnimationState& state = animation[anim_str];
  // Speed and time belong to the clip's state and outlast a playback. Resetting them before Play
  // keeps an earlier setAnimationSpeed or a half-played clip from affecting this run.
  state.SetSpeed(1.0f);
  state.SetTime(0.0f);
  animation.Play(anim_str);
}

bool MainCode::checkIsPlayAnimation(core::SceneObject& obj, const std::string& anim_str) {
  return RequireComponent<core::Animation>(obj, "Animation").IsPlaying(anim_str);
}

void MainCode::setAnimationSpeed(core::SceneObject& obj, const std::string& anim_str, float anim_speed) {
  RequireComponent<core::Animation>(obj, "Animation")[anim_str].SetSpeed(anim_speed);
}

void MainCode::crossFade(core::SceneObject& obj, const std::string& str) {
  auto& animator = RequireComponent<core::Animator>(obj, "Animator");
  const core::AnimatorStateInfo current = animator.GetCurrentAnimatorStateInfo(0);
  // The duration is a fraction of the current state's length: a state of 1.5 s gives 0.3 / 1.5 =
  // 0.2, which is 0.3 s again in real time.
  animator.CrossFade(str, 0.3f / current.length);
}

int32_t MainCode::getiOSMajorVersion() { return ParseOsVersionPart(core::SystemInfo::OperatingSystem(), 0); }

int32_t MainCode::getiOSMinorVersion() { return ParseOsVersionPart(core::SystemInfo::OperatingSystem(), 1); }

int32_t MainCode::ParseOsVersionPart(std::string_view description, size_t index) {
  std::string rest = RemoveAll(description, "iPhone OS");
  rest = RemoveAll(rest, "iOS");
  // Spaces go last because "iPhone OS" contains one and would no longer match without it. "iPhone
  // OS 14.4.2" is now "14.4.2", so index 0 gives 14 and index 1 gives 4.
  rest = RemoveAll(rest, " ");
  std::vector<std::string_view> parts;
  // The parts are views into `rest`, so `rest` must stay alive and unchanged until the last part
  // is parsed.
  std::string_view view(rest);
  for (size_t start = 0;;) {
    const size_t dot = view.find('.', start);
    // The last part has no dot behind it and takes the remaining text. Even an empty description
    // yields one empty part, so parts[0] exists below.
    parts.push_back(view.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  int32_t value = 0;
  if (!ParseInt32(parts[0], value)) return -1;
  // The bounds test comes first and guards the access: "iOS 15" splits into one part, so index 1
  // gives -1.
  if (index >= parts.size() || !ParseInt32(parts[index], value)) return -1;
  return value;
}

// Nothing here stops a second start-up; the once-per-run rule is kept by the caller, which tests
// and sets `setup`.
void MainCode::setupSDK() { monetisation::SetupSDK(gaCode, facebookCode, tenjinCode); }

void MainCode::sendUACustomEvent_STR(const std::string& event_name, const std::string& data_name0,
                                     const std::string& data_param0) {
  monetisation::SendUACustomEventStr(event_name, data_name0, data_param0);
}

void MainCode::sendUACustomEvent_INT(const std::string& event_name, const std::string& data_name0,
                                     int32_t data_param0) {
  monetisation::SendUACustomEventInt(event_name, data_name0, data_param0);
}

void MainCode::sendUACustomEvent_INT_STR(const std::string& event_name, const std::string& data_name0,
                                         int32_t data_param0, const std::string& data_name1,
                                         const std::string& data_param1) {
  monetisation::SendUACustomEventIntStr(event_name, data_name0, data_param0, data_name1, data_param1);
}
