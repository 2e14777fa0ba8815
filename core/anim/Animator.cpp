/*
 * Runs a state machine of one current state and, during a fade, a next one. Names are hashed with
 * StringToHash and resolved against the controller; Play and the CrossFade variants then replace
 * current_ or fill next_ at once. Update advances both times, promotes next_ when the fade is over
 * and lets ApplyPose blend the states' motions. Parameters are per-animator copies of the
 * controller's defaults, and nothing here reads them to choose a state. Set the controller before
 * using the rest, since setting it resets states and parameters.
 */
#include "core/anim/Animator.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/log/Log.h"

namespace core {

namespace {

// Each entry is one byte value carried through eight single-bit CRC steps, so StringToHash can
// take a whole byte per lookup.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

const char* ParamTypeName(AnimatorControllerParameterType t) {
  switch (t) {
    case AnimatorControllerParameterType::Float:
      return "Float";
    case AnimatorControllerParameterType::Int:
      return "Int";
    case AnimatorControllerParameterType::Bool:
      return "Bool";
    case AnimatorControllerParameterType::Trigger:
      return "Trigger";
  }
  return "?";
}

}  // namespace

// Starts from all ones and inverts at the end, as CRC-32 does; "123456789" gives 0xCBF43926, which
// reads as -873187034 when signed.
int Animator::StringToHash(std::string_view text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : text) crc = kCrcTable[(crc ^ static_cast<uint8_t>(ch)) & 0xFFu] ^ (crc >> 8);
  crc ^= 0xFFFFFFFFu;
  int32_t out;
  std::memcpy(&out, &crc, sizeof out);
  return out;
}

bool AnimatorStateInfo::IsName(std::string_view name) const {
  const int h = Animator::StringToHash(name);
  return h == fullPathHash || h == shortNameHash;
}

void Animator::SetRuntimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller) {
  controller_ = std::move(controller);
  params_.clear();
  // The state pointers came from the old controller, so both slots are emptied even when the new
  // one is null.
  current_ = {};
  next_ = {};
  inTransition_ = false;
  if (!controller_) return;
  for (const auto& p : controller_->parameters()) {
    Param q;
    q.name = p.name;
    q.hash = p.nameHash;
    q.type = p.type;
    q.f = p.defaultFloat;
    q.i = p.defaultInt;
    q.b = p.defaultBool;
    params_.push_back(std::move(q));
  }
  current_.state = controller_->defaultState();
}

// -1 is accepted as another way to say the base layer. The argument what is the public method's
// name, used in the warning.
bool Animator::CheckLayer(int layer, const char* what) const {
  if (layer == -1 || layer == 0) return true;
  Log::Warning(fmt::format("Animator.{}: Invalid Layer Index '{}' on \"{}\"", what, layer, sceneObject().Name()));
  return false;
}

const AnimatorState* Animator::Resolve(int hash, int layer, const char* what) const {
  if (!CheckLayer(layer, what)) return nullptr;
  const AnimatorState* s = controller_ ? controller_->FindState(hash) : nullptr;
  if (!s)
    Log::Warning(
        fmt::format("Animator.{}: State could not be found (hash {}) on \"{}\"", what, hash, sceneObject().Name()));
  return s;
}

// A missing state yields the struct's defaults, whose speed is 1. Time is not wrapped: 4.5 seconds
// in a 2-second state reports 2.25 cycles.
AnimatorStateInfo Animator::Info(const Playing& p) const {
  AnimatorStateInfo info;
  if (!p.state) return info;
  info.fullPathHash = p.state->fullPathHash;
  info.shortNameHash = p.state->shortNameHash;
  info.length = p.state->length;
  info.normalizedTime = p.state->length > 0.0f ? p.time / p.state->length : 0.0f;
  info.speed = p.state->speed;
  info.loop = p.state->loop;
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  if (!CheckLayer(layer, "GetCurrentAnimatorStateInfo")) return {};
  return Info(current_);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
  if (!CheckLayer(layer, "GetNextAnimatorStateInfo") || !inTransition_) return {};
  return Info(next_);
}

bool Animator::IsInTransition(int layer) const { return (layer == 0 || layer == -1) && inTransition_; }

bool Animator::HasState(int layer, int stateHash) const {
  // Only 0 is accepted here, not -1, and a miss logs nothing.
  return layer == 0 && controller_ && controller_->FindState(stateHash);
}

void Animator::Play(int stateHash, int layer, float normalizedTime) {
  const AnimatorState* s = Resolve(stateHash, layer, "Play");
  if (!s) return;
  float time;
  // kKeepTime is minus infinity, so a finite test tells it from real times, negative ones
  // included.
  if (std::isfinite(normalizedTime))
    time = normalizedTime * s->length;
  else
    time = s == current_.state ? current_.time : 0.0f;
  current_ = {s, time};
  next_ = {};
  inTransition_ = false;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  Play(StringToHash(stateName), layer, normalizedTime);
}

void Animator::StartTransition(const AnimatorState* target, float seconds, float offsetSeconds) {
  // During a fade the comparison is with the target, so a call back to the state being left does
  // start a new fade.
  if (target == (inTransition_ ? next_.state : current_.state)) return;
  if (!std::isfinite(seconds) || seconds <= 0.0f || !current_.state) {
    current_ = {target, offsetSeconds};
    next_ = {};
    inTransition_ = false;
    return;
  }
  // A fade started during a fade continues from the state being faded to.
  if (inTransition_) current_ = next_;
  // In a fade from A to B, a request for C leaves B as current at its running time and drops A.
  next_ = {target, offsetSeconds};
  inTransition_ = true;
  transitionElapsed_ = 0.0f;
  transitionDuration_ = seconds;
}

void Animator::CrossFade(int stateHash, float normalizedTransitionDuration, int layer, float normalizedTimeOffset) {
  const AnimatorState* s = Resolve(stateHash, layer, "CrossFade");
  if (!s) return;
  // The fraction is of the state in current_, which during a fade is the one being left: 0.25 of a
  // 2-second state gives 0.5 seconds. Having no state gives 0 and so an immediate switch.
  const float from = current_.state ? current_.state->length : 0.0f;
  const float offset = std::isfinite(normalizedTimeOffset) ? normalizedTimeOffset * s->length : 0.0f;
  StartTransition(s, normalizedTransitionDuration * from, offset);
}

void Animator::CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer,
                         float normalizedTimeOffset) {
  CrossFade(StringToHash(stateName), normalizedTransitionDuration, layer, normalizedTimeOffset);
}

void Animator::CrossFadeInFixedTime(int stateHash, float seconds, int layer, float fixedTimeOffset) {
  const AnimatorState* s = Resolve(stateHash, layer, "CrossFadeInFixedTime");
  if (s) StartTransition(s, seconds, fixedTimeOffset);
}

void Animator::CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer, float fixedTimeOffset) {
  CrossFadeInFixedTime(StringToHash(stateName), seconds, layer, fixedTimeOffset);
}

Animator::Param* Animator::FindParam(int hash, AnimatorControllerParameterType type, std::string_view label) {
  return const_cast<Param*>(static_cast<const Animator*>(this)->FindParam(hash, type, label));
}

const Animator::Param* Animator::FindParam(int hash, AnimatorControllerParameterType type,
                                           std::string_view label) const {
  for (const Param& p : params_) {
    if (p.hash != hash) continue;
    // Bool and Trigger both live in b, so either kind of call may reach either kind of parameter.
    // Other mismatches end the search with a warning and null, which setters ignore and getters
    // turn into 0 or false.
    const bool boolish =
        (type == AnimatorControllerParameterType::Bool || type == AnimatorControllerParameterType::Trigger) &&
        (p.type == AnimatorControllerParameterType::Bool || p.type == AnimatorControllerParameterType::Trigger);
    if (p.type == type || boolish) return &p;
    Log::Warning(fmt::format("Parameter type '{}' does not match: '{}' is a {}", ParamTypeName(type), p.name,
                             ParamTypeName(p.type)));
    return nullptr;
  }
  Log::Warning(fmt::format("Parameter '{}' does not exist.", label));
  return nullptr;
}

// The id form has no name to show, so the label carries the hash for the warning.
void Animator::SetFloat(int id, float value) {
  if (Param* p = FindParam(id, AnimatorControllerParameterType::Float, fmt::format("hash {}", id))) p->f = value;
}
void Animator::SetFloat(std::string_view name, float value) {
  if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Float, name)) p->f = value;
}
float Animator::GetFloat(int id) const {
  const Param* p = FindParam(id, AnimatorControllerParameterType::Float, fmt::format("hash {}", id));
  return p ? p->f : 0.0f;
}
float Animator::GetFloat(std::string_view name) const {
  const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Float, name);
  return p ? p->f : 0.0f;
}
void Animator::SetInteger(int id, int value) {
  if (Param* p = FindParam(id, AnimatorControllerParameterType::Int, fmt::format("hash {}", id))) p->i = value;
}
void Animator::SetInteger(std::string_view name, int value) {
  if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Int, name)) p->i = value;
}
int Animator::GetInteger(int id) const {
  const Param* p = FindParam(id, AnimatorControllerParameterType::Int, fmt::format("hash {}", id));
  return p ? p->i : 0;
}
int Animator::GetInteger(std::string_view name) const {
  const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Int, name);
  return p ? p->i : 0;
}
void Animator::SetBool(int id, bool value) {
  if (Param* p = FindParam(id, AnimatorControllerParameterType::Bool, fmt::format("hash {}", id))) p->b = value;
}
void Animator::SetBool(std::string_view name, bool value) {
  if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Bool, name)) p->b = value;
}
bool Animator::GetBool(int id) const {
  const Param* p = FindParam(id, AnimatorControllerParameterType::Bool, fmt::format("hash {}", id));
  return p && p->b;
}
bool Animator::GetBool(std::string_view name) const {
  const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Bool, name);
  return p && p->b;
}
// Sets the flag and leaves it: Update does not consume triggers, so ResetTrigger or SetBool has to
// clear it.
void Animator::SetTrigger(int id) {
  if (Param* p = FindParam(id, AnimatorControllerParameterType::Trigger, fmt::format("hash {}", id))) p->b = true;
}
void Animator::SetTrigger(std::string_view name) {
  if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Trigger, name)) p->b = true;
}
void Animator::ResetTrigger(int id) {
  if (Param* p = FindParam(id, AnimatorControllerParameterType::Trigger, fmt::format("hash {}", id))) p->b = false;
}
void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Trigger, name)) p->b = false;
}

void Animator::Update() {
  if (!controller_ || !current_.state) return;
  // The animator's speed also drives the fade clock, while a state's own speed moves only its
  // time: at animator speed 2 a 1-second fade is over after 0.5 seconds.
  const float dt = Time::DeltaTime() * speed_;
  current_.time += dt * current_.state->speed;
  if (inTransition_) {
    next_.time += dt * next_.state->speed;
    transitionElapsed_ += dt;
    if (transitionElapsed_ >= transitionDuration_) {
      // Promotion comes before ApplyPose, so the frame that completes the fade already shows the
      // target at full weight.
      current_ = next_;
      next_ = {};
      inTransition_ = false;
    }
  }
  ApplyPose();
}

// Needs a current state, which Update has checked; next_.state is set whenever inTransition_ is
// true, as StartTransition gets a resolved target.
void Animator::ApplyPose() {
  // The state's length and loop flag decide the wrapping; the motion's own wrap mode is not
  // consulted.
  auto sampleTime = [](const Playing& p) {
    return WrapTime(p.time, p.state->length, p.state->loop ? WrapMode::Loop : WrapMode::Once);
  };
  // At 0.2 seconds into a 0.5-second fade t is 0.4, giving weights 0.6 and 0.4. A state without a
  // motion adds nothing, so the other's pose then applies in full.
  const float t = inTransition_ && transitionDuration_ > 0.0f ? transitionElapsed_ / transitionDuration_ : 0.0f;
  PoseBlend blend;
  if (current_.state->motion) blend.Add(*current_.state->motion, sampleTime(current_), 1.0f - t, transform());
  if (inTransition_ && next_.state->motion) blend.Add(*next_.state->motion, sampleTime(next_), t, transform());
  blend.Apply();
}

}  // namespace core
