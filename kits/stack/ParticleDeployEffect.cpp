/*
 * Forwards each deploy to the particle system, so _particle must be set beforehand.
 */
#include "kits/stack/ParticleDeployEffect.h"

namespace StackCore {

void ParticleDeployEffect::OnDeploy() { _particle->Play(); }

}  // namespace StackCore
