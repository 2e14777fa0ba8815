#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/render/Material.h"
#include "monetisation/FacebookCode.h"
#include "monetisation/GACode.h"
#include "monetisation/TenjinCode.h"

class FixAspectFor2DCamera;

/// The run-wide controller on the object "MainCode", which survives scene
/// loads. It owns the four debug settings of the match (stage, zoom, wall,
/// stop at start), loads and saves them through core::Prefs, handles the five
/// debug buttons and the settings panel, and offers a few stateless helpers.
///
/// setupSDK and the custom-event helpers hand over to monetisation/.
class MainCode : public core::Behaviour {
 public:
  core::Ref<GACode> gaCode;
  core::Ref<TenjinCode> tenjinCode;
  core::Ref<FacebookCode> facebookCode;
  core::Ref<FixAspectFor2DCamera> fixAspectFor2DCamera;  // must be set: setStatus reads it
  core::Ref<core::SceneObject> objectUIButtonDebug0;     // previous stage
  core::Ref<core::SceneObject> objectUIButtonDebug1;     // next stage
  core::Ref<core::SceneObject> objectUIButtonDebug2;     // next zoom level
  core::Ref<core::SceneObject> objectUIButtonDebug3;     // wall on/off
  core::Ref<core::SceneObject> objectUIButtonDebug4;     // stop at start on/off
  std::shared_ptr<core::Material> materialBlueDie;       // cut halves, stages 0 and 4
  std::shared_ptr<core::Material> materialBlueSuitDie;   // cut halves, stage 7
  bool setting = false;                                  // settings panel open: the match skips its per-frame work
  bool setup = false;                                    // SDK start-up done in this run
  int32_t data_stage = 0;                                // 0..7
  int32_t data_zoom = 0;                                 // 0..2
  int32_t data_wall = 0;                                 // 0 off, 1 on
  int32_t data_first_stop = 0;                           // 0 off, 1 on: bodies frozen when the match begins

  /// Frame settings (time scale 1, 60 frames per second, no vertical sync).
  void Awake() override;
  void OnCloned(const core::CloneMap& map) override;
  /// Clears the state, then loadData, saveData, setStatus.
  void Start() override;

  /// Starts the game-analytics, social and attribution SDKs, in this order.
  void setupSDK();
  /// Analytics custom events with one string, one integer, or an integer and a
  /// string parameter; each writes its log line first (equal parameter names
  /// then raise std::invalid_argument and nothing is stored).
  void sendUACustomEvent_STR(const std::string& event_name, const std::string& data_name0,
                             const std::string& data_param0);
  void sendUACustomEvent_INT(const std::string& event_name, const std::string& data_name0, int32_t data_param0);
  void sendUACustomEvent_INT_STR(const std::string& event_name, const std::string& data_name0, int32_t data_param0,
                                 const std::string& data_name1, const std::string& data_param1);

  /// Reads "check"; when set, logs "=== CONTINUE DATA ===" and reads the four
  /// settings as stored (no range check); otherwise logs "=== RESET DATA ===",
  /// writes "check" = 1 and zeroes them.
  void loadData();
  /// Logs "=== SAVE DATA ===" and writes "data_stage", "data_zoom",
  /// "data_wall", "data_first_stop", in this order.
  void saveData();
  /// Reads the fitted camera sizes of fixAspectFor2DCamera; throws
  /// core::MissingReferenceError when it is not set.
  void setStatus();

  /// Each changes one setting with wrap-around, saves all four and restarts
  /// the match through "change": previous stage (below 0 gives 7), next stage
  /// (above 7 gives 0), next zoom (above 2 gives 0), wall (above 1 gives 0),
  /// stop at start (above 1 gives 0).
  void pushedDebug0Button();
  void pushedDebug1Button();
  void pushedDebug2Button();
  void pushedDebug3Button();
  void pushedDebug4Button();

  /// Shows or hides "Canvas/ViewArea/Settings" and sets `setting`; throws
  /// std::runtime_error when the panel is missing (a scene fault).
  void pushedSettingButton();
  void pushedCloseButton();
  /// Opens the privacy-policy page (core::Settings::privacyPolicyUrl) in the
  /// browser; an unset or non-web address is refused with a warning.
  void pushedPP0Button();

  /// Plays clip `anim_str` of obj's core::Animation from its start at speed 1.
  /// Throws when obj has no Animation or no such clip.
  void setAnimation(core::SceneObject& obj, const std::string& anim_str);
  /// Whether clip `anim_str` plays on obj's Animation (throws without one).
  bool checkIsPlayAnimation(core::SceneObject& obj, const std::string& anim_str);
  /// Sets the speed of clip state `anim_str`; throws when absent.
  void setAnimationSpeed(core::SceneObject& obj, const std::string& anim_str, float anim_speed);
  /// Cross-fades obj's core::Animator to state `str` over 0.3 s, given as the
  /// normalised duration 0.3 / (current state's length). A current state of
  /// length 0 makes the duration non-finite, and the animator then switches
  /// at once. Throws when obj has no Animator.
  void crossFade(core::SceneObject& obj, const std::string& str);

  void reviewFromiOS() {}

  /// Version numbers read from core::SystemInfo::OperatingSystem(); -1 when
  /// the description does not hold them.
  int32_t getiOSMajorVersion();
  int32_t getiOSMinorVersion();

  /// Part `index` of an OS description after removing "iPhone OS", then
  /// "iOS", then every space, and splitting at "." (empty parts kept), parsed
  /// as a decimal int32 (surrounding white space and one sign allowed).
  /// -1 when the part is missing, not a number or out of range, and for every
  /// part when part 0 is not a number: the description then names no version
  /// ("Android OS 11 / API-30 (RP1A.200720.012)" has no minor version 200720).
  static int32_t ParseOsVersionPart(std::string_view description, size_t index);

 private:
  void SaveAndRestart();
  static void SetSettingsPanel(bool open);
};
