/*
 * Keeps a list of named clip states and turns the enabled ones into one pose per frame. Play and
 * CrossFade change only the states' fields; the next Update moves times and weights through
 * Advance, collects the samples in a PoseBlend and writes the result to the transforms in one go.
 * Sample does the same blend with the times as they stand. AddClip keeps names unique by replacing
 * the clip of an existing state.
 */
#include "core/anim/Animation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/log/Log.h"

namespace core {

float AnimationState::normalizedTime() const {
  const float len = length();
  return len > 0.0f ? time_ / len : 0.0f;
}

WrapMode AnimationState::EffectiveWrapMode() const {
  WrapMode mode = wrapMode_;
  if (mode == WrapMode::Default && clip_) mode = clip_->wrapMode();
  return mode == WrapMode::Default ? WrapMode::Once : mode;
}

void Animation::SetClip(std::shared_ptr<AnimationClip> clip) {
  clip_ = std::move(clip);
  if (clip_ && !GetState(clip_->Name())) AddClip(clip_);
}

void Animation::SetWrapMode(WrapMode mode) {
  for (auto& s : states_) s.wrapMode_ = mode;
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string name) {
  if (!clip) throw std::invalid_argument(fmt::format("Animation.AddClip: clip \"{}\" is null", name));
  if (AnimationState* existing = GetState(name)) {
    // Only the clip is swapped: time, weight, speed and any running fade carry on, and pointers to
    // the state stay valid.
    existing->clip_ = std::move(clip);
    return;
  }
  AnimationState s;
  s.name_ = std::move(name);
  s.clip_ = std::move(clip);
  states_.push_back(std::move(s));
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip) {
  if (!clip) throw std::invalid_argument("Animation.AddClip: clip is null");
  // The name is copied out first, because moving clip in the same call could empty it before
  // Name() is read.
  std::string name = clip->Name();
  AddClip(std::move(clip), std::move(name));
}

void Animation::RemoveClip(std::string_view name) {
  states_.remove_if([&](const AnimationState& s) { return s.name_ == name; });
}

AnimationState* Animation::GetState(std::string_view name) {
  for (auto& s : states_)
    if (s.name_ == name) return &s;
  return nullptr;
}

const AnimationState* Animation::GetState(std::string_view name) const {
  for (const auto& s : states_)
    if (s.name_ == name) return &s;
  return nullptr;
}

AnimationState& Animation::operator[](std::string_view name) {
  if (AnimationState* s = GetState(name)) return *s;
  throw std::out_of_range(fmt::format("Animation has no clip named \"{}\"", name));
}

bool Animation::Play() {
  if (!clip_) {
    Log::Warning("Animation.Play: there is no default clip to play");
    return false;
  }
  return Play(clip_->Name());
}

bool Animation::Play(std::string_view name) {
  AnimationState* target = GetState(name);
  if (!target) {
    Log::Warning(fmt::format("The animation state {} could not be played because it couldn't be found!", name));
    return false;
  }
  for (auto& s : states_) {
    if (&s == target) continue;
    s.enabled_ = false;
    s.time_ = 0.0f;
    s.fading_ = false;
    s.stopWhenFaded_ = false;
  }
  // The time is left alone, so a state disabled halfway resumes there, while one that ran out
  // under Once was already rewound by Advance.
  target->enabled_ = true;
  target->weight_ = 1.0f;
  target->fading_ = false;
  target->stopWhenFaded_ = false;
  return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength) {
  AnimationState* target = GetState(name);
  if (!target) {
    Log::Warning(fmt::format("The animation state {} could not be played because it couldn't be found!", name));
    return;
  }
  // Negated so that NaN also lands here and switches at once, before the division below.
  if (!(fadeLength > 0.0f)) {
    Play(name);
    return;
  }
  // The rate is for a full swing between 0 and 1: with fadeLength 0.5 it is 2 per second, so a
  // state at weight 0.5 is gone after 0.25 seconds.
  const float rate = 1.0f / fadeLength;
  for (auto& s : states_) {
    if (&s == target || !s.enabled_) continue;
    s.fading_ = true;
    s.fadeTarget_ = 0.0f;
    s.fadeRate_ = rate;
    s.stopWhenFaded_ = true;
  }
  // A target that is already playing fades up from its present weight; only a stopped one begins
  // at 0.
  if (!target->enabled_) {
    target->enabled_ = true;
    target->weight_ = 0.0f;
  }
  target->fading_ = true;
  target->fadeTarget_ = 1.0f;
  target->fadeRate_ = rate;
  target->stopWhenFaded_ = false;
}

void Animation::Stop() {
  for (auto& s : states_) {
    s.enabled_ = false;
    s.time_ = 0.0f;
    s.fading_ = false;
  }
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = GetState(name)) {
    s->enabled_ = false;
    s->time_ = 0.0f;
    s->fading_ = false;
  }
}

void Animation::Rewind() {
  for (auto& s : states_) s.time_ = 0.0f;
}

void Animation::Rewind(std::string_view name) {
  if (AnimationState* s = GetState(name)) s->time_ = 0.0f;
}

bool Animation::isPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const AnimationState& s) { return s.enabled_; });
}

bool Animation::IsPlaying(std::string_view name) const {
  const AnimationState* s = GetState(name);
  return s && s->enabled_;
}

void Animation::Start() {
  if (playAutomatically_ && clip_) Play(clip_->Name());
}

void Animation::Update() { Advance(Time::DeltaTime()); }

void Animation::Sample() {
  PoseBlend blend;
  for (const auto& s : states_)
    if (s.enabled_ && s.clip_)
      blend.Add(*s.clip_, WrapTime(s.time_, s.length(), s.EffectiveWrapMode()), s.weight_, transform());
  blend.Apply();
}

// The sample is added before the end check, so a finishing state still contributes its last pose.
// With length 1, time 0.95 and a step of 0.1, a Once state's time becomes 1.05, is sampled at 1
// and then goes back to 0.
void Animation::Advance(float deltaTime) {
  PoseBlend blend;
  for (auto& s : states_) {
    if (!s.enabled_) continue;
    s.time_ += deltaTime * s.speed_;
    if (s.fading_) {
      const float step = s.fadeRate_ * deltaTime;
      // Clamping to the target makes the equality test below exact and stops the weight from
      // overshooting on a long frame.
      s.weight_ = s.weight_ < s.fadeTarget_ ? std::min(s.fadeTarget_, s.weight_ + step)
                                            : std::max(s.fadeTarget_, s.weight_ - step);
      if (s.weight_ == s.fadeTarget_) s.fading_ = false;
    }
    const float len = s.length();
    const WrapMode mode = s.EffectiveWrapMode();
    if (s.clip_) blend.Add(*s.clip_, WrapTime(s.time_, len, mode), s.weight_, transform());
    // Backward playback ends at 0, so a Once state with negative speed needs a starting time above
    // 0 or it stops on its first frame.
    const bool ended = mode == WrapMode::Once && (s.speed_ >= 0.0f ? s.time_ >= len : s.time_ <= 0.0f);
    const bool fadedOut = !s.fading_ && s.stopWhenFaded_ && s.weight_ <= 0.0f;
    if (ended || fadedOut) {
      s.enabled_ = false;
      s.time_ = 0.0f;
      s.stopWhenFaded_ = false;
    }
  }
  blend.Apply();
}

}  // namespace core
