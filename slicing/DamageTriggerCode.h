#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/render/ParticleSystem.h"

class RayTouchCode;

/// The hit trigger on the enemy's skinned-mesh object (a child of "human"):
/// when "pipe_player" starts to overlap it during a replay push, it stops the
/// body's collider baking, plays the hit effect, drops the pipe, switches the
/// ragdoll driver off and asks the cut trigger on objectCutter to cut. Keeps no
/// state: every qualifying entry repeats the sequence.
class DamageTriggerCode : public core::Behaviour {
 public:
  core::Ref<RayTouchCode> rayTouchCode;
  core::Ref<core::SceneObject> objectCutter;  // carries the CutterTest3
  core::Ref<core::Behaviour> pm;              // the enemy body's ragdoll driver
  core::Ref<core::SceneObject> objectPipe;    // the player's weapon
  core::Ref<core::ParticleSystem> effect;     // played once per hit

  void OnTriggerEnter(core::Collider& other) override;
  void OnCloned(const core::CloneMap& map) override;
};
