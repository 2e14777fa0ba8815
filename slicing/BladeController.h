#pragma once

#include "core/engine/Component.h"
#include "core/engine/Job.h"
#include "core/math/Vec3.h"

namespace MeshCutter::Demo {

/// Swings its object: after `_delay` seconds it turns the world rotation
/// from the one at start by the Euler angles `_rotation` over `_duration`
/// seconds, then holds the end rotation every frame. Angles are in degrees.
/// Main thread only.
class BladeController : public core::Behaviour {
 public:
  /// Scene settings.
  float _delay = 1.0f;     // seconds before the motion starts
  core::Vec3 _rotation;    // Euler angles added over the motion, degrees
  float _duration = 1.0f;  // seconds of the motion

  BladeController() = default;
  BladeController(const BladeController& other)
      : Behaviour(other), _delay(other._delay), _rotation(other._rotation), _duration(other._duration) {}

  bool IsStarted() const { return _isStarted; }
  /// Motion time elapsed.
  float Time() const { return _time; }

  /// Starts the job that reads the start rotation and waits out the delay.
  void Start() override;
  void Update() override;

 private:
  core::Job StartRoutine();

  float _time = 0.0f;
  core::Vec3 _initRot;
  bool _isStarted = false;
};

}  // namespace MeshCutter::Demo
