/*
 * Hands its own transform to an entering Dust, which then pulls itself in.
 */
#include "kits/collect/VacuumCenter.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Collider.h"
#include "kits/collect/Dust.h"

void VacuumCenter::OnTriggerEnter(core::Collider& other) {
  if (Dust* dust = other.sceneObject().GetComponent<Dust>()) dust->Vacuumed(&transform(), _vacuumTime);
}
