#pragma once

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/anim/RuntimeAnimatorController.h"
#include "core/engine/Component.h"

namespace core {

/// Where a layer of an Animator stands.
struct AnimatorStateInfo {
  int fullPathHash = 0;
  int shortNameHash = 0;
  /// Cycles played: the fraction is the position in the cycle, the integer
  /// part the completed cycles (it goes on growing past 1 for every state).
  float normalizedTime = 0.0f;
  /// Seconds of one cycle.
  float length = 0.0f;
  float speed = 1.0f;
  bool loop = false;

  /// True when `name` (short or "Base Layer.<name>") names this state.
  bool IsName(std::string_view name) const;
};

/// Runs a RuntimeAnimatorController on its object: the current state of the
/// base layer (layer 0, the only one) advances each frame (Update) by frame
/// time x animator speed x state speed, cross-fades move to their target
/// state, and the states' motions, if any, pose the objects below this one.
///
/// Play and CrossFade take effect at once (GetCurrentAnimatorStateInfo sees
/// them before the next frame). Parameters must be declared by the
/// controller; using an undeclared one logs a warning and does nothing.
class Animator : public Behaviour {
 public:
  static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

  Animator() = default;
  Animator(const Animator&) = default;

  /// CRC-32 of the text's bytes, as a signed 32-bit value: the hash of state
  /// and parameter names.
  static int StringToHash(std::string_view text);

  const std::shared_ptr<RuntimeAnimatorController>& runtimeAnimatorController() const { return controller_; }
  /// Takes the controller's parameter defaults and enters its default state at time 0.
  void SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller);
  const std::shared_ptr<Avatar>& avatar() const { return avatar_; }
  void SetAvatar(std::shared_ptr<Avatar> avatar) { avatar_ = std::move(avatar); }
  float speed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }
  /// 1 with a controller, else 0.
  int layerCount() const { return controller_ ? 1 : 0; }

  /// Current state of `layer` (all zero without a controller; a warning for
  /// a layer other than 0). During a cross-fade this is the state faded from.
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
  /// The state being faded to; all zero when not in a cross-fade.
  AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
  bool IsInTransition(int layer) const;
  bool HasState(int layer, int stateHash) const;

  /// Switches to a state now, ending any cross-fade. normalizedTime in cycles
  /// (2.25 is a quarter into the third cycle); kKeepTime keeps the time when
  /// the state is already current and starts at 0 otherwise. layer -1 means 0.
  /// An unknown state or layer logs a warning and changes nothing.
  void Play(int stateHash, int layer = -1, float normalizedTime = kKeepTime);
  void Play(std::string_view stateName, int layer = -1, float normalizedTime = kKeepTime);
  /// Fades from the current state to another over normalizedTransitionDuration
  /// x the current state's length seconds, the target starting at
  /// normalizedTimeOffset cycles (0 for kKeepTime). Fading to the state that
  /// is current (or already the target) does nothing; a zero or non-finite
  /// duration switches at once.
  void CrossFade(int stateHash, float normalizedTransitionDuration, int layer = -1,
                 float normalizedTimeOffset = kKeepTime);
  void CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer = -1,
                 float normalizedTimeOffset = kKeepTime);
  /// CrossFade with the duration and offset in seconds.
  void CrossFadeInFixedTime(int stateHash, float seconds, int layer = -1, float fixedTimeOffset = 0.0f);
  void CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer = -1, float fixedTimeOffset = 0.0f);

  void SetFloat(std::string_view name, float value);
  void SetFloat(int id, float value);
  float GetFloat(std::string_view name) const;
  float GetFloat(int id) const;
  void SetInteger(std::string_view name, int value);
  void SetInteger(int id, int value);
  int GetInteger(std::string_view name) const;
  int GetInteger(int id) const;
  void SetBool(std::string_view name, bool value);
  void SetBool(int id, bool value);
  bool GetBool(std::string_view name) const;
  bool GetBool(int id) const;
  /// Triggers read as bools and stay set until reset.
  void SetTrigger(std::string_view name);
  void SetTrigger(int id);
  void ResetTrigger(std::string_view name);
  void ResetTrigger(int id);

  void Update() override;

 private:
  struct Param {
    std::string name;
    int hash = 0;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float f = 0.0f;
    int i = 0;
    bool b = false;
  };
  struct Playing {
    const AnimatorState* state = nullptr;
    float time = 0.0f;  // seconds
  };

  const AnimatorState* Resolve(int hash, int layer, const char* what) const;
  bool CheckLayer(int layer, const char* what) const;
  AnimatorStateInfo Info(const Playing& p) const;
  void StartTransition(const AnimatorState* target, float seconds, float offsetSeconds);
  Param* FindParam(int hash, AnimatorControllerParameterType type, std::string_view label);
  const Param* FindParam(int hash, AnimatorControllerParameterType type, std::string_view label) const;
  void ApplyPose();

  std::shared_ptr<RuntimeAnimatorController> controller_;
  std::shared_ptr<Avatar> avatar_;
  float speed_ = 1.0f;
  Playing current_;
  Playing next_;
  bool inTransition_ = false;
  float transitionElapsed_ = 0.0f;
  float transitionDuration_ = 0.0f;
  std::vector<Param> params_;
};

}  // namespace core
