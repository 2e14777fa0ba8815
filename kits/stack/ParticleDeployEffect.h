#pragma once

#include "core/engine/Object.h"
#include "core/render/ParticleSystem.h"
#include "kits/stack/DeployEffectBase.h"

namespace StackCore {

/// Plays a particle system for every deployed item.
class ParticleDeployEffect : public DeployEffectBase {
 public:
  core::Ref<core::ParticleSystem> _particle;  // set in the scene

  /// Starts the particle system (from its beginning).
  void OnDeploy() override;
  void OnCloned(const core::CloneMap& map) override { _particle = map.Remap(_particle); }
};

}  // namespace StackCore
