#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/math/Vec3.h"

/// A dust particle that a vacuum nozzle sucks in: once caught it is pulled
/// toward the nozzle with a cubic ease-in (slow start, fast finish) and
/// removed when within kRemoveDistance of it or kLifetime s after it was
/// caught, whichever comes first. A caught particle is never redirected.
class Dust : public core::Behaviour {
 public:
  static constexpr float kRemoveDistance = 0.1f;
  static constexpr float kLifetime = 0.3f;

  Dust() = default;
  // A copy is a free particle.
  Dust(const Dust& other) : Behaviour(other) {}

  /// Starts the pull toward `target` lasting `time` s and switches the
  /// particle's colliders off; ignored once caught.
  void Vacuumed(core::Ref<core::Transform> target, float time);
  void Update() override;

  bool IsVacuumed() const { return _vacuumed; }
  /// Elapsed fraction of the pull.
  float Progress() const { return _progress; }
  const core::Ref<core::Transform>& Target() const { return _target; }

 private:
  bool _vacuumed = false;
  core::Ref<core::Transform> _target;
  float _vacuumTime = 0.0f;
  core::Vec3 _startPosition;
  float _progress = 0.0f;
  bool _removalScheduled = false;
};
