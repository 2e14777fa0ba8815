/*
 * Keeps an effect's playback state in two flags and a clock. Play, Pause and Stop pass a small
 * state change to ForEach, which applies it to this system alone or to each one the child search
 * returns. Update moves the clock only while playing.
 */
#include "core/render/ParticleSystem.h"

#include <cmath>

#include "core/engine/SceneObject.h"
#include "core/engine/Time.h"

namespace core {

template <typename F>
void ParticleSystem::ForEach(bool withChildren, F f) {
  if (!withChildren) {
    f(*this);
    return;
  }
  for (ParticleSystem* p : sceneObject().GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}

void ParticleSystem::Play(bool withChildren) {
  ForEach(withChildren, [](ParticleSystem& p) {
    if (!p.paused_) p.time_ = 0.0f;
    p.playing_ = true;
    p.paused_ = false;
  });
}

void ParticleSystem::Pause(bool withChildren) {
  ForEach(withChildren, [](ParticleSystem& p) {
    if (!p.playing_) return;
    p.playing_ = false;
    p.paused_ = true;
  });
}

void ParticleSystem::Stop(bool withChildren) {
  ForEach(withChildren, [](ParticleSystem& p) {
    p.playing_ = false;
    p.paused_ = false;
    p.time_ = 0.0f;
  });
}

void ParticleSystem::Awake() {
  if (playOnAwake_) Play(false);
}

void ParticleSystem::Update() {
  if (!playing_) return;
  time_ += Time::DeltaTime();
  if (time_ < duration_) return;
  // fmod by zero would give NaN, hence the duration test. Overshoot carries over: 5.2 in a
  // 5-second cycle becomes 0.2.
  if (loop_ && duration_ > 0.0f) {
    time_ = std::fmod(time_, duration_);
  } else {
    playing_ = false;
    time_ = 0.0f;
  }
}

}  // namespace core
