/*
 * Builds and searches a controller's states and parameters. Adding validates first and appends
 * last, so a rejected entry leaves the lists as they were. Lookups scan in insertion order, by
 * hash or by name, and the default state is a pointer into the state list.
 */
#include "core/anim/RuntimeAnimatorController.h"

#include <fmt/format.h>

#include <stdexcept>

#include "core/anim/Animator.h"

namespace core {

const AnimatorState& RuntimeAnimatorController::AddState(std::string name, float length, bool loop,
                                                         std::shared_ptr<AnimationClip> motion, float speed) {
  if (name.empty()) throw std::invalid_argument(fmt::format("controller \"{}\": a state needs a name", Name()));
  // The hash lookup also refuses a new name whose hash equals that of a stored state, since
  // FindState(int) could then reach only the first of the two.
  if (FindState(name) || FindState(Animator::StringToHash(name)))
    throw std::invalid_argument(fmt::format("controller \"{}\": state \"{}\" exists already", Name(), name));
  if (motion) length = motion->length();
  // Written as a negated test so that NaN is refused too; a length of 0 passes.
  if (!(length >= 0.0f))
    throw std::invalid_argument(fmt::format("controller \"{}\": state \"{}\" has length {}", Name(), name, length));
  AnimatorState s;
  // Both hashes are taken before `name` is moved from below.
  s.fullPathHash = Animator::StringToHash(fmt::format("{}.{}", kBaseLayer, name));
  s.shortNameHash = Animator::StringToHash(name);
  s.name = std::move(name);
  s.length = length;
  s.loop = loop;
  s.speed = speed;
  s.motion = std::move(motion);
  states_.push_back(std::move(s));
  // The pointer survives later additions because push_back on a deque does not move existing
  // elements.
  if (!default_) default_ = &states_.back();
  return states_.back();
}

void RuntimeAnimatorController::SetDefaultState(std::string_view name) {
  const AnimatorState* s = FindState(name);
  if (!s) throw std::invalid_argument(fmt::format("controller \"{}\" has no state \"{}\"", Name(), name));
  default_ = s;
}

const AnimatorState* RuntimeAnimatorController::defaultState() const { return default_; }

const AnimatorState* RuntimeAnimatorController::FindState(int hash) const {
  for (const auto& s : states_)
    if (s.fullPathHash == hash || s.shortNameHash == hash) return &s;
  return nullptr;
}

const AnimatorState* RuntimeAnimatorController::FindState(std::string_view name) const {
  for (const auto& s : states_)
    if (s.name == name) return &s;
  // "Base Layer.Run" has 14 characters, more than 10 + 1, and a dot at index 10, so the search
  // goes on with "Run". "Base Layer." alone has nothing after the dot and is not stripped.
  if (name.size() > kBaseLayer.size() + 1 && name.substr(0, kBaseLayer.size()) == kBaseLayer &&
      name[kBaseLayer.size()] == '.')
    return FindState(name.substr(kBaseLayer.size() + 1));
  return nullptr;
}

void RuntimeAnimatorController::AddParameter(AnimatorControllerParameter parameter) {
  // The hash is computed here, whatever the caller set, and repeats are judged by it.
  parameter.nameHash = Animator::StringToHash(parameter.name);
  for (const auto& p : parameters_)
    if (p.nameHash == parameter.nameHash)
      throw std::invalid_argument(
          fmt::format("controller \"{}\": parameter \"{}\" exists already", Name(), parameter.name));
  parameters_.push_back(std::move(parameter));
}

void RuntimeAnimatorController::AddFloat(std::string name, float defaultValue) {
  AnimatorControllerParameter p;
  p.name = std::move(name);
  p.type = AnimatorControllerParameterType::Float;
  p.defaultFloat = defaultValue;
  AddParameter(std::move(p));
}

void RuntimeAnimatorController::AddInt(std::string name, int defaultValue) {
  AnimatorControllerParameter p;
  p.name = std::move(name);
  p.type = AnimatorControllerParameterType::Int;
  p.defaultInt = defaultValue;
  AddParameter(std::move(p));
}

void RuntimeAnimatorController::AddBool(std::string name, bool defaultValue) {
  AnimatorControllerParameter p;
  p.name = std::move(name);
  p.type = AnimatorControllerParameterType::Bool;
  p.defaultBool = defaultValue;
  AddParameter(std::move(p));
}

void RuntimeAnimatorController::AddTrigger(std::string name) {
  AnimatorControllerParameter p;
  p.name = std::move(name);
  p.type = AnimatorControllerParameterType::Trigger;
  AddParameter(std::move(p));
}

}  // namespace core
