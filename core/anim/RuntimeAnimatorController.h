#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/anim/AnimationClip.h"
#include "core/engine/Object.h"

namespace core {

/// A humanoid or generic rig description an Animator refers to; a handle
/// that the engine copies between animators, with no behaviour of its own.
class Avatar : public Object {
 public:
  explicit Avatar(std::string name = "Avatar", bool human = false) : Object(std::move(name)), human_(human) {}
  bool isHuman() const { return human_; }
  bool isValid() const { return true; }

 private:
  bool human_;
};

enum class AnimatorControllerParameterType { Float, Int, Bool, Trigger };

struct AnimatorControllerParameter {
  std::string name;
  AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
  float defaultFloat = 0.0f;
  int defaultInt = 0;
  bool defaultBool = false;
  int nameHash = 0;
};

/// One state of the base layer.
struct AnimatorState {
  std::string name;
  /// Seconds of one cycle: the motion's length when it has one, else as given.
  float length = 1.0f;
  bool loop = true;
  float speed = 1.0f;
  /// Optional transform curves played on the animator's object while in this state.
  std::shared_ptr<AnimationClip> motion;
  int fullPathHash = 0;   // hash of "Base Layer.<name>"
  int shortNameHash = 0;  // hash of "<name>"
};

/// A state machine asset for Animator: named states of one layer ("Base
/// Layer") with lengths and hashes, a default state, and declared parameters.
/// Shared as std::shared_ptr<RuntimeAnimatorController>.
class RuntimeAnimatorController : public Object {
 public:
  static constexpr std::string_view kBaseLayer = "Base Layer";

  explicit RuntimeAnimatorController(std::string name = "Animator Controller") : Object(std::move(name)) {}

  /// Adds a state; the first one added is the default until SetDefaultState.
  /// Throws std::invalid_argument for an empty or repeated name or a length
  /// below zero. The reference stays valid for the controller's life.
  const AnimatorState& AddState(std::string name, float length, bool loop = true,
                                std::shared_ptr<AnimationClip> motion = nullptr, float speed = 1.0f);
  /// Throws std::invalid_argument for an unknown name.
  void SetDefaultState(std::string_view name);
  /// Null when there are no states.
  const AnimatorState* defaultState() const;
  /// By full-path or short-name hash; null when absent.
  const AnimatorState* FindState(int hash) const;
  /// By short name or full path ("Base Layer.Run"); null when absent.
  const AnimatorState* FindState(std::string_view name) const;
  const std::deque<AnimatorState>& states() const { return states_; }

  /// Declares a parameter; throws std::invalid_argument for a repeated name.
  void AddParameter(AnimatorControllerParameter parameter);
  void AddFloat(std::string name, float defaultValue = 0.0f);
  void AddInt(std::string name, int defaultValue = 0);
  void AddBool(std::string name, bool defaultValue = false);
  void AddTrigger(std::string name);
  const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }

 private:
  std::deque<AnimatorState> states_;
  const AnimatorState* default_ = nullptr;
  std::vector<AnimatorControllerParameter> parameters_;
};

}  // namespace core
