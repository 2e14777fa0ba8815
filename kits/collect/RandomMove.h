#pragma once

#include "core/anim/Animator.h"
#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/nav/NavMeshAgent.h"

/// A character that wanders on the navigation mesh between random points of
/// the square of half-size `radius` around `central`, pausing just over
/// `waitTime` s at each, with the animator's "Blend" following its squared speed.
/// Needs a NavMeshAgent on its object (added at creation when missing) and
/// drives an Animator there when it has one.
class RandomMove : public core::Behaviour {
 public:
  static constexpr float kArriveDistance = 0.5f;

  core::Ref<core::Transform> central;  // centre of the wandering area
  float radius = 3.0f;
  float waitTime = 2.0f;
  float time = 0.0f;  // spent paused so far
  core::Ref<core::NavMeshAgent> agent;
  core::Ref<core::Animator> anim;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const core::CloneMap& map) override;

 private:
  void GoToNextPoint();
};
