/*
 * Hands an item over from physics to its carrier by switching body and collider, skipping
 * whichever the object lacks.
 */
#include "kits/stack/StackItem.h"

#include "core/engine/SceneObject.h"
#include "core/physics/Collider.h"
#include "core/physics/Rigidbody.h"

namespace StackCore {

void StackItem::DisableCollision() {
  if (auto* body = sceneObject().GetComponent<core::Rigidbody>()) body->SetIsKinematic(true);
  if (auto* collider = sceneObject().GetComponent<core::Collider>()) collider->SetEnabled(false);
}

}  // namespace StackCore
