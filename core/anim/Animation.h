#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "core/anim/AnimationClip.h"
#include "core/engine/Component.h"

namespace core {

/// The playing state of one clip inside an Animation component.
class AnimationState {
 public:
  const std::string& name() const { return name_; }
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }

  /// Playback rate; 1 is normal, negative plays backwards.
  float speed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }
  /// Seconds since the clip started (it may exceed the length for loops).
  float time() const { return time_; }
  void SetTime(float seconds) { time_ = seconds; }
  /// time / length (0 for an empty clip).
  float normalizedTime() const;
  void SetNormalizedTime(float t) { time_ = t * length(); }
  float length() const { return clip_ ? clip_->length() : 0.0f; }
  /// This state's mode; Default defers to the clip's.
  WrapMode wrapMode() const { return wrapMode_; }
  void SetWrapMode(WrapMode mode) { wrapMode_ = mode; }
  /// Playing.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  float weight() const { return weight_; }
  void SetWeight(float w) { weight_ = w; }

 private:
  friend class Animation;
  WrapMode EffectiveWrapMode() const;

  std::string name_;
  std::shared_ptr<AnimationClip> clip_;
  float speed_ = 1.0f;
  float time_ = 0.0f;
  WrapMode wrapMode_ = WrapMode::Default;
  bool enabled_ = false;
  float weight_ = 1.0f;
  // Cross-fade: weight moves toward fadeTarget_ at fadeRate_ per second.
  bool fading_ = false;
  float fadeTarget_ = 1.0f;
  float fadeRate_ = 0.0f;
  bool stopWhenFaded_ = false;
};

/// Plays clips by name on its object: each frame (Update) the playing states
/// advance by frame time x speed and their transform curves, weighted, pose
/// the objects below this one.
///
/// Wrap modes at the end of a clip: Once stops the state and rewinds it (the
/// last pose stays), Loop and PingPong go on, ClampForever holds the last pose
/// and keeps playing.
class Animation : public Behaviour {
 public:
  Animation() = default;
  Animation(const Animation&) = default;

  /// The default clip (played by Play() and, with playAutomatically, at start).
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  /// Sets the default clip, adding it under its name when absent.
  void SetClip(std::shared_ptr<AnimationClip> clip);
  bool playAutomatically() const { return playAutomatically_; }
  void SetPlayAutomatically(bool on) { playAutomatically_ = on; }
  /// Sets the wrap mode of every state.
  void SetWrapMode(WrapMode mode);

  /// Adds (or replaces) the state `name` playing `clip`.
  void AddClip(std::shared_ptr<AnimationClip> clip, std::string name);
  void AddClip(std::shared_ptr<AnimationClip> clip);
  void RemoveClip(std::string_view name);
  int GetClipCount() const { return static_cast<int>(states_.size()); }

  /// Null when absent. Pointers stay valid until that clip is removed.
  AnimationState* GetState(std::string_view name);
  const AnimationState* GetState(std::string_view name) const;
  /// Throws std::out_of_range naming the clip when absent.
  AnimationState& operator[](std::string_view name);
  const std::list<AnimationState>& states() const { return states_; }

  /// Plays the default clip; false (and a warning) without one.
  bool Play();
  /// Plays `name` alone: other states stop and rewind; its time is kept.
  /// False, with a warning, when there is no such clip.
  bool Play(std::string_view name);
  /// Fades `name` in and the other playing states out over `fadeLength` seconds.
  void CrossFade(std::string_view name, float fadeLength = 0.3f);
  /// Stops and rewinds every state, or one.
  void Stop();
  void Stop(std::string_view name);
  void Rewind();
  void Rewind(std::string_view name);
  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;
  /// Applies the current pose now without advancing time.
  void Sample();

  void Start() override;
  void Update() override;

 private:
  void Advance(float deltaTime);

  std::list<AnimationState> states_;
  std::shared_ptr<AnimationClip> clip_;
  bool playAutomatically_ = true;
};

}  // namespace core
