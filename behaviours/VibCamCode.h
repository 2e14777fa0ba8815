#pragma once

#include "core/engine/Component.h"
#include "core/math/Vec3.h"

/// Shakes its object (a camera) around a rest position for a while.
///
/// While `timer` > 0, each frame puts the object at the rest position plus an
/// offset whose x, y and z are drawn one after the other, each uniformly from
/// [-size, size] with the engine's global generator, and then counts `timer`
/// down by the frame time (to no less than 0). When the shake ends the object
/// keeps its last offset.
class VibCamCode : public core::Behaviour {
 public:
  float timer = 0.0f;   // remaining shake time, seconds
  core::Vec3 localPos;  // rest position of the shake, parent space
  float size = 0.0f;    // shake amplitude per axis

  /// Idle: timer 0, rest position = the current local position, size 0.
  void Start() override;
  void Update() override;

  /// Starts a shake of amplitude `param` lasting `time` seconds around the
  /// object's current local position (which is where an earlier shake left it).
  void setVib(float param, float time);
};
