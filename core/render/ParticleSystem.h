#pragma once

#include "core/engine/Component.h"

namespace core {

/// An effect that plays for `duration` seconds of game time: a looping one
/// starts over, a one-shot one stops by itself at the end. Play and Stop act
/// on the particle systems of the children too unless told otherwise.
/// Emission and drawing are not simulated; the playing state is.
class ParticleSystem : public Behaviour {
 public:
  ParticleSystem() = default;
  // A copy starts stopped; playOnAwake decides whether it plays.
  ParticleSystem(const ParticleSystem& other)
      : Behaviour(other), duration_(other.duration_), loop_(other.loop_), playOnAwake_(other.playOnAwake_) {}

  /// Seconds of one cycle; default 5.
  float duration() const { return duration_; }
  void SetDuration(float seconds) { duration_ = seconds; }
  /// Default true.
  bool loop() const { return loop_; }
  void SetLoop(bool value) { loop_ = value; }
  /// Plays when the component awakes; default true.
  bool playOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool value) { playOnAwake_ = value; }

  /// Starts from time 0, or resumes a paused effect.
  void Play(bool withChildren = true);
  void Pause(bool withChildren = true);
  /// Ends the effect and rewinds it.
  void Stop(bool withChildren = true);

  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }
  bool isStopped() const { return !playing_ && !paused_; }
  /// Seconds into the current cycle.
  float time() const { return time_; }

  void Awake() override;
  void Update() override;

 private:
  template <typename F>
  void ForEach(bool withChildren, F f);

  float duration_ = 5.0f;
  bool loop_ = true;
  bool playOnAwake_ = true;
  bool playing_ = false;
  bool paused_ = false;
  float time_ = 0.0f;
};

}  // namespace core
